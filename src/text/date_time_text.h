// Dates and times of files, and the run's elapsed time, as text.
#pragma once

#include <cstdint>
#include <string>

namespace tallex {

/// "yy.mm.dd" of an FDATE, the year less 1900 (so 100.01.01 for 2000);
/// "--.--.--" for 0.
std::string fdate_text(std::uint32_t date);

/// "hh:mm:ss" of an FTIME; "--:--:--" for 0.
std::string ftime_text(std::uint32_t time);

/// "h:mm:ss" of a number of seconds, cut to whole seconds.
std::string elapsed_text(double seconds);

}  // namespace tallex
