#include "report/dir_lines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <string>

#include "text/columns.h"
#include "text/date_time_text.h"
#include "text/format.h"
#include "text/grouped.h"

namespace tallex {

namespace {

constexpr std::size_t kShortPath = 26;  // columns

// The attribute columns for the bits the report shows, each word in a
// column as wide as itself, made once for each of their sixteen
// combinations: combination n holds the words of the bits of n, in the
// order of the columns.
const std::string& attribute_words(std::uint32_t attributes) {
  constexpr std::size_t kShown = std::size(kAttributeWords);
  static const std::array<std::string, std::size_t{1} << kShown> kWords = [] {
    std::array<std::string, std::size_t{1} << kShown> words;
    for (std::size_t bits = 0; bits < words.size(); ++bits) {
      std::string& line = words[bits];
      line = "  ";
      for (std::size_t column = 0; column < kShown; ++column) {
        const std::string_view word = kAttributeWords[column].word;
        line += ' ';
        if ((bits >> column & 1u) != 0) {
          line += word;
        } else if (column + 1 < kShown) {
          line.append(word.size(), ' ');
        }
      }
      line += '\n';
    }
    return words;
  }();
  std::size_t index = 0;
  for (std::size_t column = 0; column < kShown; ++column) {
    if ((attributes & kAttributeWords[column].bit) != 0) index |= std::size_t{1} << column;
  }
  return kWords[index];
}

// Date, time and attribute columns, the same in headings and file lines.
// An entry without a date shows dashes for both; with a date, midnight is
// a time like any other.
void put_date_time(char* at, std::uint32_t date, std::uint32_t time) {
  put_fdate(at, date);
  at[8] = ' ';
  if (date != 0 && time == 0) {
    std::copy_n("00:00:00", 8, at + 9);
  } else {
    put_ftime(at + 9, date == 0 ? 0 : time);
  }
}

void append_date_time_attributes(std::string& out, std::uint32_t date, std::uint32_t time,
                                 std::uint32_t attributes) {
  const std::size_t at = out.size();
  out.append(17, ' ');
  put_date_time(out.data() + at, date, time);
  out.append(attribute_words(attributes));
}

// Appends `text` of `count` columns made printable, filled with blanks to
// `width` columns.
void append_field(std::string& out, std::string_view text, std::size_t count, std::size_t width) {
  append_printable(out, text);
  if (count < width) out.append(width - count, ' ');
}

// Appends the line of `entry` to `out`, for a report `width` wide: the
// way any name goes, each field appended in turn.
void append_any_file_line(std::string& out, const FileEntry& entry, char mark, std::int32_t width) {
  const auto cell_width = static_cast<std::size_t>(width - 66);
  out.append("     ");
  out[out.size() - 4] = mark;
  append_field(out, entry.base_name, entry.base_columns, 8);
  append_field(out, entry.extension, entry.extension_columns, 4);
  const std::size_t cell_columns =
      std::max<std::size_t>(entry.base_columns, 8) + std::max<std::size_t>(entry.extension_columns, 4);
  if (cell_columns > cell_width) {
    // The name alone on its line; the figures go under the other lines'.
    out += "\n&";
    out.append(cell_width + 4, ' ');
  } else {
    out.append(cell_width - cell_columns, ' ');
  }
  out.push_back(' ');
  append_grouped(out, entry.size, 11);
  out.append("  ");
  append_date_time_attributes(out, entry.date, entry.time, entry.attributes);
}

// Appends the same line as `append_any_file_line`, made at once: the
// line's length is known first, it is appended as blanks, and only what
// is not blank is written over them. For names of printable ASCII only,
// by far the most common; making the lines was a twentieth of a wide
// directory's run on one thread.
void append_file_line(std::string& out, const FileEntry& entry, char mark, std::int32_t width) {
  if (!plain_printable(entry.base_name) || !plain_printable(entry.extension)) {
    append_any_file_line(out, entry, mark, width);
    return;
  }
  const auto cell_width = static_cast<std::size_t>(width - 66);
  const std::size_t base = entry.base_name.size();
  const std::size_t extension = entry.extension.size();
  const std::size_t cell_columns = std::max<std::size_t>(base, 8) + std::max<std::size_t>(extension, 4);
  const bool own_line = cell_columns > cell_width;
  char size_buffer[32];
  const std::string_view size_text = grouped_into(entry.size, size_buffer);
  const std::size_t size_length = size_text.size();
  const std::string& words = attribute_words(entry.attributes);
  const std::size_t figures_at =
      5 + cell_columns + (own_line ? 2 + cell_width + 4 : cell_width - cell_columns) + 1;
  const std::size_t date_at = figures_at + std::max<std::size_t>(size_length, 11) + 2;
  const std::size_t start = out.size();
  out.append(date_at + 17 + words.size(), ' ');
  char* const line = out.data() + start;
  line[1] = mark;
  std::copy_n(entry.base_name.data(), base, line + 5);
  std::copy_n(entry.extension.data(), extension, line + 5 + std::max<std::size_t>(base, 8));
  if (own_line) {
    // The name alone on its line; the figures go under the other lines'.
    line[5 + cell_columns] = '\n';
    line[5 + cell_columns + 1] = '&';
  }
  std::copy_n(size_text.data(), size_length, line + date_at - 2 - size_length);
  put_date_time(line + date_at, entry.date, entry.time);
  std::copy(words.begin(), words.end(), line + date_at + 17);
}

// Appends `value` in decimal, right-aligned in `width` characters (never
// cut).
void append_right_aligned(std::string& out, std::uint32_t value, std::size_t width) {
  char digits[10];
  const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), value);
  const auto length = static_cast<std::size_t>(end - digits);
  if (length < width) out.append(width - length, ' ');
  out.append(digits, length);
}

// Lines of files `begin` to `end` appended to `out`.
void append_file_lines(std::string& out, const std::vector<const FileEntry*>& files, std::size_t begin,
                       std::size_t end, std::int32_t width) {
  for (std::size_t i = begin; i < end; ++i) {
    // The entries lie in the order they were found, their names elsewhere:
    // each entry is fetched ahead, and its name once the entry is there, so
    // both are there by the time their line is made.
    if (i + 16 < end) {
      // Both its ends: an entry may lie across two cache lines.
      __builtin_prefetch(files[i + 16]);
      __builtin_prefetch(reinterpret_cast<const char*>(files[i + 16]) + sizeof(FileEntry) - 1);
    }
    if (i + 8 < end) __builtin_prefetch(files[i + 8]->base_name.data());
    append_file_line(out, *files[i], ' ', width);
  }
}

// A wide directory's lines are made in pieces of this many beside the
// caller, when there are at least eight pieces, at most this many at a time
// (each piece's text is held until its turn).
constexpr std::size_t kLinesAPiece = 2048;
constexpr std::size_t kPiecesAtATime = 8;

}  // namespace

void ReportLines::write_directory(const DirNode& node, std::string_view path, const DirectoryScan& scan,
                                  bool block_accounting) {
  write_dir_heading(node, path);
  if (scan.count == 0) return;
  const std::vector<const FileEntry*>& files = *scan.files;
  if (helpers_ != nullptr && files.size() >= 8 * kLinesAPiece) {
    write_file_lines_beside(files);
  } else {
    // A few lines at a time: one write each would cost more than the line.
    for (std::size_t begin = 0; begin < files.size(); begin += 64) {
      line_.clear();
      append_file_lines(line_, files, begin, std::min(files.size(), begin + 64), width_);
      report_.write(line_);
    }
  }
  // Made by hand rather than by format: a line for every directory.
  line_.clear();
  append_right_aligned(line_, static_cast<std::uint32_t>(scan.count), 4);
  line_ += scan.count == 1 ? " file    " : " files   ";
  append_grouped_wide(line_, scan.bytes, 16);
  line_ += scan.bytes == 1 ? " byte \n" : " bytes\n";
  if (block_accounting) {
    const double usage = scan.bytes != 0 && scan.block_bytes != 0
                             ? static_cast<double>(scan.bytes) / static_cast<double>(scan.block_bytes) * 100.0
                             : 0.0;
    line_.append(13, ' ');
    append_grouped_wide(line_, scan.block_bytes, 16);
    line_ += format(" Block bytes (%6.2f%% usage)\n", usage);
  }
  report_.write(line_);
}

void ReportLines::write_dir_heading(const DirNode& node, std::string_view path_found) {
  // The whole heading in one write, made in memory kept from one to the next.
  shown_.clear();
  append_printable(shown_, path_found);
  const std::string_view path = shown_;
  // A root ("C:\") has no date or time of its own.
  const bool root = path.size() <= 3;
  const auto path_width = static_cast<std::size_t>(width_ - 51);
  line_.clear();
  const std::size_t columns = column_count(path);
  if (columns <= kShortPath) {
    line_ += "\n* ";
    line_ += path;
    if (columns < path_width) line_.append(path_width - columns, ' ');
  } else {
    append_wrapped_path(line_, path);
  }
  line_ += "  ";
  append_date_time_attributes(line_, root ? 0 : node.date, root ? 0 : node.time, node.attributes);
  report_.write(line_);
}

void ReportLines::append_wrapped_path(std::string& out, std::string_view path) const {
  const auto width = static_cast<std::size_t>(width_);
  std::size_t line_at = out.size();  // where the last line begins in `out`
  out += "\n* ";
  std::size_t line_columns = 3;  // the leading line break counts as one
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('\\', start);
    end = end == std::string_view::npos ? path.size() : end + 1;
    const std::string_view component = path.substr(start, end - start);
    const std::size_t component_columns = column_count(component);
    if (line_columns + component_columns > width) {
      out += '\n';
      line_at = out.size();
      out += "&    ";
      line_columns = 5;
    }
    out += component;
    line_columns += component_columns;
    start = end;
  }
  if (line_columns > width - 51) {
    out += '\n';
    line_at = out.size();
    out += '&';
  }
  const std::size_t last_columns = column_count(std::string_view(out).substr(line_at));
  if (last_columns < width - 51) out.append(width - 51 - last_columns, ' ');
  out += "  ";
}

void ReportLines::write_file_line(const FileEntry& entry, char mark) {
  line_.clear();
  append_file_line(line_, entry, mark, width_);
  report_.write(line_);
}

void ReportLines::write_file_lines_beside(const std::vector<const FileEntry*>& files) {
  // A piece's text is shared by its work, so that it lives as long as the
  // work does, however the ring goes.
  struct Piece {
    std::shared_ptr<std::string> text = std::make_shared<std::string>();
    std::unique_ptr<Background> work;
  };
  const std::size_t count = files.size();
  const std::size_t pieces = (count + kLinesAPiece - 1) / kLinesAPiece;
  std::vector<Piece> ring(kPiecesAtATime);
  const auto start = [&](std::size_t piece) {
    Piece& slot = ring[piece % kPiecesAtATime];
    const std::size_t begin = piece * kLinesAPiece;
    const std::size_t end = std::min(count, begin + kLinesAPiece);
    // The room is taken here, so that it is reused piece after piece
    // rather than spread over the helpers' heaps.
    slot.text->clear();
    slot.text->reserve((end - begin) * 100);
    slot.work = helpers_->start_background([&files, text = slot.text, begin, end, width = width_] {
      append_file_lines(*text, files, begin, end, width);
    });
  };
  // The first piece is made here while the next ones are made beside it;
  // each one done makes room for the next.
  for (std::size_t piece = 1; piece < std::min(pieces, kPiecesAtATime); ++piece) start(piece);
  line_.clear();
  append_file_lines(line_, files, 0, kLinesAPiece, width_);
  report_.write(line_);
  for (std::size_t piece = 1; piece < pieces; ++piece) {
    Piece& slot = ring[piece % kPiecesAtATime];
    slot.work->finish();
    slot.work.reset();
    report_.write(*slot.text);
    if (piece + kPiecesAtATime - 1 < pieces) start(piece + kPiecesAtATime - 1);
  }
}

}  // namespace tallex
