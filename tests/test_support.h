// Shared texts and helpers for whole runs on the fake platform.
#pragma once

#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "run/driver.h"
#include "text/columns.h"
#include "text/format.h"

namespace tallex::testing {

inline const std::string kBanner = "\nTALLEX  (Linux version 1.84)    TALLEX project team\n";

/// The report header through the date line.
inline std::string report_title(const std::string& time = "10:30:00") {
  return "TALLEX  (Linux version 1.84)\n"
         "        TALLEX project team\n"
         "        Directory tree survey and report\n"
         "        Made for Linux and Windows in C++20\n"
         "        Free to use, copy and change\n"
         "        \n"
         "        Questions and reports: see README.md\n"
         "\n\n"
         "Report Generated on 26.12.21 at " +
         time + "\n";
}

/// The walk's progress line for a directory found.
inline std::string walk_line(int number, const std::string& path, char spinner = '|') {
  return format("%c%4d - ", spinner, number) + fit(path, 69) + "\r";
}

/// The directory pass's progress line.
inline std::string pass_line(int countdown, const std::string& path) {
  return format("%4d (%4d) ", 0, countdown) + fit(path, 50) + "\r";
}

inline std::string padded78(const std::string& text) { return format("%-78s\n", text.c_str()); }

inline int run(FakePlatform& fake, std::vector<std::string> arguments = {}) {
  return run_tallex(fake, std::move(arguments));
}

/// FDATE and FTIME words.
constexpr std::uint16_t fdate(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr std::uint16_t ftime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

}  // namespace tallex::testing
