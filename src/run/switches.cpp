#include "run/switches.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "platform/dos_path.h"
#include "run/date_filter.h"
#include "run/help.h"
#include "run/number_text.h"
#include "text/ascii.h"
#include "text/columns.h"
#include "text/format.h"
#include "tree/exclusions.h"

namespace tallex {

namespace {

// Longest /F and /W values, and the longest report name.
constexpr std::size_t kValueLimit = 131;
constexpr std::size_t kNameLimit = 2000;
// Longest /X pattern, and line of a file of them.
constexpr std::size_t kPatternLimit = 1024;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// For a file name where a pattern was meant: the shell expanded it.
constexpr const char* kQuoteHint = "To give a pattern, quote it for the shell, as in '/F*.TXT'\n";

FatalError value_too_long(char letter, std::size_t limit) {
  return FatalError(format("\nValue of /%c is longer than %zu characters\n\a", letter, limit));
}

// A switch that is none of ours; the argument may still have been meant as
// a path.
struct UnknownSwitch {
  std::string shown;
};

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// `text` as a word to type into a shell: quoted when the shell would
// change it.
std::string shell_word(std::string_view text) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) ||
           std::string_view("/._:,+=@%-").find(c) != std::string_view::npos;
  };
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return std::string(text);
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A name typed the Linux way, as /O and /C take it: backslashes, and the
// root as drive C:.
std::string dos_name(std::string_view linux_name) {
  std::string name = linux_name.empty() || linux_name.front() != '/' ? "" : "C:";
  for (const char c : linux_name) name += c == '/' ? '\\' : c;
  return name;
}

// A value given as the next argument: "/TS 2" meant "/TS2".
FatalError value_after_space(std::string_view switch_name, const char* what, std::string_view value) {
  const std::string joined = shell_word(std::string(switch_name) + std::string(value));
  return FatalError(format("\n%s takes its %s without a space: %s\n\a", std::string(switch_name).c_str(),
                           what, printable(joined).c_str()));
}

}  // namespace

void SwitchParser::add_exclusion(std::string_view pattern, const std::string& where) {
  if (const std::string problem = exclusion_problem(pattern); !problem.empty()) {
    throw FatalError(
        format("\nThe pattern of /X%s is no directory pattern: %s\n\a", where.c_str(), problem.c_str()));
  }
  std::vector<std::string>& exclusions = settings_.exclusions;
  if (std::find(exclusions.begin(), exclusions.end(), pattern) == exclusions.end())
    exclusions.emplace_back(pattern);
}

void SwitchParser::read_exclusions(std::string_view name) {
  const std::string shown = printable(name);
  const std::unique_ptr<InputFile> file = platform_.open_input(name);
  if (!file) {
    throw FatalError(format("\nCannot read the patterns of /X from %s: %s\n\a", shown.c_str(),
                            platform_.last_error().c_str()));
  }
  std::string line;
  std::size_t number = 1;
  // One pattern a line; a blank line and one that begins with "#" hold none.
  const auto take = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kPatternLimit) {
      throw FatalError(format("\nLine %zu of the /X patterns in %s is longer than %zu bytes\n\a", number,
                              shown.c_str(), kPatternLimit));
    }
    const bool blank = line.find_first_not_of(" \t") == std::string::npos;
    if (!blank && line.front() != '#') {
      // Typed as a switch is, upper-cased; a slash, which no name holds,
      // parts names as a backslash does.
      for (char& c : line) c = c == '/' ? '\\' : ascii_upper(c);
      add_exclusion(line, format(" in %s, line %zu,", shown.c_str(), number));
    }
    line.clear();
    ++number;
  };
  char buffer[4096];
  for (;;) {
    const std::ptrdiff_t got = file->read(buffer, sizeof buffer);
    if (got < 0) {
      throw FatalError(
          format("\nCannot read the patterns of /X from %s: %s\n\a", shown.c_str(), file->failure().c_str()));
    }
    if (got == 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
      if (buffer[i] == '\n') {
        take();
      } else if (line.size() <= kPatternLimit + 1) {
        line.push_back(buffer[i]);
      }
    }
  }
  if (!line.empty()) take();
}

void SwitchParser::parse_arguments(const std::vector<std::string>& typed) {
  for (std::size_t at = 0; at < typed.size(); ++at) {
    std::string argument = typed[at];
    for (char& c : argument) c = ascii_upper(c);
    parse_argument(argument, typed[at], at + 1 < typed.size() ? std::string_view(typed[at + 1]) : "");
  }
  // The page is a report of its own, in place of the text, the data or
  // the totals.
  if (settings_.html && (settings_.json || settings_.totals_only || settings_.subtotal_levels != 0)) {
    throw FatalError(format("\n/H and /%s cannot go together: the page is a report of its own\n\a",
                            settings_.json                   ? "J"
                            : settings_.subtotal_levels != 0 ? "TS"
                                                             : "T"));
  }
}

bool SwitchParser::take_directory(const NativePath& native, std::string_view typed) {
  switch (native.kind) {
    case NativePath::Kind::kDirectory:
      if (!settings_.start_dir.empty()) {
        throw FatalError(format("\nOnly one directory can be surveyed at a time: %s or %s\n\a",
                                printable(settings_.start_dir_typed).c_str(), printable(typed).c_str()));
      }
      settings_.start_dir = native.path;
      settings_.start_dir_typed = typed;
      return true;
    case NativePath::Kind::kUnnamable:
      throw FatalError(format("\nThe directory %s cannot be named: a name in its path holds a backslash\n\a",
                              printable(typed).c_str()));
    case NativePath::Kind::kFile:
      throw FatalError(
          format("\nNot a drive or a directory: %s\n%s\a", printable(typed).c_str(), kQuoteHint));
    case NativePath::Kind::kNothing:
      break;
  }
  return false;
}

void SwitchParser::parse_argument(std::string_view argument, std::string_view typed,
                                  std::string_view next_typed) {
  // An option in the Linux manner that is none of ours: an unknown switch.
  if (!argument.empty() && argument.front() == '-') throw FatalError(usage_text(printable(typed)));
  // A letter, with or without its colon, is a drive, whatever else it may
  // name; so is any other character and a colon.
  const bool letter = !argument.empty() && argument.front() >= 'A' && argument.front() <= 'Z';
  if (argument.empty() || (argument.size() == 1 && letter) || (argument.size() == 2 && argument[1] == ':')) {
    parse_drive(argument, typed);
    return;
  }
  // C:\..., as the report names a directory: the same directory as its
  // Linux path, on the one drive that has them.
  // A platform whose drives are real names it as it stands.
  if (argument.size() >= 3 && argument.substr(0, 3) == "C:\\") {
    if (take_directory(platform_.look_up_native(typed), typed)) return;
    if (take_directory(platform_.look_up_native(with_slashes(typed.substr(2))), typed)) return;
    throw FatalError(format("\nNo such drive or directory: %s\n\a", printable(typed).c_str()));
  }
  if (take_directory(platform_.look_up_native(typed), typed)) return;
  // Any other single character is no drive either, as the drive letter
  // tells.
  if (argument.size() == 1 && argument.front() != '/') {
    parse_drive(argument, typed);
    return;
  }
  if (argument.front() != '/') {
    const bool pattern = argument.find_first_of("*?") != std::string_view::npos;
    throw FatalError(format("\nNo such drive or directory: %s\n%s\a", printable(typed).c_str(),
                            pattern ? kQuoteHint : ""));
  }
  // No switch at its start, and a slash after a word: a path that names
  // nothing, as /usr/shre. /B/R/V is switches all the same, and so is a
  // first switch with a number (/TS2/B, /MD20261201/V).
  const std::size_t second_slash = argument.find('/', 1);
  const bool path = second_slash != std::string_view::npos && second_slash >= 3 && argument[1] != '?' &&
                    !is_digit(argument[2]) && !is_digit(argument[3]);
  const auto no_such_path = [&] {
    return FatalError(format("\nNo such drive or directory: %s\n\a", printable(typed).c_str()));
  };
  for (std::size_t slash = 0; slash < argument.size();) {
    try {
      const std::size_t end = parse_switch(argument, typed, slash, next_typed);
      // Whatever follows a switch is the next switch, or nothing.
      if (end < argument.size() && argument[end] != '/')
        throw UnknownSwitch{printable(argument.substr(slash))};
      slash = end;
    } catch (const UnknownSwitch& unknown) {
      if (slash == 0 && path) throw no_such_path();
      throw FatalError(usage_text(unknown.shown));
    } catch (const FatalError&) {
      if (slash == 0 && path) throw no_such_path();
      throw;
    }
  }
}

void SwitchParser::parse_drive(std::string_view argument, std::string_view typed) {
  const char letter = argument.empty() ? '\0' : argument.front();
  if (letter == settings_.drive + 64) return;
  platform_.set_drive(static_cast<unsigned char>(letter) - 64);
  const int drive = platform_.current_drive();
  if (drive == settings_.drive) {
    const std::string shown = letter == '\0' ? std::string() : printable(std::string(1, letter));
    // A directory of that name was meant, most likely.
    std::string hint;
    if (!typed.empty() && platform_.look_up_native(typed).kind == NativePath::Kind::kDirectory) {
      hint = format("to survey the directory %s, write %s\n", printable(typed).c_str(),
                    printable(shell_word("./" + std::string(typed))).c_str());
    }
    throw FatalError(format("\nInvalid drive letter-> %s:\n%s\a", shown.c_str(), hint.c_str()));
  }
  settings_.drive = drive;
}

std::size_t SwitchParser::parse_switch(std::string_view argument, std::string_view typed, std::size_t slash,
                                       std::string_view next_typed) {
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
  const auto unknown = [&] { return UnknownSwitch{printable(argument.substr(slash))}; };
  // A switch that ends its argument bare, with a word after it: a value
  // given after a space, most likely.
  const bool bare = after_value == argument.size() && value.empty() && !next_typed.empty();
  const bool next_is_switch = !next_typed.empty() && next_typed.front() == '/';
  // A Linux path as the next word, where /O or /C wants its name.
  const bool next_is_path = next_is_switch && next_typed.find('/', 1) != std::string_view::npos;

  switch (letter) {
    case '?':
      throw FatalError(switch_help_text(next));
    case 'B':
      settings_.block_accounting = true;
      return letter_at + 1;
    case 'F':
      // A pattern is what /F is for.
      if (bare && !next_is_switch) throw value_after_space("/F", "pattern", next_typed);
      if (value.empty()) throw unknown();
      if (value.size() > kValueLimit) throw value_too_long('F', kValueLimit);
      specs_.add_file_spec(value);
      return after_value;
    case 'M':
      // The date and time values run to the end of the whole argument; the
      // next switch starts at the next "/" after the letter all the same.
      if ((next == 'D' || next == 'T') && letter_at + 2 == argument.size() && !next_typed.empty() &&
          is_digit(next_typed.front())) {
        throw value_after_space(next == 'D' ? "/MD" : "/MT", next == 'D' ? "dates" : "times", next_typed);
      }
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
      if (bare && (!next_is_switch || next_is_path))
        throw value_after_space("/O", "name", dos_name(next_typed));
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
    case 'H':
      settings_.html = true;
      return letter_at + 1;
    case 'C':
      if (value.size() > kNameLimit) throw value_too_long('C', kNameLimit);
      if (bare && (!next_is_switch || next_is_path))
        throw value_after_space("/C", "name", dos_name(next_typed));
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
      if (letter_at + 1 == argument.size() && next_typed.size() == 1 &&
          std::string_view("DEFNS").find(ascii_upper(next_typed.front())) != std::string_view::npos) {
        throw value_after_space("/S", "order", next_typed);
      }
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
      } else if (end == argument.size() && all_digits(next_typed) &&
                 platform_.look_up_native(next_typed).kind != NativePath::Kind::kDirectory) {
        throw value_after_space("/TS", "depth", next_typed);
      }
      return end;
    }
    case 'V':
      settings_.show_empty = true;
      return letter_at + 1;
    case 'W': {
      if (value.size() > kValueLimit) throw value_too_long('W', kValueLimit);
      if (bare && all_digits(next_typed)) throw value_after_space("/W", "width", next_typed);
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
    case 'X':
      if (bare && !next_is_switch) throw value_after_space("/X", "pattern", next_typed);
      if (value == "@" && after_value == argument.size() && !next_typed.empty() &&
          (!next_is_switch || next_is_path))
        throw value_after_space("/X@", "name", dos_name(next_typed));
      if (value.empty()) {
        throw FatalError(
            "\nValue of /X is empty: name the directories to leave out, as in /XNODE_MODULES\n\a");
      }
      if (value.size() > kPatternLimit) throw value_too_long('X', kPatternLimit);
      if (value.front() == '@') {
        // A file of patterns, named as a report is, in the case typed.
        const std::string_view name =
            typed.substr(static_cast<std::size_t>(value.data() - argument.data()) + 1, value.size() - 1);
        if (name.empty()) {
          throw FatalError(
              "\nValue of /X@ is empty: name the file of patterns with backslashes, as in "
              "/X@C:\\TMP\\SKIP.TXT\n\a");
        }
        read_exclusions(name);
      } else {
        add_exclusion(value, "");
      }
      return after_value;
    default:
      throw unknown();
  }
}

}  // namespace tallex
