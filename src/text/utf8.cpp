/*
 * Decodes UTF-8 one character at a time and falls back to a single byte wherever no valid sequence
 * starts. The validity check builds on that fallback, so the rules for what is valid stand in one
 * place, the decoder.
 */
#include "text/utf8.h"

namespace tallex {

// `pos` must be below `text.size()`, as the lead byte is read unchecked.
Utf8Char utf8_char_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  const Utf8Char single{1, lead};
  std::size_t length = 0;
  unsigned min = 0;
  unsigned code = 0;
  if (lead < 0x80) return single;
  // C0 and C1 could start only overlong forms, and F5 upwards only values past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, code = lead & 0x07u;
  } else {
    return single;
  }
  if (pos + length > text.size()) return single;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if ((byte & 0xC0u) != 0x80u) return single;
    // Each further byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
    code = (code << 6) | (byte & 0x3Fu);
  }
  // Overlong forms, surrogates and values past U+10FFFF are single bytes.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return single;
  return {length, code};
}

std::size_t utf8_char_length(std::string_view text, std::size_t pos) {
  if (static_cast<unsigned char>(text[pos]) < 0x80) return 1;
  return utf8_char_at(text, pos).length;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t length = utf8_char_length(text, pos);
    // ASCII was passed above, so a length of 1 here can only be the fallback.
    if (length == 1) return false;
    pos += length;
  }
  return true;
}

}  // namespace tallex
