// The summary at the end of the report and of the console.
#pragma once

#include <cstdint>

#include "core/run_state.h"
#include "text/decimal_text.h"
#include "text/text_sink.h"

namespace tallex {

/// Writes the summary to `out`; `depth` is the deepest directory depth.
/// The console's copy (`console` on) opens with the line that ends the
/// progress display.
void write_summary(TextSink& out, const RunSettings& settings, const RunTotals& totals, std::int32_t depth,
                   bool console);

/// The console's copy of the result: the summary, or with /T (whose result
/// goes to standard output) the line that ends the progress display alone.
void write_console_summary(TextSink& console, const RunSettings& settings, const RunTotals& totals,
                           std::int32_t depth);

/// Whether a total is exactly 1.
bool is_exactly_one(const DecimalText& value);

/// `bytes` as a percentage of `used_bytes`, from their nine leading digits
/// on a common scale; 0 when nothing is used.
double utilisation_percent(const DecimalText& bytes, const DecimalText& used_bytes);

}  // namespace tallex
