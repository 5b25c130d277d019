// The body of the report: directory headings, file lines and totals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/directory_pass.h"
#include "files/file_entry.h"
#include "platform/platform.h"
#include "text/text_sink.h"
#include "tree/dir_node.h"

namespace tallex {

class ReportLines {
 public:
  /// Lines go to `report` and are at most `page_width` columns wide
  /// where they can be. With `helpers`, the lines of a wide directory are
  /// made beside the caller, a piece each, and written in their order.
  ReportLines(TextSink& report, std::int32_t page_width, Platform* helpers = nullptr)
      : report_(report), width_(page_width), helpers_(helpers) {}

  /// One directory's block: its heading, a line per file and its totals
  /// lines (with the block line when `block_accounting`); the heading alone
  /// when it has no files.
  void write_directory(const DirNode& node, std::string_view path, const DirectoryScan& scan,
                       bool block_accounting);

  /// An empty line, then the path of `node` with the date, time and
  /// attribute words.
  void write_dir_heading(const DirNode& node, std::string_view path);

  /// Appends the heading's path over as many lines as it needs, broken
  /// after backslashes; the last line is left open at the date column.
  void append_wrapped_path(std::string& out, std::string_view path) const;

  /// One file line; `mark` in its second column tells a change.
  void write_file_line(const FileEntry& entry, char mark = ' ');

  /// Any other text, as it stands.
  void write(std::string_view text) { report_.write(text); }

 private:
  /// The lines of `files`, made in pieces on helpers.
  void write_file_lines_beside(const std::vector<const FileEntry*>& files);

  TextSink& report_;
  std::int32_t width_;
  Platform* helpers_;
  std::string line_;  // reused for every file line
  std::string shown_;  // a heading's path as shown, reused
};

}  // namespace tallex
