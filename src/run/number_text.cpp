/*
 * Reads a switch's number by holding it at the 32-bit limits instead of wrapping, so the parser
 * can refuse a value that is too large.
 */
#include "run/number_text.h"

#include <climits>

namespace tallex {

std::int32_t read_number(std::string_view text, bool& overflow, std::size_t* digits_end) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  std::int64_t value = 0;
  overflow = false;
  const std::size_t digits = pos;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    value = value * 10 + (text[pos] - '0');
    if (value > INT_MAX) {
      overflow = true;
      // Held one past INT_MAX: the next digit cannot overflow 64 bits, and a minus sign still
      // gives exactly INT_MIN.
      value = static_cast<std::int64_t>(INT_MAX) + 1;
    }
  }
  if (digits_end != nullptr) *digits_end = pos > digits ? pos : 0;
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<std::int32_t>(value < INT_MIN ? INT_MIN : value);
}

}  // namespace tallex
