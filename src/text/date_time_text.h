// Dates and times of files, and the run's elapsed time, as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallex {

/// "yy.mm.dd" of an FDATE, the year in two digits (26.12.21 for
/// 2026-12-21), so that every date takes eight characters; "--.--.--" for 0.
std::string fdate_text(std::uint32_t date);

/// "hh:mm:ss" of an FTIME; "--:--:--" for 0.
std::string ftime_text(std::uint32_t time);

/// Appends fdate_text and ftime_text to `out` without formatting passes.
void append_fdate(std::string& out, std::uint32_t date);
void append_ftime(std::string& out, std::uint32_t time);
/// The same eight characters written at `at`.
void put_fdate(char* at, std::uint32_t date);
void put_ftime(char* at, std::uint32_t time);

/// "h:mm:ss" of a number of seconds, cut to whole seconds.
std::string elapsed_text(double seconds);

/// The moment `seconds` since 1970 (UTC) and `nanoseconds`, in ISO 8601 in
/// the local time `utc_offset` seconds from UTC: 2026-12-21T10:30:00+01:00,
/// with nine digits of the second's fraction when it has one. The year has
/// four digits from 0000 to 9999, and a sign and as many as it needs beyond
/// them (+10000-01-01, -0001-12-31): every moment of 64-bit seconds, none
/// clamped.
void append_iso_time(std::string& out, std::int64_t seconds, std::uint32_t nanoseconds,
                     std::int32_t utc_offset);

/// The moment that an ISO 8601 text as append_iso_time writes it stands
/// for (a fraction of 1 to 9 digits, an offset or Z); false when it is not
/// one, or not a real date, or past what 64-bit seconds hold.
bool parse_iso_time(std::string_view text, std::int64_t& seconds, std::uint32_t& nanoseconds,
                    std::int32_t& utc_offset);

/// "yyyy-mm-dd" of a packed date of 32 bits (FDATE widened), and "hh:mm" of
/// hours times 64 plus minutes.
std::string iso_date_of_packed(std::uint32_t date);
std::string iso_minute_of_packed(std::int32_t minute);

/// The packed date and minute of the texts above; false when `text` is not
/// one as they write it.
bool parse_packed_date(std::string_view text, std::uint32_t& date);
bool parse_packed_minute(std::string_view text, std::int32_t& minute);

}  // namespace tallex
