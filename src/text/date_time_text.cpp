/*
 * Converts between three forms of date and time and their text: packed dates and times, seconds
 * since 1970 with an offset, and elapsed seconds. The put_ functions write eight characters in
 * place, and the append_ and _text forms are layers over them. The parsers move a shared position
 * through the text or cut it at fixed places, and report failure by returning false. The calendar
 * arithmetic itself comes from text/calendar.h.
 */
#include "text/date_time_text.h"

#include <algorithm>

#include "text/calendar.h"
#include "text/format.h"
#include "text/wide_count.h"

namespace tallex {

namespace {

// Three fields of two digits each (values below 100), joined by `mark`,
// written at `at`.
void put_fields(char* at, std::uint32_t a, std::uint32_t b, std::uint32_t c, char mark) {
  // Exactly eight characters with no terminating zero, so callers must append by length.
  const char text[8] = {static_cast<char>('0' + a / 10 % 10), static_cast<char>('0' + a % 10), mark,
                        static_cast<char>('0' + b / 10 % 10), static_cast<char>('0' + b % 10), mark,
                        static_cast<char>('0' + c / 10 % 10), static_cast<char>('0' + c % 10)};
  std::copy_n(text, sizeof text, at);
}

}  // namespace

void put_fdate(char* at, std::uint32_t date) {
  // Tested before unpacking, since a packed 0 would otherwise come out as month 0 and day 0.
  if (date == 0) {
    std::copy_n("--.--.--", 8, at);
    return;
  }
  const DateFields fields = unpack_date(date);
  // For example, 23957 is 46 * 512 + 12 * 32 + 21, which unpacks to 2026, 12 and 21 and shows as
  // 26.12.21.
  put_fields(at, fields.year % 100, fields.month, fields.day, '.');
}

void put_ftime(char* at, std::uint32_t time) {
  // The first two seconds of a day also pack to 0, as seconds are kept in steps of two, so they
  // show as dashes too.
  if (time == 0) {
    std::copy_n("--:--:--", 8, at);
    return;
  }
  const TimeFields fields = unpack_time(time);
  put_fields(at, fields.hour, fields.minute, fields.second, ':');
}

void append_fdate(std::string& out, std::uint32_t date) {
  char text[8];
  put_fdate(text, date);
  out.append(text, sizeof text);
}

void append_ftime(std::string& out, std::uint32_t time) {
  char text[8];
  put_ftime(text, time);
  out.append(text, sizeof text);
}

std::string fdate_text(std::uint32_t date) {
  std::string text;
  append_fdate(text, date);
  return text;
}

std::string ftime_text(std::uint32_t time) {
  std::string text;
  append_ftime(text, time);
  return text;
}

// The negated comparison also turns a NaN into 0, as a NaN compares false with everything. Hours
// are not limited to two digits; 3725.9 is cut to 3725 and gives 1:02:05.
std::string elapsed_text(double seconds) {
  // A clock set back during the run gives no negative time; a value past
  // the 32-bit range would not convert.
  if (!(seconds > 0)) seconds = 0;
  if (seconds > 2147483647.0) seconds = 2147483647.0;
  const auto whole = static_cast<std::int32_t>(seconds);
  return format("%d:%02d:%02d", whole / 3600, (whole % 3600) / 60, whole % 60);
}

namespace {

// Writes `value` (not below 0) in at least `width` digits at `at`;
// returns the end.
char* put_digits(char* at, std::int64_t value, int width) {
  char digits[24];
  int count = 0;
  // Digits come out lowest first and are copied back in reverse. The loop runs at least once, so 0
  // still gets a digit, and it goes on to `width` with zeros: 7 in width 2 becomes "07".
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 || count < width);
  while (count > 0) *at++ = digits[--count];
  return at;
}

// Reads `count` digits at `at`; false when they are not all digits.
bool read_digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
  // `at` moves only when all the digits were read, but `value` may already be changed on failure.
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  return true;
}

bool read_mark(std::string_view text, std::size_t& at, char mark) {
  if (at >= text.size() || text[at] != mark) return false;
  ++at;
  return true;
}

// `month` indexes the table, so it must be checked to be 1 to 12 before the call.
int days_in_month(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The year of an ISO 8601 time: four digits, or a sign and at least four
// (the form for years past 9999 and before 0); false when it is neither,
// or past a trillion years, which no 64-bit second reaches.
bool read_year(std::string_view text, std::size_t& at, std::int64_t& year) {
  const bool signed_year = at < text.size() && (text[at] == '+' || text[at] == '-');
  const bool before_zero = signed_year && text[at] == '-';
  if (signed_year) ++at;
  std::size_t digits = 0;
  year = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    // Twelve digits keep the year inside the range days_from_civil allows, and the sum below far
    // from overflow.
    if (++digits > 12) return false;
    year = year * 10 + (text[at++] - '0');
  }
  if (signed_year ? digits < 4 : digits != 4) return false;
  if (before_zero) year = -year;
  return true;
}

}  // namespace

void append_iso_time(std::string& out, std::int64_t seconds, std::uint32_t nanoseconds,
                     std::int32_t utc_offset) {
  // The day and the second in it are taken apart before the offset is
  // added, so that no moment of 64-bit seconds overflows.
  std::int64_t days = seconds / 86400;
  // Division truncates towards zero, so a moment before 1970 leaves a negative remainder. Second
  // -1 becomes day -1 and second 86399, which is 1969-12-31 at 23:59:59.
  std::int64_t in_day = seconds % 86400;
  if (in_day < 0) {
    --days;
    in_day += 86400;
  }
  // One step of a day either way is enough as long as the offset is shorter than a day. 23:30 UTC
  // at +01:00 is 84600 + 3600 = 88200, which becomes 1800 on the next day, 00:30.
  in_day += utc_offset;
  if (in_day < 0) {
    --days;
    in_day += 86400;
  } else if (in_day >= 86400) {
    ++days;
    in_day -= 86400;
  }
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  civil_from_days(days, year, month, day);
  // Made in place and appended once: a survey writes one for every file.
  char text[64];
  // The longest text fits with room to spare: a sign, a year of 12 digits, the rest of the date
  // and time, a fraction and the offset take 44 characters.
  char* at = text;
  if (year < 0) {
    *at++ = '-';
    // The sign is already written, and put_digits cannot take a negative value.
    year = -year;
  } else if (year > 9999) {
    *at++ = '+';
  }
  at = put_digits(at, year, 4);
  *at++ = '-';
  at = put_digits(at, month, 2);
  *at++ = '-';
  at = put_digits(at, day, 2);
  *at++ = 'T';
  at = put_digits(at, in_day / 3600, 2);
  *at++ = ':';
  at = put_digits(at, in_day / 60 % 60, 2);
  *at++ = ':';
  at = put_digits(at, in_day % 60, 2);
  if (nanoseconds != 0) {
    *at++ = '.';
    // The width of nine keeps the leading zeros that give the fraction its value: 5000000
    // nanoseconds is .005000000.
    at = put_digits(at, nanoseconds, 9);
  }
  const std::int32_t away = utc_offset < 0 ? -utc_offset : utc_offset;
  *at++ = utc_offset < 0 ? '-' : '+';
  at = put_digits(at, away / 3600, 2);
  *at++ = ':';
  at = put_digits(at, away / 60 % 60, 2);
  out.append(text, static_cast<std::size_t>(at - text));
}

// `seconds` is set only on success, but `nanoseconds` and `utc_offset` may be overwritten before a
// later check fails.
bool parse_iso_time(std::string_view text, std::int64_t& seconds, std::uint32_t& nanoseconds,
                    std::int32_t& utc_offset) {
  std::size_t at = 0;
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (!read_year(text, at, year) || !read_mark(text, at, '-') || !read_digits(text, at, 2, month) ||
      !read_mark(text, at, '-') || !read_digits(text, at, 2, day) || !read_mark(text, at, 'T') ||
      !read_digits(text, at, 2, hour) || !read_mark(text, at, ':') || !read_digits(text, at, 2, minute) ||
      !read_mark(text, at, ':') || !read_digits(text, at, 2, second)) {
    return false;
  }
  // The order matters: the month is checked before days_in_month uses it as an index.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return false;
  }
  nanoseconds = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 9) {
      nanoseconds = nanoseconds * 10 + static_cast<std::uint32_t>(text[at] - '0');
      ++at;
      ++digits;
    }
    // A point needs at least one digit after it, and a tenth digit is refused, not rounded.
    if (digits == 0 || (at < text.size() && text[at] >= '0' && text[at] <= '9')) return false;
    // Scales a short fraction up to nanoseconds: ".5" is read as 5 and becomes 500000000.
    for (; digits < 9; ++digits) nanoseconds *= 10;
  }
  utc_offset = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else {
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
    const bool west = text[at++] == '-';
    int hours = 0;
    int minutes = 0;
    if (!read_digits(text, at, 2, hours) || !read_mark(text, at, ':') || !read_digits(text, at, 2, minutes) ||
        hours > 23 || minutes > 59) {
      return false;
    }
    // The sign covers the minutes as well: -03:30 is -12600.
    utc_offset = (hours * 3600 + minutes * 60) * (west ? -1 : 1);
  }
  if (at != text.size()) return false;
  // A moment past what 64-bit seconds hold is no file's time.
  const WideChange moment = WideChange{days_from_civil(year, month, day)} * 86400 + WideChange{hour} * 3600 +
                            WideChange{minute} * 60 + second - utc_offset;
  // The range is tested before narrowing, because a year of 12 digits can give about 3.2e19
  // seconds, more than 64 bits hold. The offset was subtracted since local time is UTC plus
  // offset: 10:30 at +01:00 is 09:30 UTC.
  if (moment > INT64_MAX || moment < INT64_MIN) return false;
  seconds = static_cast<std::int64_t>(moment);
  return true;
}

std::string iso_date_of_packed(std::uint32_t date) {
  const DateFields fields = unpack_date(date);
  return format("%04u-%02u-%02u", fields.year, fields.month, fields.day);
}

std::string iso_minute_of_packed(std::int32_t minute) {
  // The minute takes the low six bits, hence 64 and not 60: 670 is 10 * 64 + 30, shown as 10:30.
  return format("%02d:%02d", minute / 64, minute % 64);
}

namespace {

// The number that `text` holds in exactly its digits.
bool digits_of(std::string_view text, std::uint32_t& value) {
  // Nine digits at most, so the value cannot overflow 32 bits.
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return true;
}

}  // namespace

bool parse_packed_date(std::string_view text, std::uint32_t& date) {
  std::uint32_t year = 0;
  std::uint32_t month = 0;
  std::uint32_t day = 0;
  // The marks are found from the end because the year may have more than four digits. The size
  // test comes first and keeps these indexes inside the text.
  if (text.size() < 10 || text[text.size() - 3] != '-' || text[text.size() - 6] != '-') return false;
  if (!digits_of(text.substr(0, text.size() - 6), year) ||
      !digits_of(text.substr(text.size() - 5, 2), month) || !digits_of(text.substr(text.size() - 2), day)) {
    return false;
  }
  // The upper limit leaves the year the 23 bits above month and day, so the shift in pack_date
  // loses none of them.
  if (year < 1980 || year - 1980 > (UINT32_MAX >> 9) || month < 1 || month > 12 || day < 1 || day > 31)
    return false;
  date = pack_date(year, month, day);
  return true;
}

bool parse_packed_minute(std::string_view text, std::int32_t& minute) {
  std::uint32_t hours = 0;
  std::uint32_t minutes = 0;
  if (text.size() != 5 || text[2] != ':' || !digits_of(text.substr(0, 2), hours) ||
      !digits_of(text.substr(3), minutes) || hours > 23 || minutes > 59) {
    return false;
  }
  // The inverse of iso_minute_of_packed: "10:30" gives 670. Later times always give larger
  // numbers, though the numbers have gaps between hours.
  minute = static_cast<std::int32_t>(hours * 64 + minutes);
  return true;
}

}  // namespace tallex
