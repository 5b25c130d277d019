// The pass over one directory: find, filter, sort, list and count its files.
#pragma once

#include <cstdint>

#include "files/file_spec.h"
#include "platform/platform.h"
#include "report/dir_lines.h"
#include "run/run_state.h"
#include "text/text_sink.h"
#include "tree/dir_node.h"

namespace tallex {

class DirectoryPass {
 public:
  /// `report` is null in totals-only mode, where nothing is written.
  DirectoryPass(Platform& platform, TextSink& console, const RunSettings& settings,
                const FileSpecList& specs, RunTotals& totals, ReportLines* report)
      : platform_(platform),
        console_(console),
        settings_(settings),
        specs_(specs),
        totals_(totals),
        report_(report) {}

  /// Enters the directory of `node`, lists its matching files with their
  /// totals (or keeps them in the node in sub-totals mode) and adds its
  /// figures to the run totals. Throws FatalError when it cannot be entered.
  void scan_directory(DirNode& node);

 private:
  Platform& platform_;
  TextSink& console_;
  const RunSettings& settings_;
  const FileSpecList& specs_;
  RunTotals& totals_;
  ReportLines* report_;
  SearchEntry entry_;
  bool first_call_ = true;
  std::int32_t dir_countdown_ = 0;
};

}  // namespace tallex
