// The survey as data (/J): the records of every directory and its files,
// or with /TS the sub-totals, or with /T the summary alone.
#pragma once

#include <optional>
#include <vector>

#include "report/output.h"
#include "report/subtotals.h"
#include "survey/survey_writer.h"

namespace tallex {

class SurveyRecords final : public RunOutput {
 public:
  explicit SurveyRecords(const RunSettings& settings) : settings_(settings) {}

  PassNeeds needs() const override;
  void header(TextSink& out, const RunHeading& heading) override;
  void directory(const DirNode& node, std::string_view path, const DirectoryScan& scan) override;
  void finish(const RunEnd& end) override;

 private:
  /// The records of each directory and its files; not with /T or /TS.
  bool lists_directories() const { return !settings_.totals_only && settings_.subtotal_levels == 0; }

  const RunSettings& settings_;
  std::optional<SurveyWriter> writer_;
  std::vector<SubtreeFigures> figures_;  // with /TS: a directory's own, then its subtree's
};

/// The header of a survey of the run that `heading` tells of.
SurveyHeader header_of_run(const RunHeading& heading);

}  // namespace tallex
