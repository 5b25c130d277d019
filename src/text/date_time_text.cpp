#include "text/date_time_text.h"

#include "text/format.h"

namespace tallex {

namespace {

// Three fields of two digits each (values below 100), joined by `mark`.
void append_fields(std::string& out, std::uint32_t a, std::uint32_t b, std::uint32_t c, char mark) {
  const char text[8] = {static_cast<char>('0' + a / 10 % 10), static_cast<char>('0' + a % 10), mark,
                        static_cast<char>('0' + b / 10 % 10), static_cast<char>('0' + b % 10), mark,
                        static_cast<char>('0' + c / 10 % 10), static_cast<char>('0' + c % 10)};
  out.append(text, sizeof text);
}

}  // namespace

void append_fdate(std::string& out, std::uint32_t date) {
  if (date == 0) {
    out.append("--.--.--");
    return;
  }
  append_fields(out, ((date >> 9) + 80) % 100, (date >> 5) & 15u, date & 31u, '.');
}

void append_ftime(std::string& out, std::uint32_t time) {
  if (time == 0) {
    out.append("--:--:--");
    return;
  }
  append_fields(out, (time >> 11) & 31u, (time >> 5) & 63u, (time & 31u) * 2, ':');
}

std::string fdate_text(std::uint32_t date) {
  std::string text;
  append_fdate(text, date);
  return text;
}

std::string ftime_text(std::uint32_t time) {
  std::string text;
  append_ftime(text, time);
  return text;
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
