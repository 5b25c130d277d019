// Numbers in switch values, read as the C library reads them.
#pragma once

#include <cstdint>
#include <string_view>

namespace tallex {

/// Skips white space, takes an optional sign, then digits up to the first
/// other character; no digits give 0. A value beyond the 32-bit range is
/// held at its end and `overflow` is set. `digits_end`, when given, gets
/// where the digits end (0 when there are none).
std::int32_t read_number(std::string_view text, bool& overflow, std::size_t* digits_end = nullptr);

}  // namespace tallex
