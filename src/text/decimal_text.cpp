/*
 * Adds integers to a total held as decimal text, digit by digit, so its size is bound only by
 * memory. Both entry points turn the value into digits and share one addition loop.
 */
#include "text/decimal_text.h"

#include <algorithm>

namespace tallex {

namespace {

void add_digits(std::string& sum, std::string addend) {
  // Least significant digit first, the shorter one filled with zeros.
  std::reverse(addend.begin(), addend.end());
  std::reverse(sum.begin(), sum.end());
  const std::size_t length = std::max(addend.size(), sum.size());
  addend.resize(length, '0');
  sum.resize(length, '0');
  int carry = 0;
  for (std::size_t i = 0; i < length; ++i) {
    int digit = (addend[i] - '0') + (sum[i] - '0') + carry;
    carry = digit > 9 ? 1 : 0;
    if (carry != 0) digit -= 10;
    sum[i] = static_cast<char>('0' + digit);
  }
  // 9 + 9 + 1 is 19 at most, so a carry left over is 1: "95" plus "7" stores 2, then 0, then this
  // 1, and reads "102".
  if (carry != 0) sum.push_back('1');
  std::reverse(sum.begin(), sum.end());
}

}  // namespace

void decimal_add(DecimalText& total, std::uint64_t value) {
  add_digits(total.digits_, std::to_string(value));
}

void decimal_add_wide(DecimalText& total, WideCount value) { add_digits(total.digits_, wide_digits(value)); }

}  // namespace tallex
