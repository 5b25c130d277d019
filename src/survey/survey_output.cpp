/*
 * Writes a run as survey records: the header, the directories as the pass hands them over, then
 * the summary. header() must come first, since it makes the writer that the later calls use. With
 * sub-totals, directory() only gathers figures, and finish() writes them once the whole tree is
 * known.
 */
#include "survey/survey_output.h"

#include "report/summary.h"
#include "text/format.h"

namespace tallex {

SurveyHeader header_of_run(const RunHeading& heading) {
  return header_of_run(heading.settings, heading.patterns, heading.start_dir, heading.program, heading.now,
                       heading.utc_offset);
}

PassNeeds SurveyRecords::needs() const {
  return {.files = lists_directories(), .count_every_directory = true};
}

void SurveyRecords::header(TextSink& out, const RunHeading& heading) {
  writer_.emplace(out);
  writer_->header(header_of_run(heading));
}

void SurveyRecords::directory(const DirNode& node, std::string_view path, const DirectoryScan& scan) {
  if (settings_.subtotal_levels != 0) {
    // One entry a directory, in the order of the calls: finish() pairs them with the run's
    // directories by index.
    figures_.push_back({scan.count, scan.bytes});
  } else if (lists_directories()) {
    writer_->directory(node, path, scan, settings_.block_accounting ? settings_.block_size : 0);
  }
}

void SurveyRecords::finish(const RunEnd& end) {
  if (settings_.subtotal_levels != 0) {
    end.console.write(format("%-78s\n", "Sub-total processing"));
    roll_up_subtotals(end.dirs, figures_);
    DirPaths paths(end.dirs);
    for (std::size_t i = 0; i < end.dirs.size(); ++i) {
      // Only the writing stops at this depth; deeper directories already count in the figures of
      // those above.
      if (end.dirs[i].depth <= settings_.subtotal_levels)
        writer_->subtotal(end.dirs[i], paths[i], figures_[i]);
    }
  }
  writer_->summary(settings_, end.totals, end.depth);
  write_console_summary(end.console, settings_, end.totals, end.depth);
}

}  // namespace tallex
