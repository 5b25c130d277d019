// The body of the report: directory headings and file lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "files/file_entry.h"
#include "text/text_sink.h"
#include "tree/dir_node.h"

namespace tallex {

class ReportLines {
 public:
  /// Lines go to `report`, are at most `page_width` characters wide where
  /// they can be, and are counted in `lines`.
  ReportLines(TextSink& report, std::int32_t page_width, std::uint32_t& lines)
      : report_(report), width_(page_width), lines_(lines) {}

  /// Makes `node` the directory whose files follow; its heading is due.
  void start_directory(const DirNode& node) {
    current_node_ = &node;
    heading_printed_ = false;
  }

  /// An empty line, then the path with the date, time and attribute words.
  void write_dir_heading(const DirNode& node);

  /// The heading's path over as many lines as it needs, broken after
  /// backslashes; the last line is left open at the date column.
  void write_wrapped_path(std::string_view path);

  /// One file of the current directory, after its heading if that is due.
  void write_file_line(const FileEntry& entry);

  /// Writes `text` as `count` report lines.
  void write_counted(std::string_view text, std::uint32_t count);

 private:
  TextSink& report_;
  std::int32_t width_;
  std::uint32_t& lines_;
  const DirNode* current_node_ = nullptr;
  bool heading_printed_ = false;
};

}  // namespace tallex
