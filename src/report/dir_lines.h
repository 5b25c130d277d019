// The body of the report: directory headings, file lines and totals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/directory_pass.h"
#include "files/file_entry.h"
#include "text/text_sink.h"
#include "tree/dir_node.h"

namespace tallex {

class ReportLines {
 public:
  /// Lines go to `report` and are at most `page_width` characters wide
  /// where they can be.
  ReportLines(TextSink& report, std::int32_t page_width) : report_(report), width_(page_width) {}

  /// One directory's block: its heading, a line per file and its totals
  /// lines (with the block line when `block_accounting`); the heading alone
  /// when it has no files.
  void write_directory(const DirNode& node, const DirectoryScan& scan, bool block_accounting);

  /// An empty line, then the path with the date, time and attribute words.
  void write_dir_heading(const DirNode& node);

  /// The heading's path over as many lines as it needs, broken after
  /// backslashes; the last line is left open at the date column.
  void write_wrapped_path(std::string_view path);

  /// One file line; `mark` in its second column tells a change.
  void write_file_line(const FileEntry& entry, char mark = ' ');

  /// Any other text, as it stands.
  void write(std::string_view text) { report_.write(text); }

 private:
  TextSink& report_;
  std::int32_t width_;
  std::string line_;  // reused for every file line
};

}  // namespace tallex
