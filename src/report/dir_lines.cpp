#include "report/dir_lines.h"

#include <array>
#include <string>

#include "text/columns.h"
#include "text/date_time_text.h"
#include "text/format.h"
#include "text/grouped.h"

namespace tallex {

namespace {

constexpr std::size_t kShortPath = 26;

// The attribute columns for the read-only, hidden, system and archive
// bits, made once for each of their sixteen combinations.
const std::string& attribute_words(std::uint32_t attributes) {
  static const std::array<std::string, 16> kWords = [] {
    std::array<std::string, 16> words;
    for (std::uint32_t bits = 0; bits < words.size(); ++bits) {
      words[bits] = format("   %-4s %-6s %-6s %s\n", (bits & 1u) ? "READ" : "", (bits & 2u) ? "HIDDEN" : "",
                           (bits & 4u) ? "SYSTEM" : "", (bits & 8u) ? "ARCHIVE" : "");
    }
    return words;
  }();
  return kWords[(attributes & 0x07u) | ((attributes & 0x20u) != 0 ? 8u : 0u)];
}

// Date, time and attribute columns, the same in headings and file lines.
std::string date_time_attributes(std::uint32_t date, std::uint32_t time, std::uint32_t attributes) {
  return pad_left(fdate_text(date), 8) + ' ' + pad_left(ftime_text(time), 8) + attribute_words(attributes);
}

}  // namespace

void ReportLines::write_dir_heading(const DirNode& node) {
  heading_printed_ = true;
  const std::string path = printable(node.path);
  const std::size_t path_chars = char_count(path);
  // A root has no date or time of its own.
  const bool root = path_chars <= 3;
  const auto path_width = static_cast<std::size_t>(width_ - 51);
  if (path_chars <= kShortPath) {
    report_.write("\n* " + pad_right(path, path_width));
  } else {
    write_wrapped_path(path);
  }
  report_.write("  " + date_time_attributes(root ? 0 : node.date, root ? 0 : node.time, node.attributes));
  lines_ += 2;
}

void ReportLines::write_wrapped_path(std::string_view path) {
  const auto width = static_cast<std::size_t>(width_);
  std::string line = "\n* ";
  std::size_t line_chars = 3;  // the leading line break counts as one
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('\\', start);
    end = end == std::string_view::npos ? path.size() : end + 1;
    const std::string_view component = path.substr(start, end - start);
    const std::size_t component_chars = char_count(component);
    if (line_chars + component_chars > width) {
      report_.write(line + '\n');
      ++lines_;
      line = "&    ";
      line_chars = 5;
    }
    line += component;
    line_chars += component_chars;
    start = end;
  }
  if (line_chars > width - 51) {
    report_.write(line + '\n');
    ++lines_;
    line.assign(1, '&');
  }
  report_.write(pad_right(line, width - 51) + "  ");
}

void ReportLines::write_file_line(const FileEntry& entry) {
  if (!heading_printed_) write_dir_heading(*current_node_);
  const auto cell_width = static_cast<std::size_t>(width_ - 66);
  std::string cell = pad_right(printable(entry.base_name), 8) + pad_right(printable(entry.extension), 4);
  std::uint32_t count = 1;
  if (char_count(cell) > cell_width) {
    // The name alone on its line; the figures go under the other lines'.
    cell += "\n&" + std::string(cell_width + 4, ' ');
    count = 2;
  }
  report_.write("     " + pad_right(cell, cell_width) + ' ' + pad_left(grouped_number(entry.size), 11) +
                "  " + date_time_attributes(entry.date, entry.time, entry.attributes));
  lines_ += count;
}

void ReportLines::write_counted(std::string_view text, std::uint32_t count) {
  report_.write(text);
  lines_ += count;
}

}  // namespace tallex
