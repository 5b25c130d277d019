// Days and dates of the proleptic Gregorian calendar, by arithmetic alone.
#pragma once

#include <cstdint>

namespace tallex {

/// The day `days` after 1970-01-01 as year, month (1-12) and day (1-31);
/// every day of 64-bit seconds has its year here, 0 and below included.
constexpr void civil_from_days(std::int64_t days, std::int64_t& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const unsigned day_of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
}

/// The number of days from 1970-01-01 to year, month (1-12) and day; the
/// year within a trillion either way of 0.
constexpr std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto of_era = static_cast<unsigned>(y - era * 400);
  const auto shifted_month = static_cast<unsigned>(month > 2 ? month - 3 : month + 9);
  const unsigned day_of_year = (153 * shifted_month + 2) / 5 + static_cast<unsigned>(day) - 1;
  const unsigned day_of_era = of_era * 365 + of_era / 4 - of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

/// The fields of a packed date (an FDATE, or one widened to 32 bits as the
/// date filter keeps its bounds) and of an FTIME.
struct DateFields {
  std::uint32_t year;
  std::uint32_t month;
  std::uint32_t day;
};
struct TimeFields {
  std::uint32_t hour;
  std::uint32_t minute;
  std::uint32_t second;
};
/// The packed date of a year from 1980 on, month and day.
constexpr std::uint32_t pack_date(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
  return ((year - 1980) << 9) | (month << 5) | day;
}
constexpr DateFields unpack_date(std::uint32_t date) { return {(date >> 9) + 1980, (date >> 5) & 15u, date & 31u}; }
constexpr TimeFields unpack_time(std::uint32_t time) {
  return {(time >> 11) & 31u, (time >> 5) & 63u, (time & 31u) * 2};
}

/// FDATE and FTIME of a field-by-field local time; both 0 outside the
/// years 1980 to 2107, which an FDATE cannot hold.
constexpr void pack_date_time(std::int64_t year, int month, int day, int hour, int minute, int second,
                              std::uint16_t& date, std::uint16_t& time) {
  date = 0;
  time = 0;
  if (year < 1980 || year > 2107) return;
  date = static_cast<std::uint16_t>(
      pack_date(static_cast<std::uint32_t>(year), static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)));
  time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

/// FDATE and FTIME of `local`, a local time as seconds since 1970.
constexpr void pack_local_seconds(std::int64_t local, std::uint16_t& date, std::uint16_t& time) {
  const std::int64_t days = (local >= 0 ? local : local - 86399) / 86400;
  const auto in_day = static_cast<int>(local - days * 86400);
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  civil_from_days(days, year, month, day);
  pack_date_time(year, month, day, in_day / 3600, in_day / 60 % 60, in_day % 60, date, time);
}

}  // namespace tallex
