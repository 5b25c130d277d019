#include "text/grouped.h"

namespace tallex {

namespace {

std::string group_digits(const std::string& digits) {
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

}  // namespace

std::string grouped_number(std::uint64_t value) { return group_digits(std::to_string(value)); }

std::string grouped_decimal(const DecimalText& value) { return group_digits(value.digits()); }

}  // namespace tallex
