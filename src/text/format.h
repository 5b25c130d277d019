// printf-style formatting into a std::string.
#pragma once

#include <string>

namespace tallex {

/// The text that std::printf would print for `format` and its arguments.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tallex
