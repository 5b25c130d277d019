// The system's own words for an error code, and which codes mean that a
// directory or file simply cannot be used (gone, locked, not a directory).
#pragma once

#include <cstdint>
#include <string>

namespace tallex {

/// FormatMessageW's text for `code`, as UTF-8, without its closing period
/// and line end, so that it reads inside the program's own sentences.
std::string system_message(std::uint32_t code);

/// Whether `code` says that the thing named is gone, locked or of another
/// kind, rather than that the system failed.
bool means_unusable(std::uint32_t code);

/// Throws std::bad_alloc when `code` says the system ran out of memory.
void throw_if_out_of_memory(std::uint32_t code);

}  // namespace tallex
