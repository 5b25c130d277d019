// Unbounded non-negative totals held as decimal digits.
#pragma once

#include <cstdint>
#include <string>

#include "text/wide_count.h"

namespace tallex {

/// A non-negative integer of any size: its decimal digits, most significant
/// first, no leading zeros. It starts empty, which counts as zero; the
/// first addition gives it digits ("0" after adding 0).
class DecimalText {
 public:
  DecimalText() = default;
  explicit DecimalText(std::string digits) : digits_(std::move(digits)) {}
  const std::string& digits() const { return digits_; }
  bool empty() const { return digits_.empty(); }
  friend bool operator==(const DecimalText&, const DecimalText&) = default;

 private:
  friend void decimal_add(DecimalText& total, std::uint64_t value);
  friend void decimal_add_wide(DecimalText& total, WideCount value);
  std::string digits_;
};

/// Adds `value` to `total` in place.
void decimal_add(DecimalText& total, std::uint64_t value);
void decimal_add_wide(DecimalText& total, WideCount value);

}  // namespace tallex
