// Text in fixed columns, counted in characters: a valid UTF-8 sequence is
// one character, any other byte is one. Names from the disk are made safe
// for the terminal and the report first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallex {

/// Number of characters in `text`.
std::size_t char_count(std::string_view text);

/// `text` with every control shown as '?': bytes below 0x20, 0x7F, lone
/// bytes 0x80 to 0x9F and the C1 controls U+0080 to U+009F (one '?' each),
/// so that no name can steer a terminal or break a report line.
std::string printable(std::string_view text);

/// Appends `printable(text)` to `out`.
void append_printable(std::string& out, std::string_view text);

/// `text` left-aligned in `width` characters (never cut), like "%-*s".
std::string pad_right(std::string_view text, std::size_t width);

/// `text` right-aligned in `width` characters (never cut), like "%*s".
std::string pad_left(std::string_view text, std::size_t width);

/// `text` cut to `width` characters and filled to them, like "%-W.Ws".
/// A cut never splits a UTF-8 sequence.
std::string fit(std::string_view text, std::size_t width);

}  // namespace tallex
