#include "text/date_time_text.h"

#include "text/format.h"

namespace tallex {

std::string fdate_text(std::uint32_t date) {
  if (date == 0) return "--.--.--";
  return format("%02u.%02u.%02u", (date >> 9) + 80, (date >> 5) & 15u, date & 31u);
}

std::string ftime_text(std::uint32_t time) {
  if (time == 0) return "--:--:--";
  return format("%02u:%02u:%02u", (time >> 11) & 31u, (time >> 5) & 63u, (time & 31u) * 2);
}

std::string elapsed_text(double seconds) {
  // A clock set back during the run gives no negative time; a value past
  // the 32-bit range would not convert.
  if (!(seconds > 0)) seconds = 0;
  if (seconds > 2147483647.0) seconds = 2147483647.0;
  const auto whole = static_cast<std::int32_t>(seconds);
  return format("%d:%02d:%02d", whole / 3600, (whole % 3600) / 60, whole % 60);
}

}  // namespace tallex
