// The change report (/C) as text, in the report's layout: a changed
// directory's heading, a line per file that changed, its change; the
// summary of all changes.
#pragma once

#include <cstdint>

#include "report/dir_lines.h"
#include "survey/comparison.h"
#include "text/text_sink.h"

namespace tallex {

class ChangeLines final : public ChangeOutput {
 public:
  ChangeLines(TextSink& out, std::int32_t page_width) : out_(out), lines_(out, page_width) {}

  void directory(const DirectoryChange& change) override;
  void subtotal(const SubtreeChange& change) override;
  void summary(const ChangeSummary& summary) override;

 private:
  TextSink& out_;
  ReportLines lines_;
};

/// The counts of the summary of changes, without the subtrees; for the
/// console.
void write_change_counts(TextSink& out, const ChangeSummary& summary);

}  // namespace tallex
