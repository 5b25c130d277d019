// The two records every layer reads: what the command line asked for, and
// the whole-run counters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/decimal_text.h"

namespace tallex {

/// `subtotal_levels` for "all levels".
inline constexpr std::int32_t kAllLevels = 32000;

/// How each directory's files are ordered (/S), by the letter of its switch.
enum class SortKey : char {
  kDate = 'D',
  kExtension = 'E',
  kName = 'F',
  kNone = 'N',
  kSize = 'S',
};

struct RunSettings {
  int drive = 0;                      ///< drive number, 1 = A
  bool start_at_root = false;         ///< /R
  SortKey sort_key = SortKey::kName;  ///< /S
  bool totals_only = false;           ///< /T
  bool show_empty = false;            ///< /V
  bool block_accounting = false;      ///< /B
  std::uint32_t block_size = 0;       ///< bytes per block, once /B is known
  std::int32_t subtotal_levels = 0;   ///< /TS; kAllLevels for all
  std::int32_t page_width = 80;       ///< /W, 80 to 2048
  std::string report_name;            ///< /O as typed; the default name when empty
  bool replace_report = false;        ///< /Y: an existing report is replaced without asking
  bool json = false;                  ///< /J: the survey as JSON Lines instead of the text report
  bool html = false;                  ///< /H: the survey as an HTML page instead of the text report
  std::string compare_with;           ///< /C: an earlier survey, as typed; empty when none
  std::string start_dir;              ///< a directory to survey, given as a Linux path: in C:\ notation
  std::string start_dir_typed;        ///< the same, as typed
  /// /X: the directories to leave out, each pattern once, in the order given.
  std::vector<std::string> exclusions;
  std::uint32_t date_from = 0;        ///< packed date; 0 = no lower bound
  std::uint32_t date_to = 0;          ///< packed date; 0 = no upper bound
  std::int32_t time_from = -1;        ///< hours * 64 + minutes; -1 = no bound
  std::int32_t time_to = -1;
};

struct RunTotals {
  /// Directories the summary counts, as the pass meets them: those with a
  /// matching file, or all of them where the output or /V asks.
  std::uint32_t directories = 0;
  std::uint32_t directories_found = 0;  ///< by the walk, below the start directory
  std::uint32_t unreadable = 0;  ///< directories left out because they could not be read
  std::uint32_t files_left_out = 0;  ///< files a listing named that could not be examined then
  std::uint32_t excluded = 0;    ///< directories left out by /X, not counting those below them
  std::uint32_t files = 0;
  DecimalText bytes;
  DecimalText used_bytes;
  std::uint64_t blocks = 0;
  std::uint32_t longest_name = 0;
  std::uint32_t longest_path = 0;  ///< path length + 1
};

/// Whether a file's last write lies in the date and time ranges asked for.
/// Bounds are inclusive and the seconds are ignored.
inline bool within_date_time_range(const RunSettings& settings, std::uint32_t date, std::uint32_t time) {
  const auto minute = static_cast<std::uint32_t>(time >> 5);
  if (settings.date_from != 0 && date < settings.date_from) return false;
  if (settings.date_to != 0 && date > settings.date_to) return false;
  if (settings.time_from != -1 && minute < static_cast<std::uint32_t>(settings.time_from)) return false;
  if (settings.time_to != -1 && minute > static_cast<std::uint32_t>(settings.time_to)) return false;
  return true;
}

}  // namespace tallex
