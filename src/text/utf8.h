// Characters in UTF-8 text that may not be valid UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace tallex {

/// The length in bytes of the character that starts at `text[pos]`: a
/// complete, valid UTF-8 sequence, or one byte.
std::size_t utf8_char_length(std::string_view text, std::size_t pos);

/// The character that starts at `text[pos]`: its length as for
/// `utf8_char_length` and its code point, or the byte itself when it is no
/// valid sequence.
struct Utf8Char {
  std::size_t length;
  char32_t code;
};
Utf8Char utf8_char_at(std::string_view text, std::size_t pos);

/// Whether all of `text` is valid UTF-8: no overlong forms, surrogates or
/// values past U+10FFFF, no byte out of place.
bool is_valid_utf8(std::string_view text);

}  // namespace tallex
