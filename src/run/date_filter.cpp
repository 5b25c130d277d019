/*
 * Turns the typed day and minute filters into packed bounds in the run settings. Each parser first
 * turns away values typed with separators, then cuts fields at fixed positions, has the range
 * checks pack them, and finally fills in a missing upper bound and compares the two. Packed values
 * sort in calendar or clock order, so plain comparisons suffice. Failures leave by exception,
 * possibly after the lower bound has been stored.
 */
#include "run/date_filter.h"

#include "core/fatal.h"
#include "run/number_text.h"
#include "text/calendar.h"
#include "text/format.h"

namespace tallex {

namespace {

// One field of a value read by position: its first position and length
// (counted from 0); converted only when the text reaches its last position.
std::int32_t read_field(std::string_view text, std::size_t first, std::size_t length,
                        std::int32_t unset) {
  // A field that is cut short counts as missing. In 202612 the day would need eight characters, so
  // it stays unset and the day check refuses it.
  if (text.size() < first + length) return unset;
  bool overflow = false;  // a field of four characters cannot overflow
  return read_number(text.substr(first, length), overflow);
}

// Dates typed as 2026-12-01, times as 09:00: the message says how they
// are written, and what was meant where that is plain.
void refuse_separators(std::string_view text, bool date) {
  text = text.substr(0, text.find('/'));
  const char separator = date ? '-' : ':';
  const std::size_t width = date ? 8 : 4;
  // Looks at one value's width from the given position. The size test comes first because substr
  // throws when it starts past the end.
  const auto inside = [&](std::size_t first) {
    return first < text.size() && text.substr(first, width).find(separator) != std::string_view::npos;
  };
  // The position between the two windows is skipped, since the range dash belongs there:
  // 20261201-20261224 passes, while 2026-12-01 has a dash within its first eight characters and is
  // refused.
  if (!inside(0) && !inside(width + 1)) return;
  // The digits of each value, the values joined by a dash.
  std::string meant;
  std::size_t digits = 0;
  bool plain = true;
  // Rebuilds the value from its digits. For 2026-12-01 the eighth digit completes a date and adds
  // a dash, which is dropped again below as no second date follows, so the message suggests
  // /MD20261201. Any character other than a digit, a dash or the separator ends the attempt.
  for (std::size_t at = 0; at < text.size() && plain; ++at) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      meant += c;
      if (++digits % width == 0 && digits < 2 * width) meant += '-';
    } else {
      plain = c == '-' || c == separator;
    }
  }
  if (!meant.empty() && meant.back() == '-') meant.pop_back();
  // Only one or two complete values make a suggestion. 2026-12-1 has seven digits and gets the
  // general example instead.
  plain = plain && (digits == width || digits == 2 * width);
  const char* how =
      date ? "dates are written yyyymmdd, without dashes" : "times are written hhmm, without colons";
  const std::string example = plain ? format(": %s%s", date ? "/MD" : "/MT", meant.c_str())
                                    : std::string(date ? ", as in /MD20261201" : ", as in /MT0900");
  throw FatalError(format("Error in Modify %s: %s%s\n", date ? "date" : "time", how, example.c_str()));
}

bool leap_year(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

// The month indexes the table directly, so callers must check that it is 1 to 12 first, as
// make_date does.
std::int32_t days_in_month(std::int32_t year, std::int32_t month) {
  static constexpr std::int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && leap_year(year)) return 29;
  return kDays[month - 1];
}

std::uint32_t make_date(const char* name, std::int32_t year, std::int32_t month, std::int32_t day) {
  if (year < 1980 || year > 3999) {
    throw FatalError(format("Error in %s date: Year must be between 1980 and 3999\n", name));
  }
  if (month < 1 || month > 12) {
    throw FatalError(format("Error in %s date: Month must be between 1 and 12\n", name));
  }
  // The day limit depends on a month and year already found valid: 29 February passes for 2028 but
  // is refused for 2026 with a limit of 28.
  const std::int32_t days = days_in_month(year, month);
  if (day < 1 || day > days) {
    throw FatalError(format("Error in %s date: Day must be between 1 and %d\n", name, days));
  }
  return pack_date(static_cast<std::uint32_t>(year), static_cast<std::uint32_t>(month),
                   static_cast<std::uint32_t>(day));
}

std::int32_t make_time(const char* name, std::int32_t hour, std::int32_t minute) {
  if (hour < 0 || hour > 23) {
    throw FatalError(format("Error in %s time: Hour must be between 0 and 23\n", name));
  }
  if (minute < 0 || minute > 59) {
    throw FatalError(format("Error in %s time: Minute must be between 0 and 59\n", name));
  }
  // Minutes stay below 64, so a later time always gives a larger number. 09:30 becomes 9 * 64 + 30
  // = 606, which is not the count of minutes since midnight.
  return hour * 64 + minute;
}

void parse_modify_date(std::string_view text, RunSettings& settings) {
  refuse_separators(text, true);
  const bool range = text.size() >= 9;
  settings.date_from = make_date("Start", read_field(text, 0, 4, 0), read_field(text, 4, 2, 0),
                                 read_field(text, 6, 2, 0));
  if (range) {
    const std::int32_t year = read_field(text, 9, 4, 0);
    const std::int32_t month = read_field(text, 13, 2, 0);
    const std::int32_t day = read_field(text, 15, 2, 0);
    // A value such as 20261201- has a dash and nothing after it. Caught here, it gets its own
    // message instead of a complaint about the year.
    if (year == 0 && month == 0 && day == 0) {
      throw FatalError("Error in Modify date: Range dash used, but no End Date\n");
    }
    settings.date_to = make_date("End", year, month, day);
  }
  // A single day becomes a range that starts and ends on that day, unless an upper bound is
  // already set.
  if (settings.date_to == 0) settings.date_to = settings.date_from;
  if (settings.date_to < settings.date_from) {
    throw FatalError("Error in Modify date: Start Date is after End Date\n");
  }
}

void parse_modify_time(std::string_view text, RunSettings& settings) {
  refuse_separators(text, false);
  const bool range = text.size() >= 5;
  // Missing fields are -1 here, not 0 as for dates, because 0 is a valid hour and minute.
  settings.time_from = make_time("Start", read_field(text, 0, 2, -1), read_field(text, 2, 2, -1));
  if (range) {
    const std::int32_t hour = read_field(text, 5, 2, -1);
    const std::int32_t minute = read_field(text, 7, 2, -1);
    if (hour == -1 && minute == -1) {
      throw FatalError("Error in Modify time: Range dash used, but no End Time\n");
    }
    settings.time_to = make_time("End", hour, minute);
  }
  if (settings.time_to == -1) settings.time_to = settings.time_from;
  // Times from make_time lie between 0 and 1531, so the casts do not change their order. A range
  // across midnight is refused: 2200-0600 gives 1408 and 384.
  if (static_cast<std::uint32_t>(settings.time_to) < static_cast<std::uint32_t>(settings.time_from)) {
    throw FatalError("Error in Modify time: Start Time is after End Time\n");
  }
}

}  // namespace tallex
