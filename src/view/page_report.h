// The page (/H) as the run's output: the survey, or with /C what changed
// since an earlier one, as one self-contained HTML page.
#pragma once

#include <memory>
#include <optional>

#include "report/output.h"
#include "survey/comparison.h"
#include "survey/earlier_survey.h"
#include "view/page_writer.h"

namespace tallex {

class PageReport final : public RunOutput {
 public:
  /// The survey's page; with `earlier` (/C), checked by the time the
  /// header is written, the page of what changed since.
  PageReport(const RunSettings& settings, EarlierSurvey* earlier);
  ~PageReport() override;

  /// The map holds every file; a comparison meets every directory.
  PassNeeds needs() const override { return {.files = true, .count_every_directory = earlier_ != nullptr}; }
  void header(TextSink& out, const RunHeading& heading) override;
  void directory(const DirNode& node, std::string_view path, const DirectoryScan& scan) override;
  void finish(const RunEnd& end) override;

 private:
  class Changes;

  const RunSettings& settings_;
  EarlierSurvey* earlier_;
  std::optional<PageWriter> page_;
  std::unique_ptr<Changes> changes_;
  std::optional<Comparison> comparison_;
};

}  // namespace tallex
