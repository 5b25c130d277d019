/*
 * Puts thousands commas into numbers by two routes. Values of up to 64 bits are written from the
 * right into a stack buffer, while wider values and decimal totals become digit strings first and
 * get their commas from the left. The padded forms put the spaces before the text.
 */
#include "text/grouped.h"

namespace tallex {

namespace {

std::string group_digits(const std::string& digits) {
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits still to come are a multiple of three: of seven digits, before
    // i = 1 and i = 4.
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

}  // namespace

// The view points into the caller's buffer and has no terminating null. The largest value needs 20
// digits and 6 commas, 26 of the 32 characters.
std::string_view grouped_into(std::uint64_t value, char (&buffer)[32]) {
  char* const end = buffer + sizeof buffer;
  char* at = end;
  int digits = 0;
  do {
    if (digits != 0 && digits % 3 == 0) *--at = ',';
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
    ++digits;
  } while (value != 0);
  return {at, static_cast<std::size_t>(end - at)};
}

void append_grouped(std::string& out, std::uint64_t value, std::size_t width) {
  char buffer[32];
  const std::string_view text = grouped_into(value, buffer);
  if (text.size() < width) out.append(width - text.size(), ' ');
  out.append(text);
}

std::string grouped_number(std::uint64_t value) {
  std::string text;
  append_grouped(text, value);
  return text;
}

void append_grouped_wide(std::string& out, WideCount value, std::size_t width) {
  if (value <= UINT64_MAX) {
    append_grouped(out, static_cast<std::uint64_t>(value), width);
    return;
  }
  const std::string text = group_digits(wide_digits(value));
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

std::string grouped_wide(WideCount value) {
  std::string text;
  append_grouped_wide(text, value);
  return text;
}

std::string grouped_decimal(const DecimalText& value) { return group_digits(value.digits()); }

}  // namespace tallex
