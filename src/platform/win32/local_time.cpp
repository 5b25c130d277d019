/*
 * Turns file times into Unix seconds and packed local dates. moment_of() gets the offset from
 * offset_at(), which asks the system once for each UTC hour and remembers the answer.
 */
#include "platform/win32/local_time.h"

#include "text/calendar.h"

namespace tallex {

namespace {

// 100 ns units from 1601 to 1970.
constexpr std::int64_t kUnixEpoch = 116444736000000000;
constexpr std::int64_t kUnitsPerSecond = 10000000;
constexpr std::size_t kMostHours = 65536;

std::int64_t units_of(const FILETIME& when) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(when.dwHighDateTime) << 32) |
                                   when.dwLowDateTime);
}

FILETIME file_time_of(std::int64_t units) {
  const auto bits = static_cast<std::uint64_t>(units);
  return {static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
}

}  // namespace

std::int32_t LocalTime::offset_at(std::int64_t seconds) {
  // Rounds down before 1970 too: -1 second belongs to hour -1, where plain division would give 0.
  const std::int64_t hour = seconds >= 0 ? seconds / 3600 : -((-seconds + 3599) / 3600);
  if (const auto known = offsets_.find(hour); known != offsets_.end()) return known->second;
  std::int32_t offset = 0;
  const std::int64_t units = hour * 3600 * kUnitsPerSecond + kUnixEpoch;
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  FILETIME local_time{};
  const FILETIME at = file_time_of(units);
  if (units >= 0 && ::FileTimeToSystemTime(&at, &utc) &&
      ::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) &&
      ::SystemTimeToFileTime(&local, &local_time)) {
    // The local clock time is read back as if it were UTC, so the difference is the offset: two
    // hours ahead gives 7200. If a conversion fails, 0 stays and is remembered as well.
    offset = static_cast<std::int32_t>((units_of(local_time) - units) / kUnitsPerSecond);
  }
  // At the limit the whole cache is emptied; offsets are then simply asked for again.
  if (offsets_.size() >= kMostHours) offsets_.clear();
  offsets_.emplace(hour, offset);
  return offset;
}

FileMoment LocalTime::moment_of(const FILETIME& when) {
  const std::int64_t units = units_of(when);
  if (units == 0) return {};
  FileMoment moment;
  const std::int64_t since = units - kUnixEpoch;
  // Rounding down keeps the nanoseconds from going negative: one unit before 1970 is second -1 and
  // 999999900 ns.
  moment.seconds = since >= 0 ? since / kUnitsPerSecond : -((-since + kUnitsPerSecond - 1) / kUnitsPerSecond);
  moment.nanoseconds = static_cast<std::uint32_t>((since - moment.seconds * kUnitsPerSecond) * 100);
  moment.utc_offset = offset_at(moment.seconds);
  pack_local_seconds(moment.seconds + moment.utc_offset, moment.date, moment.time);
  return moment;
}

}  // namespace tallex
