// A survey written as JSON Lines (/J), in place of the text report.
#pragma once

#include <cstdint>
#include <string>

#include "core/run_state.h"
#include "files/directory_pass.h"
#include "report/subtotals.h"
#include "survey/survey_format.h"
#include "text/text_sink.h"
#include "tree/dir_node.h"

namespace tallex {

class SurveyWriter {
 public:
  explicit SurveyWriter(TextSink& out) : out_(out) {}

  /// The first line; of a change report when `earlier`, the survey
  /// compared with, is given, with `earlier_name` as typed.
  void header(const SurveyHeader& header, const SurveyHeader* earlier = nullptr,
              std::string_view earlier_name = {});
  /// A directory and, one a line after it, the files it lists; their
  /// blocks too when `block_size` (bytes) is not 0.
  void directory(const DirNode& node, std::string_view path, const DirectoryScan& scan,
                 std::uint32_t block_size);
  /// A directory's sub-totals: its whole subtree.
  void subtotal(const DirNode& node, std::string_view path, const SubtreeFigures& subtree);
  /// The last line.
  void summary(const RunSettings& settings, const RunTotals& totals, std::int32_t depth);

 private:
  TextSink& out_;
  std::string line_;               // reused for every line
  std::uint64_t directories_ = 0;  // directory records written so far
};

/// `"path":` and `"linux":` of a directory shown as `shown`: its Linux
/// path, or null when it has none.
void append_json_paths(std::string& out, std::string_view shown);

/// The start of a file's record: its `type`, and the index of its
/// directory's record (counted from 0).
void append_file_start(std::string& out, const char* type, std::uint64_t directory);

/// `"name":` and the other fields of a file's record, after one another;
/// without the name, the first field is `"size":`.
void append_file_fields(std::string& out, const FileEntry& file, bool with_name = true);

/// The header of a survey of this run.
SurveyHeader header_of_run(const RunSettings& settings, const std::vector<std::string>& patterns,
                           const std::string& start_dir, const std::string& program, std::int64_t made,
                           std::int32_t made_offset);

}  // namespace tallex
