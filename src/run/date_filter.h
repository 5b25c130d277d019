// The values of /MD (a day or a range of days) and /MT (a minute of the
// day or a range of minutes). Each function throws FatalError with its
// message when the value is malformed or out of range.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/run_state.h"

namespace tallex {

/// Reads "yyyymmdd[-yyyymmdd]" by position into `date_from` and `date_to`.
/// A single day keeps an upper bound set by an earlier /MD.
void parse_modify_date(std::string_view text, RunSettings& settings);

/// Reads "hhmm[-hhmm]" by position into `time_from` and `time_to`.
void parse_modify_time(std::string_view text, RunSettings& settings);

/// (year - 1980) * 512 + month * 32 + day; `name` ("Start" or "End") names
/// the bound in the message.
std::uint32_t make_date(const char* name, std::int32_t year, std::int32_t month, std::int32_t day);

/// Days of `month` (1 to 12) in `year`.
std::int32_t days_in_month(std::int32_t year, std::int32_t month);

/// hour * 64 + minute.
std::int32_t make_time(const char* name, std::int32_t hour, std::int32_t minute);

}  // namespace tallex
