// Text in fixed columns, counted in the columns it takes on a terminal or a
// printer: a wide character (CJK, most emoji) takes two, a combining mark
// or another zero-width character none, any other character one, a byte
// that is no valid UTF-8 one. The widths are the Unicode data's, from
// utf8proc, one character at a time as wcwidth counts them. Names from the
// disk are made safe for the terminal and the report first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallex {

/// Number of characters in `text`: a valid UTF-8 sequence is one, any
/// other byte is one. What "Longest file name" and "Longest path" count.
std::size_t char_count(std::string_view text);

/// Columns that `text` takes once shown: every control counts one, as it
/// shows as '?' (`printable`).
std::size_t column_count(std::string_view text);

/// `text` with every control shown as '?': bytes below 0x20, 0x7F, lone
/// bytes 0x80 to 0x9F and the C1 controls U+0080 to U+009F (one '?' each),
/// so that no name can steer a terminal or break a report line.
std::string printable(std::string_view text);

/// Appends `printable(text)` to `out`.
void append_printable(std::string& out, std::string_view text);

/// Whether every byte of `text` is printable ASCII (0x20 to 0x7E), which
/// `printable` keeps as it is, each byte a column.
bool plain_printable(std::string_view text);

/// `text` left-aligned in `width` columns (never cut), like "%-*s".
std::string pad_right(std::string_view text, std::size_t width);

/// `text` right-aligned in `width` columns (never cut), like "%*s".
std::string pad_left(std::string_view text, std::size_t width);

/// `text` cut to `width` columns and filled to them, like "%-W.Ws": always
/// `width` columns. A cut never splits a character, a wide character that
/// would pass the last column is left out for a blank, and the zero-width
/// characters after the last one kept (its accents) stay with it.
std::string fit(std::string_view text, std::size_t width);

}  // namespace tallex
