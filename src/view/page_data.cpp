/*
 * Turns names, dates, attribute bits and counts into the text that the page's data is built from.
 * The two text appenders share one pass that makes the text printable and hands it over a
 * character at a time; they differ in how they escape it. Stamps and attribute masks come back as
 * plain integers for append_page_number to encode. Nothing is kept between calls.
 */
#include "view/page_data.h"

#include "text/calendar.h"
#include "text/columns.h"
#include "text/utf8.h"

namespace tallex {

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
// Shares no character with kDigits, so a reader knows from the character alone that a number has
// ended, and needs no separator.
constexpr char kLastDigits[] = "WXYZabcdefghijklmnopqrstuvwxyz-_";
constexpr char kHex[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4)
    out.push_back(kHex[(code >> static_cast<unsigned>(shift)) & 15u]);
}

// `text` made printable, with every byte outside valid UTF-8 as U+FFFD:
// the page is UTF-8, and a lone byte there would be read as anything.
template <typename Append>
void for_each_shown(std::string_view text, Append append) {
  const std::string shown = printable(text);
  for (std::size_t pos = 0; pos < shown.size();) {
    const std::size_t length = utf8_char_length(shown, pos);
    const auto byte = static_cast<unsigned char>(shown[pos]);
    // UTF-8 writes code points from 0x80 up in two bytes or more, so a high byte standing alone is
    // no character.
    if (length == 1 && byte >= 0x80) {
      append(std::string_view("\xEF\xBF\xBD"));
    } else {
      append(std::string_view(shown).substr(pos, length));
    }
    pos += length;
  }
}

// Whether `c` stands in the page as it is: printable ASCII that is none
// of the characters escaped.
bool plain(unsigned char c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&' && c != '\'';
}

}  // namespace

void append_page_text(std::string& out, std::string_view name) {
  // Most names are plain ASCII, and go as they are.
  std::size_t run = 0;
  while (run < name.size() && plain(static_cast<unsigned char>(name[run]))) ++run;
  out.append(name.substr(0, run));
  if (run == name.size()) return;
  // The cut comes right after plain ASCII, so it cannot split a UTF-8 sequence.
  for_each_shown(name.substr(run), [&out](std::string_view c) {
    if (c.size() == 1) {
      switch (c[0]) {
        case '"':
        case '\\':
        case '<':
        case '>':
        case '&':
        case '\'':
          append_unicode_escape(out, static_cast<unsigned char>(c[0]));
          return;
        default:
          out.push_back(c[0]);
          return;
      }
    }
    // U+2028 and U+2029 end lines in some readers of script text.
    if (c == "\xE2\x80\xA8" || c == "\xE2\x80\xA9") {
      append_unicode_escape(out, c[2] == '\xA8' ? 0x2028u : 0x2029u);
      return;
    }
    out.append(c);
  });
}

void append_html_text(std::string& out, std::string_view text) {
  for_each_shown(text, [&out](std::string_view c) {
    if (c.size() == 1) {
      switch (c[0]) {
        case '&':
          out += "&amp;";
          return;
        case '<':
          out += "&lt;";
          return;
        case '>':
          out += "&gt;";
          return;
        case '"':
          out += "&quot;";
          return;
        case '\'':
          out += "&#39;";
          return;
        default:
          break;
      }
    }
    out.append(c);
  });
}

// Takes five bits at a time from the low end into a buffer, then copies it out backwards: 100 is 3
// * 32 + 4 and gives "3a", while 0 gives "W". A 64-bit value needs at most 13 digits, so the
// buffer is large enough.
void append_page_number(std::string& out, std::uint64_t value) {
  char digits[14];
  std::size_t count = 0;
  digits[count++] = kLastDigits[value & 31u];
  value >>= 5;
  while (value != 0) {
    digits[count++] = kDigits[value & 31u];
    value >>= 5;
  }
  while (count > 0) out.push_back(digits[--count]);
}

std::uint64_t page_stamp(std::uint32_t date, std::uint32_t time) {
  if (date == 0) return 0;
  const int year = static_cast<int>(date >> 9) + 1980;
  const int month = static_cast<int>((date >> 5) & 15u);
  const int day = static_cast<int>(date & 31u);
  const std::int64_t days = days_from_civil(year, month, day) - days_from_civil(1980, 1, 1);
  // The time's low five bits already count two-second steps: 09:00:12 is 9 * 1800 + 6 = 16206.
  const std::uint32_t steps = (time >> 11) * 1800 + ((time >> 5) & 63u) * 30 + (time & 31u);
  // The added 1 keeps midnight of 1980-01-01 apart from 0, which means no date.
  return days < 0 ? 0 : static_cast<std::uint64_t>(days) * 43200 + steps + 1;
}

// Moves the archive bit from 0x20 down next to the low three and drops the rest: 0x21 becomes 9.
std::uint32_t page_attributes(std::uint32_t attributes) {
  return (attributes & 7u) | ((attributes & 0x20u) != 0 ? 8u : 0u);
}

}  // namespace tallex
