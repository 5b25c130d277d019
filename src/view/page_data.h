// The pieces of the page's data: names made safe to stand inside a script
// element, and the compact numbers that the page's script reads back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallex {

/// Appends `name` as it shows in the page: made printable by the report's
/// rule (`printable`), every byte that is not part of valid UTF-8 shown as
/// U+FFFD, then written as the inside of a JSON string that cannot end the
/// script element it stands in: quotes, backslashes, `<`, `>` and `&`
/// become \u escapes, and so do U+2028 and U+2029.
void append_page_text(std::string& out, std::string_view name);

/// Appends `text` for HTML markup (a title): made printable, invalid
/// bytes as U+FFFD, and `&`, `<`, `>` and quotes as character references.
void append_html_text(std::string& out, std::string_view text);

/// Appends `value` as the page's self-delimiting digits: base 32, most
/// significant first, every digit but the last from "0"-"9A"-"V" and the
/// last from "W"-"Z", "a"-"z", "-" and "_". No digit is a quote, a
/// backslash or a slash.
void append_page_number(std::string& out, std::uint64_t value);

/// A date and time as the report shows them (FDATE and FTIME, local), as
/// one number that grows with the time: 0 for none, else one more than the
/// two-second steps since 1980-01-01 00:00:00.
std::uint64_t page_stamp(std::uint32_t date, std::uint32_t time);

/// The four attribute bits the report shows (read-only, hidden, system,
/// archive) as 1, 2, 4 and 8.
std::uint32_t page_attributes(std::uint32_t attributes);

}  // namespace tallex
