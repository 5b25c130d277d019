#include "survey/change_report.h"

#include "report/summary.h"
#include "report/text_report.h"
#include "survey/change_lines.h"
#include "survey/change_records.h"
#include "survey/survey_output.h"
#include "text/columns.h"
#include "text/date_time_text.h"
#include "text/format.h"

namespace tallex {

namespace {

// The name a report name gives its file: after its drive and its folders.
std::string last_name(const std::string& name) {
  const std::size_t folder = name.find_last_of("\\:");
  return folder == std::string::npos ? name : name.substr(folder + 1);
}

}  // namespace

void ChangeReport::header(TextSink& out, const RunHeading& heading) {
  out_ = &out;
  const SurveyHeader& then = earlier_.header();
  if (form_ == Form::kRecords) {
    SurveyWriter(out).header(header_of_run(heading), &then, earlier_.name());
    changes_ = std::make_unique<ChangeRecords>(out);
  } else {
    if (to_report_) {
      std::string made;
      append_iso_time(made, then.made, 0, then.made_offset);
      write_text_header(out, heading,
                        {.changes_line = format("Changes since the survey %s, made %s by %s\n",
                                                printable(earlier_.name()).c_str(), made.c_str(),
                                                printable(then.program).c_str()),
                         .lists_directories = false});
    }
    changes_ = std::make_unique<ChangeLines>(out, settings_.page_width);
  }
  // With /T the summary of the changes alone is the result.
  comparison_.emplace(earlier_.stream(), *changes_, settings_.subtotal_levels, !settings_.totals_only);
  // Called where the run started, the report open: relative names are
  // found as they were when opened.
  std::vector<Comparison::OwnFile> own{{last_name(earlier_.name()), earlier_.identity()}};
  if (to_report_) {
    own.push_back({last_name(settings_.report_name), platform_.file_identity(settings_.report_name)});
    // The new report, written beside the one it replaces, is the run's too.
    if (!heading.report_beside.empty()) {
      const std::string beside = settings_.report_name + heading.report_beside;
      own.push_back({last_name(beside), platform_.file_identity(beside)});
    }
  }
  comparison_->leave_out(std::move(own),
                         [this](const std::string& path) { return platform_.file_identity(path); });
}

void ChangeReport::directory(const DirNode& node, std::string_view path, const DirectoryScan& scan) {
  comparison_->directory(node, path, scan);
}

void ChangeReport::finish(const RunEnd& end) {
  if (settings_.subtotal_levels != 0) end.console.write(format("%-78s\n", "Sub-total processing"));
  comparison_->finish(end.dirs);
  write_console_summary(end.console, settings_, end.totals, end.depth);
  if (!settings_.totals_only) write_change_counts(end.console, comparison_->summary());
  if (form_ == Form::kText && to_report_ && end.totals.files != 0) out_->write("\f");
}

}  // namespace tallex
