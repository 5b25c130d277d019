#include "run/switches.h"

#include <algorithm>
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

// For a file name where a pattern was meant: the shell expanded it.
constexpr const char* kQuoteHint = "To give a pattern, quote it for the shell, as in '/F*.TXT'\n";

FatalError value_too_long(char letter, std::size_t limit) {
  return FatalError(format("\nValue of /%c is longer than %zu characters\n\a", letter, limit));
}

}  // namespace

void SwitchParser::parse_argument(std::string_view argument, std::string_view typed) {
  // An option in the Linux manner that is none of ours: an unknown switch.
  if (!argument.empty() && argument.front() == '-') throw FatalError(usage_text(printable(typed)));
  // A letter, with or without its colon, is a drive, whatever else it may
  // name; so is any other character and a colon.
  const bool letter = !argument.empty() && argument.front() >= 'A' && argument.front() <= 'Z';
  if (argument.empty() || (argument.size() == 1 && letter) || (argument.size() == 2 && argument[1] == ':')) {
    parse_drive(argument);
    return;
  }
  const NativePath native = platform_.look_up_native(typed);
  switch (native.kind) {
    case NativePath::Kind::kDirectory:
      if (!settings_.start_dir.empty()) {
        throw FatalError(format("\nOnly one directory can be surveyed at a time: %s or %s\n\a",
                                printable(settings_.start_dir_typed).c_str(), printable(typed).c_str()));
      }
      settings_.start_dir = native.path;
      settings_.start_dir_typed = typed;
      return;
    case NativePath::Kind::kUnnamable:
      throw FatalError(format("\nThe directory %s cannot be named: a name in its path holds a backslash\n\a",
                              printable(typed).c_str()));
    case NativePath::Kind::kFile:
      throw FatalError(
          format("\nNot a drive or a directory: %s\n%s\a", printable(typed).c_str(), kQuoteHint));
    case NativePath::Kind::kNothing:
      break;
  }
  // Any other single character is no drive either, as the drive letter
  // tells.
  if (argument.size() == 1 && argument.front() != '/') {
    parse_drive(argument);
    return;
  }
  if (argument.front() != '/') {
    const bool pattern = argument.find_first_of("*?") != std::string_view::npos;
    throw FatalError(format("\nNo such drive or directory: %s\n%s\a", printable(typed).c_str(),
                            pattern ? kQuoteHint : ""));
  }
  for (std::size_t slash = 0; slash < argument.size();) {
    const std::size_t end = parse_switch(argument, typed, slash);
    // Whatever follows a switch is the next switch, or nothing.
    if (end < argument.size() && argument[end] != '/')
      throw FatalError(usage_text(printable(argument.substr(slash))));
    slash = end;
  }
}

void SwitchParser::parse_drive(std::string_view argument) {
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

std::size_t SwitchParser::parse_switch(std::string_view argument, std::string_view typed, std::size_t slash) {
  const std::size_t letter_at = slash + 1;
  const char letter = letter_at < argument.size() ? argument[letter_at] : '\0';
  const char next = letter_at + 1 < argument.size() ? argument[letter_at + 1] : '\0';
  // The value of /F, /O and /W: up to the next "/" or the end.
  std::string_view value;
  if (letter_at < argument.size()) {
    value = argument.substr(letter_at + 1);
    value = value.substr(0, value.find('/'));
  }
  const std::size_t after_value = letter_at + 1 + value.size();
  const auto unknown = [&] { return FatalError(usage_text(printable(argument.substr(slash)))); };

  switch (letter) {
    case '?':
      throw FatalError(switch_help_text(next));
    case 'B':
      settings_.block_accounting = true;
      return letter_at + 1;
    case 'F':
      // A pattern is what /F is for.
      if (value.empty()) throw unknown();
      if (value.size() > kValueLimit) throw value_too_long('F', kValueLimit);
      specs_.add_file_spec(value);
      return after_value;
    case 'M':
      // The date and time values run to the end of the whole argument; the
      // next switch starts at the next "/" after the letter all the same.
      if (next == 'D') {
        parse_modify_date(argument.substr(letter_at + 2), settings_);
      } else if (next == 'T') {
        parse_modify_time(argument.substr(letter_at + 2), settings_);
      } else {
        throw unknown();
      }
      return std::min(argument.find('/', letter_at + 2), argument.size());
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
      return after_value;
    case 'J':
      settings_.json = true;
      return letter_at + 1;
    case 'C':
      if (value.size() > kNameLimit) throw value_too_long('C', kNameLimit);
      if (value.empty()) {
        throw FatalError(
            "\nValue of /C is empty: name the earlier survey with backslashes, as in "
            "/CC:\\TMP\\OLD.JSONL\n\a");
      }
      settings_.compare_with =
          typed.substr(static_cast<std::size_t>(value.data() - argument.data()), value.size());
      return after_value;
    case 'R':
      settings_.start_at_root = true;
      return letter_at + 1;
    case 'S':
      if (next != 'D' && next != 'E' && next != 'F' && next != 'N' && next != 'S') throw unknown();
      settings_.sort_key = static_cast<SortKey>(next);
      return letter_at + 2;
    case 'T': {
      if (next != 'S') {
        settings_.totals_only = true;
        return letter_at + 1;
      }
      settings_.subtotal_levels = kAllLevels;
      std::size_t end = letter_at + 2;
      if (end < argument.size() && is_digit(argument[end])) {
        bool overflow = false;
        const std::int32_t levels = read_number(argument.substr(end), overflow);
        if (overflow) throw FatalError(format("\nSub-total level must be at most %d\n\a", INT_MAX));
        settings_.subtotal_levels = levels == 0 ? kAllLevels : levels;
        while (end < argument.size() && is_digit(argument[end])) ++end;
      }
      return end;
    }
    case 'V':
      settings_.show_empty = true;
      return letter_at + 1;
    case 'W': {
      if (value.size() > kValueLimit) throw value_too_long('W', kValueLimit);
      bool overflow = false;
      std::size_t digits_end = 0;
      settings_.page_width = read_number(value, overflow, &digits_end);
      // A number and then more is no width.
      if (digits_end != 0 && digits_end < value.size()) throw unknown();
      if (settings_.page_width < 80 || settings_.page_width > 2048) {
        throw FatalError("\nPage width must be between 80 and 2048 characters wide\n\a");
      }
      return after_value;
    }
    case 'Y':
      settings_.replace_report = true;
      return letter_at + 1;
    default:
      throw unknown();
  }
}

}  // namespace tallex
