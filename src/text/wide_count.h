// Figures that can pass 2^64: the bytes of a directory of huge sparse
// files (each may be 2^63 bytes), of a subtree, their change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallex {

__extension__ typedef unsigned __int128 WideCount;
/// The change between two of them.
__extension__ typedef __int128 WideChange;

/// Its decimal digits.
std::string wide_digits(WideCount value);

/// The number that `digits` (decimal digits alone) give; false when they
/// give none or one past 128 bits.
bool parse_wide(std::string_view digits, WideCount& value);

}  // namespace tallex
