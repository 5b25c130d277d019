/*
 * Turns a run's totals into the closing text. The same routine serves the report and the console,
 * and the console variant first ends the progress display or, for totals only, writes nothing but
 * that line. Byte totals arrive as decimal digit strings, so the percentage is worked out from
 * their text.
 */
#include "report/summary.h"

#include <algorithm>
#include <string>

#include "text/format.h"
#include "text/grouped.h"

namespace tallex {

bool is_exactly_one(const DecimalText& value) { return value.digits() == "1"; }

// For bytes 98765432101 and used_bytes 123456789012, padding gives 098765432101 and 123456789012.
// The cut leaves 098765432 and 123456789, so the result is about 80.00. Padding must come before
// the cut, or the two numbers would lose different powers of ten.
double utilisation_percent(const DecimalText& bytes, const DecimalText& used_bytes) {
  std::string x = bytes.digits();
  std::string y = used_bytes.digits();
  // Give both the same number of digits, then keep the nine most
  // significant: the ratio survives and both fit in 32 bits.
  const std::size_t length = std::max(x.size(), y.size());
  x.insert(0, length - x.size(), '0');
  y.insert(0, length - y.size(), '0');
  if (length > 9) {
    x.resize(9);
    y.resize(9);
  }
  // std::stoul throws on an empty string, so a total without digits counts as 0.
  const auto a = x.empty() ? 0ul : std::stoul(x);
  const auto b = y.empty() ? 0ul : std::stoul(y);
  if (b == 0) return 0.0;
  return static_cast<double>(a) / static_cast<double>(b) * 100.0;
}

void write_summary(TextSink& out, const RunSettings& settings, const RunTotals& totals, std::int32_t depth,
                   bool console) {
  if (console) {
    // Padding to 78 columns covers what remains of a progress text, which ends in a carriage
    // return and leaves the cursor on its line.
    out.write(format("%-78s\n", settings.totals_only ? "Finished " : "Finished Printing"));
  }
  if (totals.files == 0) {
    out.write("\n\nNo files found that match File Search Specification\n");
    return;
  }
  out.write(format("\nSub-directory depth: %4d deep\n", depth));
  // The singular prints a blank where the plural has its s, so both forms have the same width.
  out.write(format("  Longest file name: %4u character%c\n", totals.longest_name,
                   totals.longest_name == 1 ? ' ' : 's'));
  out.write(format("       Longest path: %4u character%c\n", totals.longest_path,
                   totals.longest_path == 1 ? ' ' : 's'));
  const std::string files = grouped_number(totals.files);
  const std::string directories = grouped_number(totals.directories);
  out.write(format("\n%s File%sin %s Director%s using %s byte%c\n", files.c_str(),
                   totals.files == 1 ? " " : "s ", directories.c_str(),
                   totals.directories == 1 ? "y" : "ies", grouped_decimal(totals.bytes).c_str(),
                   is_exactly_one(totals.bytes) ? ' ' : 's'));
  // Without block accounting there is no block size to measure against, so the three block figures
  // are left out.
  if (!settings.block_accounting) return;
  out.write(format("\nActual bytes used: %16s\n", grouped_decimal(totals.used_bytes).c_str()));
  out.write(format("      Blocks used: %16s\n", grouped_number(totals.blocks).c_str()));
  out.write(format("Block Utilization: %16.2f%%\n", utilisation_percent(totals.bytes, totals.used_bytes)));
}

void write_console_summary(TextSink& console, const RunSettings& settings, const RunTotals& totals,
                           std::int32_t depth) {
  if (settings.totals_only) {
    console.write(format("%-78s\n", "Finished "));
  } else {
    write_summary(console, settings, totals, depth, true);
  }
}

}  // namespace tallex
