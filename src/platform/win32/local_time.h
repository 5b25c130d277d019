// The system's file times (100 ns since 1601, UTC) as the program shows
// them: seconds since 1970, and the local date and time at the file's own
// date, summer time included, from the system's time-zone rules.
#pragma once

#include <windows.h>

#include <cstdint>
#include <unordered_map>

namespace tallex {

struct FileMoment {
  std::int64_t seconds = 0;  ///< since 1970, UTC
  std::uint32_t nanoseconds = 0;
  std::int32_t utc_offset = 0;  ///< of local time then
  std::uint16_t date = 0;       ///< FDATE, 0 outside 1980 to 2107
  std::uint16_t time = 0;       ///< FTIME
};

class LocalTime {
 public:
  /// `when` as the report shows it; all 0 for a time of 0 (none).
  FileMoment moment_of(const FILETIME& when);
  /// The local time's offset from UTC at `seconds` since 1970.
  std::int32_t offset_at(std::int64_t seconds);

 private:
  // The offsets of the hours met, since a change of summer time falls on
  // a whole hour of UTC in every zone that has one; a few thousand at most.
  std::unordered_map<std::int64_t, std::int32_t> offsets_;
};

}  // namespace tallex
