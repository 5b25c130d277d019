#include "text/columns.h"

#include "text/utf8.h"

namespace tallex {

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += utf8_char_length(text, pos)) ++count;
  return count;
}

std::string printable(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return safe;
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string padded(text);
  const std::size_t count = char_count(text);
  if (count < width) padded.append(width - count, ' ');
  return padded;
}

std::string pad_left(std::string_view text, std::size_t width) {
  const std::size_t count = char_count(text);
  std::string padded(count < width ? width - count : 0, ' ');
  padded.append(text);
  return padded;
}

std::string fit(std::string_view text, std::size_t width) {
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size() && count < width) {
    pos += utf8_char_length(text, pos);
    ++count;
  }
  return pad_right(text.substr(0, pos), width);
}

}  // namespace tallex
