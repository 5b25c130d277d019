#include "run/switches.h"

#include <climits>
#include <string>

#include "core/fatal.h"
#include "run/date_filter.h"
#include "run/help.h"
#include "run/number_text.h"
#include "text/columns.h"
#include "text/format.h"

namespace tallex {

namespace {

// Longest /F and /W values, and the longest report name.
constexpr std::size_t kValueLimit = 131;
constexpr std::size_t kNameLimit = 2000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

FatalError value_too_long(char letter, std::size_t limit) {
  return FatalError(format("\nValue of /%c is longer than %zu characters\n\a", letter, limit));
}

}  // namespace

void SwitchParser::parse_argument(std::string_view argument, std::string_view typed) {
  // An option in the Linux manner that is none of ours: an unknown switch.
  if (!argument.empty() && argument.front() == '-') throw FatalError(usage_text(printable(typed)));
  if (argument.empty() || argument.front() != '/') {
    parse_drive(argument);
    return;
  }
  std::size_t slash = 0;
  while (slash != std::string_view::npos) {
    parse_switch(argument, typed, slash);
    // Whatever stands between a switch and the next "/" is ignored.
    slash = argument.find('/', slash + 2);
  }
}

void SwitchParser::parse_drive(std::string_view argument) {
  // A drive is a letter with or without its colon: a path or a file name
  // that the shell expanded is no drive.
  if (argument.size() > 2) {
    throw FatalError(format("\nInvalid drive letter-> %s\n\a", printable(argument).c_str()));
  }
  const char letter = argument.empty() ? '\0' : argument.front();
  if (letter == settings_.drive + 64) return;
  platform_.set_drive(static_cast<unsigned char>(letter) - 64);
  const int drive = platform_.current_drive();
  if (drive == settings_.drive) {
    const std::string shown = letter == '\0' ? std::string() : printable(std::string(1, letter));
    throw FatalError(format("\nInvalid drive letter-> %s:\n\a", shown.c_str()));
  }
  settings_.drive = drive;
}

void SwitchParser::parse_switch(std::string_view argument, std::string_view typed, std::size_t slash) {
  const std::size_t letter_at = slash + 1;
  const char letter = letter_at < argument.size() ? argument[letter_at] : '\0';
  const char next = letter_at + 1 < argument.size() ? argument[letter_at + 1] : '\0';
  // The value of /F, /O and /W: up to the next "/" or the end.
  std::string_view value;
  if (letter_at < argument.size()) {
    value = argument.substr(letter_at + 1);
    value = value.substr(0, value.find('/'));
  }
  const auto unknown = [&] { return FatalError(usage_text(printable(argument.substr(slash)))); };

  switch (letter) {
    case '?':
      throw FatalError(switch_help_text(next));
    case 'B':
      settings_.block_accounting = true;
      break;
    case 'F':
      if (value.size() > kValueLimit) throw value_too_long('F', kValueLimit);
      specs_.add_file_spec(value);
      break;
    case 'M':
      // The date and time values run to the end of the whole argument.
      if (next == 'D') {
        parse_modify_date(argument.substr(letter_at + 2), settings_);
      } else if (next == 'T') {
        parse_modify_time(argument.substr(letter_at + 2), settings_);
      } else {
        throw unknown();
      }
      break;
    case 'O':
      if (value.size() > kNameLimit) throw value_too_long('O', kNameLimit);
      // A slash ends the value: "/O/tmp/x" would name nothing and survey
      // the whole disk.
      if (value.empty()) {
        throw FatalError(
            "\nValue of /O is empty: name the report with backslashes, as in /OC:\\TMP\\REPORT.TXT\n\a");
      }
      // The same characters as typed: the name keeps its case.
      settings_.report_name =
          typed.substr(static_cast<std::size_t>(value.data() - argument.data()), value.size());
      break;
    case 'R':
      settings_.start_at_root = true;
      break;
    case 'S':
      if (next != 'D' && next != 'E' && next != 'F' && next != 'N' && next != 'S') throw unknown();
      settings_.sort_key = static_cast<SortKey>(next);
      break;
    case 'T':
      if (next != 'S') {
        settings_.totals_only = true;
        break;
      }
      settings_.subtotal_levels = kAllLevels;
      if (letter_at + 2 < argument.size() && is_digit(argument[letter_at + 2])) {
        bool overflow = false;
        const std::int32_t levels = read_number(argument.substr(letter_at + 2), overflow);
        if (overflow) throw FatalError(format("\nSub-total level must be at most %d\n\a", INT_MAX));
        settings_.subtotal_levels = levels == 0 ? kAllLevels : levels;
      }
      break;
    case 'V':
      settings_.show_empty = true;
      break;
    case 'W': {
      if (value.size() > kValueLimit) throw value_too_long('W', kValueLimit);
      bool overflow = false;
      settings_.page_width = read_number(value, overflow);
      if (settings_.page_width < 80 || settings_.page_width > 2048) {
        throw FatalError("\nPage width must be between 80 and 2048 characters wide\n\a");
      }
      break;
    }
    default:
      throw unknown();
  }
}

}  // namespace tallex
