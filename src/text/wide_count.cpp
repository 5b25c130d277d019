/*
 * Turns 128-bit unsigned counts into decimal digits and back.
 */
#include "text/wide_count.h"

#include <algorithm>

namespace tallex {

std::string wide_digits(WideCount value) {
  // Most figures fit 64 bits, whose division is far cheaper.
  if (value <= UINT64_MAX) return std::to_string(static_cast<std::uint64_t>(value));
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

bool parse_wide(std::string_view digits, WideCount& value) {
  constexpr WideCount kMost = ~WideCount{0};
  value = 0;
  if (digits.empty()) return false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap unnoticed: the quotient,
    // rounded down, is the largest value that still has room for this digit. On failure `value`
    // keeps the digits read so far.
    if (value > (kMost - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

}  // namespace tallex
