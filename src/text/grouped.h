// Numbers with a comma before every group of three digits: 1,234,567.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/decimal_text.h"
#include "text/wide_count.h"

namespace tallex {

/// The grouped text of `value`. Callers pass signed 32-bit counts as their
/// unsigned 32-bit value, so -1 shows as 4,294,967,295.
std::string grouped_number(std::uint64_t value);

/// Appends the grouped text of `value` to `out`, right-aligned in `width`
/// characters (never cut).
void append_grouped(std::string& out, std::uint64_t value, std::size_t width = 0);
/// The grouped text of `value`, written right to left into the end of
/// `buffer`: no formatting pass, no allocation.
std::string_view grouped_into(std::uint64_t value, char (&buffer)[32]);

/// The same for a figure that may pass 64 bits.
void append_grouped_wide(std::string& out, WideCount value, std::size_t width = 0);
std::string grouped_wide(WideCount value);

/// The grouped text of a decimal total; empty for an empty total.
std::string grouped_decimal(const DecimalText& value);

}  // namespace tallex
