// The survey as data: JSON Lines, one object a line, in the report's
// order. The records as the writer takes them and the reader gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/wide_count.h"

namespace tallex {

inline constexpr const char* kSurveyFormat = "tallex-survey";
inline constexpr const char* kChangesFormat = "tallex-changes";
/// The version of both formats this program writes and reads.
inline constexpr std::int64_t kFormatVersion = 1;

/// The first line: what was surveyed, and how.
struct SurveyHeader {
  std::int64_t version = kFormatVersion;
  std::string program;           ///< "tallex 1.84"
  std::int64_t made = 0;         ///< seconds since 1970
  std::int32_t made_offset = 0;  ///< the local time's offset from UTC then
  std::string start_shown;       ///< C:\... as the report shows it
  std::string start_path;        ///< the same as a Linux path; empty when there is none
  std::vector<std::string> patterns;
  std::vector<std::string> exclusions;  ///< /X; none in a survey that names none
  std::uint32_t date_from = 0;  ///< packed dates, 0: no range
  std::uint32_t date_to = 0;
  std::int32_t time_from = -1;  ///< hours * 64 + minutes, -1: no range
  std::int32_t time_to = -1;
  char sort = 'F';
  bool totals_only = false;
  std::int32_t subtotal_levels = 0;
  bool root = false;
  std::int32_t width = 80;
  std::uint32_t block_size = 0;  ///< 0: no block accounting

  bool operator==(const SurveyHeader&) const = default;
};

struct SurveyDirectory {
  std::string path;
  std::int32_t depth = 0;
  std::int64_t modified = 0;  ///< 0 and 0: unknown
  std::uint32_t modified_ns = 0;
  std::int32_t utc_offset = 0;
  std::uint32_t attributes = 0;
  std::uint64_t files = 0;
  WideCount bytes = 0;
  std::uint64_t blocks = 0;
  WideCount block_bytes = 0;
  bool left_out = false;
  /// Its own name holds a backslash, so no path can name it: it is left
  /// out, and holds nothing. Not written: the path and depth tell it.
  bool unnamable = false;
};

struct SurveyFile {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::uint32_t modified_ns = 0;
  std::int32_t utc_offset = 0;
  std::uint32_t attributes = 0;
  std::uint64_t blocks = 0;
};

struct SurveySummary {
  std::uint64_t files = 0;
  std::uint64_t directories = 0;
  std::string bytes = "0";  ///< decimal digits: a total has no bound
  std::int32_t depth = 0;
  std::uint64_t longest_name = 0;
  std::uint64_t longest_path = 0;
  std::uint64_t left_out = 0;
  std::string used_bytes;  ///< with block accounting
  std::uint64_t blocks = 0;
};

}  // namespace tallex
