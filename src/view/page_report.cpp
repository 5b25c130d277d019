/*
 * Feeds a run to the page writer and, when there is an earlier survey, through a comparison first.
 * The header call creates the writer, and the comparison if one is needed, so it must come before
 * any directory or finish call. Each directory then goes to the comparison, whose changes reach
 * the writer through a small adapter, and after that to the writer itself. At the end the summary
 * is rendered to a string for the page, and another is written to the console.
 */
#include "view/page_report.h"

#include "report/summary.h"
#include "report/text_report.h"
#include "survey/change_lines.h"
#include "text/date_time_text.h"
#include "text/format.h"

namespace tallex {

// The comparison's changes, handed to the page as they come.
class PageReport::Changes final : public ChangeOutput {
 public:
  explicit Changes(PageWriter& page) : page_(page) {}

  void directory(const DirectoryChange& change) override { page_.change(change); }
  // The page rolls the tree up itself; the summary comes at the end.
  void subtotal(const SubtreeChange& /*change*/) override {}
  void summary(const ChangeSummary& /*summary*/) override {}

 private:
  PageWriter& page_;
};

PageReport::PageReport(const RunSettings& settings, EarlierSurvey* earlier)
    : settings_(settings), earlier_(earlier) {}

// Defined here, where Changes is a complete type, because the unique_ptr that holds it must be
// able to delete it.
PageReport::~PageReport() = default;

void PageReport::header(TextSink& out, const RunHeading& heading) {
  PageHeading page;
  page.program = heading.program;
  page.generated = heading.date_text + " " + heading.time_text;
  page.start_dir = heading.start_dir;
  page.patterns = heading.patterns;
  page.block_size = settings_.block_accounting ? settings_.block_size : 0;
  page.show_empty = settings_.show_empty;
  TextHeaderKind kind{.changes_line = {}, .lists_directories = true};
  if (earlier_ != nullptr) {
    const SurveyHeader& then = earlier_->header();
    page.earlier_name = earlier_->name();
    append_iso_time(page.earlier_made, then.made, 0, then.made_offset);
    page.earlier_program = then.program;
    kind.changes_line = format("Changes since the survey %s, made %s by %s\n", earlier_->name().c_str(),
                               page.earlier_made.c_str(), then.program.c_str());
    kind.lists_directories = false;
  }
  // The report's own header, as its lines: every setting it names.
  StringSink text;
  write_text_header(text, heading, kind);
  page.heading_text = text.text();
  page_.emplace(out, earlier_ != nullptr);
  page_->header(page);
  if (earlier_ != nullptr) {
    changes_ = std::make_unique<Changes>(*page_);
    // Built last, since it is given the adapter, which itself refers to the writer held in page_.
    comparison_.emplace(earlier_->stream(), *changes_, 0, true);
  }
}

void PageReport::directory(const DirNode& node, std::string_view path, const DirectoryScan& scan) {
  // The changes of a directory come first: the page writes them with it.
  if (comparison_) comparison_->directory(node, path, scan);
  page_->directory(node, scan);
}

void PageReport::finish(const RunEnd& end) {
  StringSink summary;
  if (comparison_) {
    // Must come before page_->finish, which closes the tree's array: a directory that the
    // comparison reports as gone at this point still has to be written into that array.
    comparison_->finish(end.dirs);
    ChangeLines(summary, settings_.page_width).summary(comparison_->summary());
  } else {
    write_summary(summary, settings_, end.totals, end.depth, false);
  }
  page_->finish(summary.text(), comparison_ ? &comparison_->summary() : nullptr);
  write_console_summary(end.console, settings_, end.totals, end.depth);
  if (comparison_) write_change_counts(end.console, comparison_->summary());
}

}  // namespace tallex
