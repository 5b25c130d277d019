// The two records every subsystem reads: what the command line asked for,
// and the whole-run counters.
#pragma once

#include <cstdint>
#include <string>

#include "text/decimal_text.h"

namespace tallex {

/// `subtotal_levels` for "all levels".
inline constexpr std::int32_t kAllLevels = 32000;

struct RunSettings {
  int drive = 0;                ///< drive number, 1 = A
  bool start_at_root = false;   ///< /R
  char sort_key = 'F';          ///< /S: D, E, F, N or S
  bool totals_only = false;     ///< /T
  bool show_empty = false;      ///< /V
  std::uint32_t block_size = 0; ///< /B sets 1; then the bytes per block
  std::int32_t subtotal_levels = 0;  ///< /TS; kAllLevels for all
  std::int32_t page_width = 80; ///< /W, 80 to 2048
  std::string report_name;      ///< /O; the default name when empty
  std::uint32_t date_from = 0;  ///< packed date; 0 = no lower bound
  std::uint32_t date_to = 0;    ///< packed date; 0 = no upper bound
  std::int32_t time_from = -1;  ///< hours * 64 + minutes; -1 = no bound
  std::int32_t time_to = -1;
};

struct RunTotals {
  std::uint32_t directories = 1;  ///< the start directory counts
  std::uint32_t directories_found = 0;
  std::uint32_t files = 0;
  DecimalText bytes;
  DecimalText used_bytes;
  std::uint32_t blocks = 0;
  std::uint32_t lines = 0;        ///< lines written to the report
  std::uint32_t max_depth = 0;    ///< deepest walk level: deepest depth + 1
  std::uint32_t longest_name = 0;
  std::uint32_t longest_path = 0; ///< path length + 1
};

/// Whether a file's last write lies in the date and time ranges asked for.
/// Bounds are inclusive and the seconds are ignored.
inline bool within_date_time_range(const RunSettings& settings, std::uint32_t date,
                                   std::uint32_t time) {
  const auto minute = static_cast<std::uint32_t>(time >> 5);
  if (settings.date_from != 0 && date < settings.date_from) return false;
  if (settings.date_to != 0 && date > settings.date_to) return false;
  if (settings.time_from != -1 && minute < static_cast<std::uint32_t>(settings.time_from)) return false;
  if (settings.time_to != -1 && minute > static_cast<std::uint32_t>(settings.time_to)) return false;
  return true;
}

}  // namespace tallex
