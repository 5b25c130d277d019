// What changed since an earlier survey (/C), as the run's output: the
// comparison fed by the pass, its changes written as text or as data.
#pragma once

#include <memory>
#include <optional>

#include "platform/platform.h"
#include "report/output.h"
#include "survey/comparison.h"
#include "survey/earlier_survey.h"

namespace tallex {

class ChangeReport final : public RunOutput {
 public:
  enum class Form { kText, kRecords };

  /// Compares with `earlier`, checked by the time the header is written.
  /// `to_report`: into the report, else (/T) the summary of the changes
  /// alone onto standard output.
  /// The run's own files (the report and the survey) are not compared:
  /// `platform` tells which files they are.
  ChangeReport(EarlierSurvey& earlier, Platform& platform, const RunSettings& settings, Form form,
               bool to_report)
      : earlier_(earlier), platform_(platform), settings_(settings), form_(form), to_report_(to_report) {}

  /// Every file is compared, and every directory is one to meet.
  PassNeeds needs() const override { return {.files = true, .count_every_directory = true}; }
  void header(TextSink& out, const RunHeading& heading) override;
  void directory(const DirNode& node, std::string_view path, const DirectoryScan& scan) override;
  void finish(const RunEnd& end) override;

 private:
  EarlierSurvey& earlier_;
  Platform& platform_;
  const RunSettings& settings_;
  Form form_;
  bool to_report_;
  TextSink* out_ = nullptr;
  std::unique_ptr<ChangeOutput> changes_;
  std::optional<Comparison> comparison_;
};

}  // namespace tallex
