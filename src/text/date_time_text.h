// Dates and times of files, and the run's elapsed time, as text.
#pragma once

#include <cstdint>
#include <string>

namespace tallex {

/// "yy.mm.dd" of an FDATE, the year in two digits (26.12.21 for
/// 2026-12-21), so that every date takes eight characters; "--.--.--" for 0.
std::string fdate_text(std::uint32_t date);

/// "hh:mm:ss" of an FTIME; "--:--:--" for 0.
std::string ftime_text(std::uint32_t time);

/// Appends fdate_text and ftime_text to `out` without formatting passes.
void append_fdate(std::string& out, std::uint32_t date);
void append_ftime(std::string& out, std::uint32_t time);

/// "h:mm:ss" of a number of seconds, cut to whole seconds.
std::string elapsed_text(double seconds);

}  // namespace tallex
