// printf-style formatting into a std::string.
#pragma once

#include <string>

namespace tallex {

// MinGW's printf checks are those of the system's old printf; the build
// takes the C library's own (%zu, %lld), which gnu_printf checks.
#ifdef __MINGW32__
#define TALLEX_PRINTF_FORMAT gnu_printf
#else
#define TALLEX_PRINTF_FORMAT printf
#endif

/// The text that std::printf would print for `format` and its arguments.
std::string format(const char* format, ...) __attribute__((format(TALLEX_PRINTF_FORMAT, 1, 2)));

}  // namespace tallex
