// The text outputs: the full report, the sub-totals, and the totals alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "report/dir_lines.h"
#include "report/output.h"
#include "report/subtotals.h"

namespace tallex {

/// What a text report's header says beyond the run's facts.
struct TextHeaderKind {
  /// "Changes since the survey ...", after the date line; empty for none.
  std::string changes_line;
  /// The report lists directory blocks, so that "Not showing empty
  /// directories" tells something when /V is off.
  bool lists_directories = false;
};

/// The report's header, through its last line of settings.
void write_text_header(TextSink& out, const RunHeading& heading, const TextHeaderKind& kind);

/// The full report: a block per directory that holds a matching file (all
/// of them with /V), then the summary and a form feed.
class TextReport final : public RunOutput {
 public:
  /// `helpers` makes the lines of wide directories beside the run.
  explicit TextReport(Platform& helpers) : helpers_(helpers) {}

  PassNeeds needs() const override { return {.files = true, .count_every_directory = false}; }
  void header(TextSink& out, const RunHeading& heading) override;
  void directory(const DirNode& node, std::string_view path, const DirectoryScan& scan) override;
  void finish(const RunEnd& end) override;

 private:
  Platform& helpers_;
  const RunSettings* settings_ = nullptr;
  TextSink* out_ = nullptr;
  std::optional<ReportLines> lines_;
};

/// Sub-totals (/TS): a row per directory down to the levels, each of its
/// whole subtree, then the summary. Into the report, with its header and
/// a form feed; or with /T onto standard output, the rows and the summary
/// alone.
class SubtotalReport final : public RunOutput {
 public:
  explicit SubtotalReport(bool to_report) : to_report_(to_report) {}

  PassNeeds needs() const override { return {.files = false, .count_every_directory = true}; }
  void header(TextSink& out, const RunHeading& heading) override;
  void directory(const DirNode& node, std::string_view path, const DirectoryScan& scan) override;
  void finish(const RunEnd& end) override;

 private:
  bool to_report_;
  const RunSettings* settings_ = nullptr;
  TextSink* out_ = nullptr;
  std::vector<SubtreeFigures> figures_;  // a directory's own, then its subtree's
};

/// Totals only (/T): the summary alone, on standard output.
class TotalsReport final : public RunOutput {
 public:
  PassNeeds needs() const override { return {.files = false, .count_every_directory = true}; }
  void header(TextSink& out, const RunHeading& heading) override;
  void directory(const DirNode& /*node*/, std::string_view /*path*/, const DirectoryScan& /*scan*/) override {
  }
  void finish(const RunEnd& end) override;

 private:
  const RunSettings* settings_ = nullptr;
  TextSink* out_ = nullptr;
};

}  // namespace tallex
