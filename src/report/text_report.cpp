/*
 * Three outputs share one life cycle: header stores the settings and the sink, directory is called
 * for the directories in turn, and finish writes the closing text. The full report writes its
 * directory blocks as they arrive, while the sub-totals collect figures and print rows only at the
 * end. The totals output ignores directories altogether. The stored pointers mean that header must
 * run first and that the settings and sink must outlive the later calls.
 */
#include "report/text_report.h"

#include "report/credit.h"
#include "report/summary.h"
#include "text/calendar.h"
#include "text/columns.h"
#include "text/format.h"

namespace tallex {

namespace {

// A report that lists files ends with a form feed, for the printer.
void end_page(TextSink& out, const RunTotals& totals) {
  if (totals.files != 0) out.write("\f");
}

}  // namespace

void write_text_header(TextSink& out, const RunHeading& heading, const TextHeaderKind& kind) {
  const RunSettings& settings = heading.settings;
  out.write(heading.title + "\n");
  print_credit_block(out, 2, CreditDetail::kWhole);
  out.write(
      format("\n\nReport Generated on %s at %s\n", heading.date_text.c_str(), heading.time_text.c_str()));
  if (!kind.changes_line.empty()) out.write(kind.changes_line);
  const std::vector<std::string>& specs = heading.patterns;
  // The list must hold at least one pattern, since front() on an empty vector is undefined; the
  // run adds *.* when none was given. The label is 25 characters long, which is why later lines
  // pad to 25.
  out.write(format("File Search Specification: %s\n", printable(specs.front()).c_str()));
  for (std::size_t i = 1; i < specs.size(); ++i)
    out.write(format("%25s: %s\n", "", printable(specs[i]).c_str()));
  // The directories /X leaves out, a pattern a line, as the file patterns.
  const std::vector<std::string>& left_out = settings.exclusions;
  for (std::size_t i = 0; i < left_out.size(); ++i)
    out.write(format("%25s: %s\n", i == 0 ? "Excluded Directories" : "", printable(left_out[i]).c_str()));
  // Zero stands for no date filter. A real packed date is never 0, because its month and day are
  // at least 1.
  if (settings.date_from != 0) {
    const auto show = [](std::uint32_t date) {
      const DateFields fields = unpack_date(date);
      return format("%04u.%02u.%02u", fields.year, fields.month, fields.day);
    };
    out.write("Date Range " + show(settings.date_from) + " to " + show(settings.date_to) + "\n");
  }
  if (settings.block_accounting) out.write(format("Bytes per block: %u\n", settings.block_size));
  if (!settings.start_at_root)
    out.write(format("Start Directory: %s\n", printable(heading.start_dir).c_str()));
  if (kind.lists_directories && !settings.show_empty) out.write("Not showing empty directories\n");
  // This value must be tested before the general nonzero case, which would otherwise print it as a
  // level count.
  if (settings.subtotal_levels == kAllLevels) {
    out.write("Subdirectory Totals only\n");
  } else if (settings.subtotal_levels != 0) {
    out.write(format("Subdirectory Totals only (limited to %d level%s)\n", settings.subtotal_levels,
                     settings.subtotal_levels == 1 ? " " : "s"));
  }
}

void TextReport::header(TextSink& out, const RunHeading& heading) {
  settings_ = &heading.settings;
  out_ = &out;
  // The line writer can be made only here, as the sink and the page width are not known at
  // construction.
  lines_.emplace(out, settings_->page_width, &helpers_);
  write_text_header(out, heading, {.changes_line = {}, .lists_directories = true});
}

void TextReport::directory(const DirNode& node, std::string_view path, const DirectoryScan& scan) {
  // An empty directory gets no block unless empty ones were asked for, which matches the note in
  // the header.
  if (scan.count == 0 && !settings_->show_empty) return;
  lines_->write_directory(node, path, scan, settings_->block_accounting);
}

void TextReport::finish(const RunEnd& end) {
  write_summary(*out_, *settings_, end.totals, end.depth, false);
  write_console_summary(end.console, *settings_, end.totals, end.depth);
  // The form feed goes last, so that the summary stays on the page it ends.
  end_page(*out_, end.totals);
}

void SubtotalReport::header(TextSink& out, const RunHeading& heading) {
  settings_ = &heading.settings;
  out_ = &out;
  // The empty kind leaves lists_directories off, so the header has no remark about empty
  // directories.
  if (to_report_) write_text_header(out, heading, {});
}

void SubtotalReport::directory(const DirNode& /*node*/, std::string_view /*path*/,
                               const DirectoryScan& scan) {
  // Figures are stored by position alone: entry i must belong to end.dirs[i]. Each directory
  // therefore needs exactly one call, in list order, even when it holds no matching file.
  figures_.push_back({scan.count, scan.bytes});
}

void SubtotalReport::finish(const RunEnd& end) {
  end.console.write(format("%-78s\n", "Sub-total processing"));
  // Until this call an entry holds a directory's own files only. It must come before the rows,
  // which show whole subtrees.
  roll_up_subtotals(end.dirs, figures_);
  ReportLines lines(*out_, settings_->page_width);
  DirPaths paths(end.dirs);
  for (std::size_t i = 0; i < end.dirs.size(); ++i) {
    // The limit hides rows, not figures. With a limit of 2, a directory at depth 3 gets no row,
    // but its files are already counted in the directories above it.
    if (end.dirs[i].depth <= settings_->subtotal_levels)
      write_subtotal_line(lines, end.dirs[i], paths[i], figures_[i]);
  }
  write_summary(*out_, *settings_, end.totals, end.depth, false);
  write_console_summary(end.console, *settings_, end.totals, end.depth);
  if (to_report_) end_page(*out_, end.totals);
}

void TotalsReport::header(TextSink& out, const RunHeading& heading) {
  settings_ = &heading.settings;
  out_ = &out;
}

void TotalsReport::finish(const RunEnd& end) {
  // The totals are the result: standard output carries them, so that
  // `tallex /T > totals.txt` keeps them.
  write_summary(*out_, *settings_, end.totals, end.depth, false);
  // With totals only, this writes just the line that ends the progress display, so the figures are
  // not shown twice on a terminal.
  write_console_summary(end.console, *settings_, end.totals, end.depth);
}

}  // namespace tallex
