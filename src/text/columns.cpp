#include "text/columns.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace tallex {

namespace {

// Where the run of ASCII bytes from `pos` on ends, found eight bytes at a
// time: a deep directory's path is hundreds of them, counted for every
// heading.
std::size_t ascii_end(std::string_view text, std::size_t pos) {
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  for (std::uint64_t word = 0; pos + 8 <= text.size(); pos += 8) {
    std::memcpy(&word, text.data() + pos, 8);
    if ((word & kHigh) != 0) break;
  }
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

}  // namespace

std::size_t char_count(std::string_view text) {
  // Plain ASCII, by far the most common, counts by its length.
  std::size_t pos = ascii_end(text, 0);
  std::size_t count = pos;
  for (; pos < text.size(); pos += utf8_char_length(text, pos)) ++count;
  return count;
}

namespace {

// The columns of the character that starts at `text[pos]`, not plain
// ASCII, and its length in bytes.
struct CharColumns {
  std::size_t length;
  std::size_t columns;
};

CharColumns char_columns(std::string_view text, std::size_t pos) {
  const Utf8Char c = utf8_char_at(text, pos);
  // A byte of no valid sequence shows as one replacement character, a C1
  // control as '?'.
  if (c.length == 1 || c.code <= 0x9F) return {c.length, 1};
  const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c.code));
  return {c.length, width > 0 ? static_cast<std::size_t>(width) : 0};
}

}  // namespace

std::size_t column_count(std::string_view text) {
  // Plain ASCII, by far the most common, counts by its length.
  std::size_t pos = 0;
  std::size_t columns = 0;
  while (pos < text.size()) {
    const std::size_t end = ascii_end(text, pos);
    columns += end - pos;
    pos = end;
    if (pos == text.size()) break;
    const CharColumns c = char_columns(text, pos);
    columns += c.columns;
    pos += c.length;
  }
  return columns;
}

namespace {

// Whether all eight bytes of `word` are printable ASCII (0x20 to 0x7E):
// none below 0x20, none above 0x7E.
bool all_printable(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const std::uint64_t below = (word - kOnes * 0x20) & ~word;
  const std::uint64_t above = (word + kOnes * (0x7F - 0x7E)) | word;
  return ((below | above) & kHigh) == 0;
}

bool printable_ascii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// Where the run of printable ASCII from `pos` ends, found eight bytes at a
// time.
std::size_t printable_end(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  for (std::uint64_t word = 0; end + 8 <= text.size(); end += 8) {
    std::memcpy(&word, text.data() + end, 8);
    if (!all_printable(word)) break;
  }
  while (end < text.size() && printable_ascii(static_cast<unsigned char>(text[end]))) ++end;
  return end;
}

}  // namespace

void append_printable(std::string& out, std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // A run of printable ASCII goes out at once.
    const std::size_t end = printable_end(text, pos);
    if (end > pos) {
      out.append(text.substr(pos, end - pos));
      pos = end;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[pos]);
    const std::size_t length = utf8_char_length(text, pos);
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[pos + 1]) < 0xA0;
    if (length == 1 && (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F))) {
      out.push_back('?');
    } else if (c1) {
      out.push_back('?');
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
}

bool plain_printable(std::string_view text) { return printable_end(text, 0) == text.size(); }

std::string printable(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  append_printable(safe, text);
  return safe;
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string padded(text);
  const std::size_t columns = column_count(text);
  if (columns < width) padded.append(width - columns, ' ');
  return padded;
}

std::string pad_left(std::string_view text, std::size_t width) {
  const std::size_t columns = column_count(text);
  std::string padded(columns < width ? width - columns : 0, ' ');
  padded.append(text);
  return padded;
}

std::string fit(std::string_view text, std::size_t width) {
  std::size_t pos = 0;
  std::size_t columns = 0;
  while (pos < text.size()) {
    const CharColumns c =
        static_cast<unsigned char>(text[pos]) < 0x80 ? CharColumns{1, 1} : char_columns(text, pos);
    if (columns + c.columns > width) break;
    columns += c.columns;
    pos += c.length;
  }
  std::string cut(text.substr(0, pos));
  cut.append(width - columns, ' ');
  return cut;
}

}  // namespace tallex
