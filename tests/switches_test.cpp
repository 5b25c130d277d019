// The command line: switches, drive arguments, date and time values, help.
#include "run/switches.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/fatal.h"
#include "run/date_filter.h"
#include "run/help.h"
#include "test_support.h"

namespace tallex {
namespace {

using namespace tallex::testing;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// The outcome of one parse. When error is set, settings and specs still hold what was applied
// before the failure, so a test can look at a half-finished parse.
struct Parsed {
  RunSettings settings;
  FileSpecList specs;
  std::optional<std::string> error;  // the console text of the end
};

// Parses arguments as the driver hands them over: upper-cased, and as typed.
Parsed parse(const std::vector<std::string>& arguments) {
  // No directory or file is added to this fake, so a bare word such as Src or 2 names nothing
  // here. Tests that need a directory to be found build their own tree instead of calling this
  // helper.
  FakePlatform fake;
  Parsed parsed;
  // The current drive goes in before parsing, and a drive argument then replaces it. Drives count
  // from A as 1, so C: gives 3 and D: gives 4.
  parsed.settings.drive = fake.current_drive();
  // The parser writes into the two members of parsed, which is how the results are still at hand
  // once an exception has cut the parse short.
  SwitchParser parser(fake, parsed.settings, parsed.specs);
  try {
    // A parse error arrives as a FatalError. Anything else thrown is not caught here and fails the
    // calling test.
    parser.parse_arguments(arguments);
  } catch (const FatalError& error) {
    parsed.error = error.console_text();
  }
  return parsed;
}

// Builds the start of the message, not all of it: the whole usage page follows on the console, as
// the help test shows for /Q. Compare it as a prefix. The bell comes first here, while the
// messages about values and drives end with it.
std::string unknown_switch(const std::string& text) { return "\a\nUnknown Switch: " + text + "\n"; }

// Shared by widths that are too small, too large, missing, not a number or too big for an integer.
// It names the limits but not the rejected value, so one text serves them all.
const std::string kWidthError = "\nPage width must be between 80 and 2048 characters wide\n\a";

// Arguments that must parse. The rows pin down that switches can be chained in one argument, that
// a later /O, /W, /S or drive replaces an earlier one, and that a repeated identical /F is stored
// once. /TS and /TS0 both mean 32000 levels, yet that is no ceiling: /TS40000 is kept as 40000. A
// pattern of 131 characters is still accepted; the error table holds the 132 case.
TEST(SwitchParser, Switches) {
  const struct {
    std::vector<std::string> arguments;
    // Each row checks just the fields it is about. A check takes both results and leaves the
    // parameter it does not need unnamed.
    std::function<void(const RunSettings&, const FileSpecList&)> check;
  } cases[] = {
      {{"/B/R/V"},
       [](auto& s, auto&) {
         // One argument carries three switches; a slash ends one and begins the next.
         EXPECT_TRUE(s.block_accounting);
         EXPECT_TRUE(s.start_at_root);
         EXPECT_TRUE(s.show_empty);
       }},
      {{"/FA.TXT/FB.LST"},
       [](auto&, auto& f) {
         // The slash also ends a value, so the first pattern stops at A.TXT and /F starts again
         // for B.LST. The order given is kept.
         EXPECT_EQ(f.specs(), (std::vector<std::string>{"A.TXT", "B.LST"}));
       }},
      {{"/FA.TXT", "/FA.TXT"}, [](auto&, auto& f) { EXPECT_EQ(f.extra_specs(), 0); }},
      {{"/OREPORT.TXT"}, [](auto& s, auto&) { EXPECT_EQ(s.report_name, "REPORT.TXT"); }},
      {{"/Oreport.txt"}, [](auto& s, auto&) { EXPECT_EQ(s.report_name, "report.txt"); }},
      {{"/b/oOut\\Mixed.Txt/v"},
       [](auto& s, auto&) {
         // Switch letters are accepted in lower case, but the report name keeps its own. Its
         // backslash is part of the name, while the forward slash before v ends it.
         EXPECT_EQ(s.report_name, "Out\\Mixed.Txt");
         EXPECT_TRUE(s.show_empty);
       }},
      {{"/OA", "/OB"}, [](auto& s, auto&) { EXPECT_EQ(s.report_name, "B"); }},
      {{"/W80"}, [](auto& s, auto&) { EXPECT_EQ(s.page_width, 80); }},
      {{"/W2048"}, [](auto& s, auto&) { EXPECT_EQ(s.page_width, 2048); }},
      {{"/W100", "/W120"}, [](auto& s, auto&) { EXPECT_EQ(s.page_width, 120); }},
      {{"/TS"}, [](auto& s, auto&) { EXPECT_EQ(s.subtotal_levels, 32000); }},
      {{"/TS0"}, [](auto& s, auto&) { EXPECT_EQ(s.subtotal_levels, 32000); }},
      {{"/TS3"}, [](auto& s, auto&) { EXPECT_EQ(s.subtotal_levels, 3); }},
      {{"/TS40000"}, [](auto& s, auto&) { EXPECT_EQ(s.subtotal_levels, 40000); }},
      {{"/SD", "/SE"}, [](auto& s, auto&) { EXPECT_EQ(s.sort_key, SortKey::kExtension); }},
      {{"/SS/SN"}, [](auto& s, auto&) { EXPECT_EQ(s.sort_key, SortKey::kNone); }},
      {{"/Y"}, [](auto& s, auto&) { EXPECT_TRUE(s.replace_report); }},
      {{"/B/Y/T"},
       [](auto& s, auto&) {
         // Y in the middle of a chain must not swallow what follows it: /T after it still takes
         // effect.
         EXPECT_TRUE(s.replace_report);
         EXPECT_TRUE(s.totals_only);
       }},
      {{"/MD19930101-19931231/V"},
       [](auto& s, auto&) {
         // Dates are packed as (year - 1980) * 512 + month * 32 + day, so they compare as plain
         // numbers. 1993-01-01 is 13 * 512 + 32 + 1 = 6689, and 1993-12-31 is 6656 + 384 + 31 =
         // 7071.
         EXPECT_EQ(s.date_from, 6689u);
         EXPECT_EQ(s.date_to, 7071u);
         EXPECT_TRUE(s.show_empty);
       }},
      {{"/MD19930101", "/V"},
       [](auto& s, auto&) {
         // A single date is a range of one day, so both ends get the same value.
         EXPECT_EQ(s.date_from, 6689u);
         EXPECT_EQ(s.date_to, 6689u);
         EXPECT_TRUE(s.show_empty);
       }},
      {{"/MT0900-1700/B"},
       [](auto& s, auto&) {
         // Times are packed as hour * 64 + minute: 9 * 64 = 576 and 17 * 64 = 1088. Seconds play
         // no part.
         EXPECT_EQ(s.time_from, 576);
         EXPECT_EQ(s.time_to, 1088);
         EXPECT_TRUE(s.block_accounting);
       }},
      {{"C:"}, [](auto& s, auto&) { EXPECT_EQ(s.drive, 3); }},
      {{"D:"}, [](auto& s, auto&) { EXPECT_EQ(s.drive, 4); }},
      {{"d"}, [](auto& s, auto&) { EXPECT_EQ(s.drive, 4); }},
      {{"D:", "C:"}, [](auto& s, auto&) { EXPECT_EQ(s.drive, 3); }},
      {{"/F" + std::string(131, 'A')}, [](auto&, auto& f) { EXPECT_EQ(f.specs().front().size(), 131u); }},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.arguments);
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // The message after << is evaluated only when the expectation fails, that is when error holds
    // a value, so the dereference never meets an empty optional.
    EXPECT_FALSE(parsed.error) << *parsed.error;
    c.check(parsed.settings, parsed.specs);
  }
}

// Arguments that must be refused, with the start of the message. An unknown switch is echoed from
// its own slash to the end of that argument: /B/USR reports /USR, but /Q/B reports /Q/B. The echo
// is upper-cased, and an escape character in it is shown as a question mark. Length is judged
// before value: 130 zeros and then 100 would be a legal width, but its 133 characters exceed the
// limit of 131.
TEST(SwitchParser, Errors) {
  const struct {
    std::vector<std::string> arguments;
    // Just the beginning, because an unknown switch is followed by the usage page.
    std::string console_start;
  } cases[] = {
      {{"/W79"}, kWidthError},
      {{"/W2049"}, kWidthError},
      {{"/W"}, kWidthError},
      {{"/WABC"}, kWidthError},
      {{"/W-100"}, kWidthError},
      {{"/W99999999999999"}, kWidthError},
      {{"/SX"}, unknown_switch("/SX")},
      {{"/S"}, unknown_switch("/S")},
      {{"/M"}, unknown_switch("/M")},
      {{"/MX"}, unknown_switch("/MX")},
      {{"//B"}, unknown_switch("//B")},
      {{"/Q/B"}, unknown_switch("/Q/B")},
      {{"/B/USR"}, unknown_switch("/USR")},
      {{"/B/Q"}, unknown_switch("/Q")},
      {{"/Q"}, unknown_switch("/Q")},
      {{"/?Q"}, unknown_switch("/?Q")},
      {{"/?Z"}, unknown_switch("/?Z")},
      {{"/\x1b[2J"}, unknown_switch("/?[2J")},
      {{"Q:"}, "\nInvalid drive letter-> Q:\n\a"},
      {{"*.TXT"},
       "\nNo such drive or directory: *.TXT\nTo give a pattern, quote it for the shell, as in '/F*.TXT'\n\a"},
      {{"CONFIG.TXT", "NOTES.TXT"}, "\nNo such drive or directory: CONFIG.TXT\n\a"},
      {{"C:\\usr\\share"}, "\nNo such drive or directory: C:\\usr\\share\n\a"},
      {{"D:\\usr"}, "\nNo such drive or directory: D:\\usr\n\a"},
      // Whatever follows a whole switch must be the next switch.
      {{"/BRV"}, unknown_switch("/BRV")},
      {{"/B/RV"}, unknown_switch("/RV")},
      {{"/W132X"}, unknown_switch("/W132X")},
      {{"/TSX"}, unknown_switch("/TSX")},
      {{"/TS3X"}, unknown_switch("/TS3X")},
      {{"/T3"}, unknown_switch("/T3")},
      {{"/tmpx"}, unknown_switch("/TMPX")},
      {{"/SDX"}, unknown_switch("/SDX")},
      {{"/YES"}, unknown_switch("/YES")},
      {{"/F"}, unknown_switch("/F")},
      {{"/F/B"}, unknown_switch("/F/B")},
      {{"/O/tmp/report.txt"},
       "\nValue of /O is empty: name the report with backslashes, as in /OC:\\TMP\\REPORT.TXT\n\a"},
      {{""}, "\nInvalid drive letter-> :\n\a"},
      {{"D:", "D:", "Q:"}, "\nInvalid drive letter-> Q:\n\a"},
      {{"/MD19930101/V"}, "Error in Modify date: Range dash used, but no End Date\n"},
      {{"/F" + std::string(132, 'A')}, "\nValue of /F is longer than 131 characters\n\a"},
      {{"/W" + std::string(130, '0') + "100"}, "\nValue of /W is longer than 131 characters\n\a"},
      {{"/O" + std::string(2001, 'A')}, "\nValue of /O is longer than 2000 characters\n\a"},
      {{"/TS99999999999"}, "\nSub-total level must be at most 2147483647\n\a"},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.arguments);
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // Must be an ASSERT: the next line dereferences the optional. A row that parses without error
    // therefore ends the whole test, and later rows are not tried.
    ASSERT_TRUE(parsed.error);
    // substr cuts the actual text to the expected length. If the actual text is shorter, it is
    // taken whole and the comparison fails without throwing.
    EXPECT_EQ(parsed.error->substr(0, c.console_start.size()), c.console_start);
  }
  // Nothing after the offending switch is parsed.
  EXPECT_FALSE(parse({"/Q/B"}).settings.block_accounting);
  // The counterpart: /B stands before the bad switch and has already been applied. Settings are
  // not rolled back on an error.
  EXPECT_TRUE(parse({"/B/Q"}).settings.block_accounting);
}

// A value given after a space gets a message that says so, and what was
// meant; so do dates with dashes and times with colons.
TEST(SwitchParser, ValueAfterASpace) {
  // The suggested correction must be one the user can paste. It keeps the case of the value, turns
  // a Linux path into drive and backslash form, and adds shell quotes where a blank, a star or an
  // apostrophe needs them: sub/it's.txt becomes '/Osub\it'\''s.txt'. Dashed dates are rewritten
  // only when they are complete; 2026-1-5 has one-digit parts, so its message falls back to a
  // fixed example.
  const struct {
    std::vector<std::string> arguments;
    // Compared as a prefix, since the unknown switch rows near the end are followed by the usage
    // page.
    std::string error;
  } cases[] = {
      {{"/TS", "2"}, "\n/TS takes its depth without a space: /TS2\n\a"},
      {{"/ts", "12", "/B"}, "\n/TS takes its depth without a space: /TS12\n\a"},
      {{"/O", "report.txt"}, "\n/O takes its name without a space: /Oreport.txt\n\a"},
      {{"/O", "/tmp/my report.txt"}, "\n/O takes its name without a space: '/OC:\\tmp\\my report.txt'\n\a"},
      {{"/O", "sub/it's.txt"}, "\n/O takes its name without a space: '/Osub\\it'\\''s.txt'\n\a"},
      {{"/B/O", "CON"}, "\n/O takes its name without a space: /OCON\n\a"},
      {{"/C", "last.jsonl"}, "\n/C takes its name without a space: /Clast.jsonl\n\a"},
      {{"/W", "132"}, "\n/W takes its width without a space: /W132\n\a"},
      {{"/F", "*.txt"}, "\n/F takes its pattern without a space: '/F*.txt'\n\a"},
      {{"/X", "node_modules"}, "\n/X takes its pattern without a space: /Xnode_modules\n\a"},
      {{"/X@", "skip.txt"}, "\n/X@ takes its name without a space: /X@skip.txt\n\a"},
      {{"/S", "d"}, "\n/S takes its order without a space: /Sd\n\a"},
      {{"/MD", "20261201"}, "\n/MD takes its dates without a space: /MD20261201\n\a"},
      {{"/MT", "0900-1700"}, "\n/MT takes its times without a space: /MT0900-1700\n\a"},
      {{"/MD2026-12-01"}, "Error in Modify date: dates are written yyyymmdd, without dashes: /MD20261201\n"},
      {{"/MD2026-12-01-2026-12-31"},
       "Error in Modify date: dates are written yyyymmdd, without dashes: /MD20261201-20261231\n"},
      {{"/MD20261201-2026-12-31/V"},
       "Error in Modify date: dates are written yyyymmdd, without dashes: /MD20261201-20261231\n"},
      {{"/MD2026-1-5"},
       "Error in Modify date: dates are written yyyymmdd, without dashes, as in /MD20261201\n"},
      {{"/MT09:00"}, "Error in Modify time: times are written hhmm, without colons: /MT0900\n"},
      {{"/MT09:00-17:30"}, "Error in Modify time: times are written hhmm, without colons: /MT0900-1730\n"},
      // Where the next word is no value, the message stays the switch's.
      {{"/O", "/B"},
       "\nValue of /O is empty: name the report with backslashes, as in /OC:\\TMP\\REPORT.TXT\n\a"},
      {{"/W", "/B"}, kWidthError},
      {{"/W", "wide"}, kWidthError},
      {{"/F", "/B"}, unknown_switch("/F")},
      {{"/S", "x"}, unknown_switch("/S")},
      {{"/MD", "/V"}, "Error in Start date: Year must be between 1980 and 3999\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Parsed parsed = parse(c.arguments);
    // Stops the test before an empty optional is dereferenced below.
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ(parsed.error->substr(0, c.error.size()), c.error);
  }
  // A depth after /TS that names a directory is the directory to survey.
  FakePlatform fake;
  // This directory makes the difference. The same two arguments are the first row of the table,
  // where nothing is called 2 and the result is the hint to write /TS2.
  fake.add_dir("C:\\2");
  // The bare name 2 is looked up from the current directory, so it resolves to C:\2.
  fake.set_current("C:\\");
  RunSettings settings;
  settings.drive = fake.current_drive();
  FileSpecList specs;
  // The parser is a temporary that is gone after this statement; what it found lives on in
  // settings and specs.
  SwitchParser(fake, settings, specs).parse_arguments({"/TS", "2"});
  EXPECT_EQ(settings.start_dir, "C:\\2");
  // The 2 was used up as a directory and must not be taken as a depth too, so /TS keeps its
  // default of all levels.
  EXPECT_EQ(settings.subtotal_levels, kAllLevels);
}

// A directory named by its Linux path is the one to survey; one letter
// stays a drive; a file, where a pattern was meant, gets a hint.
TEST(SwitchParser, DirectoryToSurvey) {
  // Names match by exact case, so Src is found and src is not. An argument that starts with a
  // slash can be a switch or a path: /WORK/Src exists and is taken as a path, and /Mdisk/x is
  // reported as a missing path and not as a faulty /M, because it has a second slash. Messages
  // repeat the argument as it was typed, and a second directory is refused even if it exists.
  const struct {
    std::vector<std::string> arguments;
    // Exactly one of start_dir and error is set in a row; the code below the table picks its
    // checks by which one is null.
    const char* start_dir;  // null: an error
    const char* error;
  } cases[] = {
      {{"Src"}, "C:\\WORK\\Src", nullptr},
      {{"./Src/"}, "C:\\WORK\\Src", nullptr},
      {{"."}, "C:\\WORK", nullptr},
      {{".."}, "C:\\", nullptr},
      {{"/"}, "C:\\", nullptr},
      {{"/WORK/Src", "/B"}, "C:\\WORK\\Src", nullptr},
      {{"C:", "Src"}, "C:\\WORK\\Src", nullptr},
      {{"C"}, "", nullptr},
      {{"Src", "/WORK"}, nullptr, "\nOnly one directory can be surveyed at a time: Src or /WORK\n\a"},
      {{"notes.txt"},
       nullptr,
       "\nNot a drive or a directory: notes.txt\nTo give a pattern, quote it for the shell, as in "
       "'/F*.TXT'\n\a"},
      {{"src"}, nullptr, "\nNo such drive or directory: src\n\a"},
      // The program's own notation names a directory too.
      {{"C:\\WORK\\Src"}, "C:\\WORK\\Src", nullptr},
      {{"c:\\WORK\\Src\\"}, "C:\\WORK\\Src", nullptr},
      {{"C:\\"}, "C:\\", nullptr},
      {{"C:\\WORK\\src"}, nullptr, "\nNo such drive or directory: C:\\WORK\\src\n\a"},
      {{"C:\\WORK\\notes.txt"},
       nullptr,
       "\nNot a drive or a directory: C:\\WORK\\notes.txt\nTo give a pattern, quote it for the shell, as in "
       "'/F*.TXT'\n\a"},
      // A slash after the first character: a path, though nothing is there.
      {{"/WORK/Srx"}, nullptr, "\nNo such drive or directory: /WORK/Srx\n\a"},
      {{"/usr/shre", "/T"}, nullptr, "\nNo such drive or directory: /usr/shre\n\a"},
      {{"/Mdisk/x"}, nullptr, "\nNo such drive or directory: /Mdisk/x\n\a"},
      {{"/lib64/x"}, nullptr, "\nNo such drive or directory: /lib64/x\n\a"},
      // A one-letter directory is no drive, but the message says how to
      // name it.
      {{"t"}, nullptr, "\nInvalid drive letter-> T:\nto survey the directory t, write ./t\n\a"},
      {{"./t"}, "C:\\WORK\\t", nullptr},
      {{"q"}, nullptr, "\nInvalid drive letter-> Q:\n\a"},
  };
  for (const auto& c : cases) {
    FakePlatform fake;
    // A small tree shared by all rows, built anew for each so that none depends on the one before.
    fake.add_dir("C:\\WORK");
    fake.add_dir("C:\\WORK\\Src");
    // Needed for the row with the bare letter t: the hint to write ./t appears because this
    // directory exists. No directory q is added, and that row gets the plain drive message.
    fake.add_dir("C:\\WORK\\t");
    // A name that exists but is no directory gets a different message from one that is missing.
    fake.add_file("C:\\WORK\\notes.txt", 1);
    // Relative arguments start here: . gives C:\WORK and .. gives C:\.
    fake.set_current("C:\\WORK");
    RunSettings settings;
    settings.drive = fake.current_drive();
    FileSpecList specs;
    SwitchParser parser(fake, settings, specs);
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    try {
      parser.parse_arguments(c.arguments);
      // Reached only if nothing was thrown. A row that expects an error has a null start_dir and
      // fails here, before the null pointer could be compared as a string.
      ASSERT_NE(c.start_dir, nullptr) << "no error";
      EXPECT_EQ(settings.start_dir, c.start_dir);
    } catch (const FatalError& error) {
      // The mirror case: an error in a row that expects a directory fails here and prints the
      // unexpected message.
      ASSERT_NE(c.error, nullptr) << error.console_text();
      // The whole text is compared, not a prefix, so anything added after the message fails the
      // row.
      EXPECT_EQ(error.console_text(), c.error);
    }
  }
}

// Calls the two value parsers directly, without the switch parser around them. Missing digits are
// not filled in: 12 is refused for its minutes and 199302 for its day. The day limit follows the
// month and year, so 19930229 names 28 as the last day.
TEST(DateFilter, Values) {
  const struct {
    // Values in a row build on each other. After 19930101-19931231, the single date 19920601 moves
    // the start to 6337 and leaves the end at 7071. With 19940101 the start would become 7201,
    // past that end, and the row expects an error.
    std::vector<std::string> dates;  // "/MD" values in order
    std::vector<std::string> times;  // "/MT" values
    // Dates need 32 bits: 3999-12-31 packs to 2019 * 512 + 384 + 31 = 1034143, far above 65535. An
    // unset date is 0, which no real date gives, since month and day start at 1.
    std::uint32_t date_from, date_to;
    // An unset time is -1, because 0 is a real time: midnight packs to 0. Letters in the hour
    // count as zero, so XX30 gives 30.
    std::int32_t time_from, time_to;
    // Null where the values must parse. In rows with an error the four numbers are not looked at.
    const char* error;
  } cases[] = {
      {{"19930101"}, {}, 6689, 6689, -1, -1, nullptr},
      {{"19930101-19931231"}, {}, 6689, 7071, -1, -1, nullptr},
      {{"19930101X19931231"}, {}, 6689, 7071, -1, -1, nullptr},
      {{"19930101-19931231", "19920601"}, {}, 6337, 7071, -1, -1, nullptr},
      {{"19930101-19931231", "19940101"},
       {},
       0,
       0,
       -1,
       -1,
       "Error in Modify date: Start Date is after End Date\n"},
      {{""}, {}, 0, 0, -1, -1, "Error in Start date: Year must be between 1980 and 3999\n"},
      {{"199302"}, {}, 0, 0, -1, -1, "Error in Start date: Day must be between 1 and 28\n"},
      {{"1993043"}, {}, 0, 0, -1, -1, "Error in Start date: Day must be between 1 and 30\n"},
      {{"1993-1-1"},
       {},
       0,
       0,
       -1,
       -1,
       "Error in Modify date: dates are written yyyymmdd, without dashes, as in /MD20261201\n"},
      {{"19930229"}, {}, 0, 0, -1, -1, "Error in Start date: Day must be between 1 and 28\n"},
      {{"21000229"}, {}, 0, 0, -1, -1, "Error in Start date: Day must be between 1 and 28\n"},
      {{"20000229"}, {}, 10333, 10333, -1, -1, nullptr},
      {{"19791231"}, {}, 0, 0, -1, -1, "Error in Start date: Year must be between 1980 and 3999\n"},
      {{"40000101"}, {}, 0, 0, -1, -1, "Error in Start date: Year must be between 1980 and 3999\n"},
      {{"39991231"}, {}, 1034143, 1034143, -1, -1, nullptr},
      {{"19930101-"}, {}, 0, 0, -1, -1, "Error in Modify date: Range dash used, but no End Date\n"},
      {{"19930101-1994"}, {}, 0, 0, -1, -1, "Error in End date: Month must be between 1 and 12\n"},
      {{"19930601-19930101"}, {}, 0, 0, -1, -1, "Error in Modify date: Start Date is after End Date\n"},
      {{}, {"1200"}, 0, 0, 768, 768, nullptr},
      {{}, {"0900-1700"}, 0, 0, 576, 1088, nullptr},
      {{}, {"XX30"}, 0, 0, 30, 30, nullptr},
      {{}, {"2400"}, 0, 0, 0, 0, "Error in Start time: Hour must be between 0 and 23\n"},
      {{}, {"1260"}, 0, 0, 0, 0, "Error in Start time: Minute must be between 0 and 59\n"},
      {{}, {"12"}, 0, 0, 0, 0, "Error in Start time: Minute must be between 0 and 59\n"},
      {{}, {"1"}, 0, 0, 0, 0, "Error in Start time: Hour must be between 0 and 23\n"},
      {{}, {"1200-"}, 0, 0, 0, 0, "Error in Modify time: Range dash used, but no End Time\n"},
      {{}, {"1200-1"}, 0, 0, 0, 0, "Error in Modify time: Range dash used, but no End Time\n"},
      {{}, {"1200-13"}, 0, 0, 0, 0, "Error in End time: Minute must be between 0 and 59\n"},
      {{}, {"1300-1200"}, 0, 0, 0, 0, "Error in Modify time: Start Time is after End Time\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.dates) + ::testing::PrintToString(c.times));
    // New for each row but shared by all values in it, which is what lets a second /MD meet the
    // range left by the first.
    RunSettings settings;
    try {
      for (const std::string& date : c.dates) parse_modify_date(date, settings);
      for (const std::string& time : c.times) parse_modify_time(time, settings);
      // Only reached when no value was refused, so a row that expects an error fails here if none
      // came.
      EXPECT_EQ(c.error, nullptr);
      EXPECT_EQ(settings.date_from, c.date_from);
      EXPECT_EQ(settings.date_to, c.date_to);
      EXPECT_EQ(settings.time_from, c.time_from);
      EXPECT_EQ(settings.time_to, c.time_to);
    } catch (const FatalError& error) {
      // Guards the comparison below against a null text and shows the message when an error was
      // not expected.
      ASSERT_NE(c.error, nullptr) << error.console_text();
      EXPECT_EQ(error.console_text(), c.error);
    }
  }
  // The Gregorian leap rule: 2000 divides by 400 and has 29 days in February, 2100 divides by 100
  // but not by 400 and has 28, and 2004 divides by 4 and has 29.
  EXPECT_EQ(days_in_month(2000, 2), 29);
  EXPECT_EQ(days_in_month(2100, 2), 28);
  EXPECT_EQ(days_in_month(2004, 2), 29);
  EXPECT_EQ(days_in_month(1993, 12), 31);
}

// File dates are 16 bits wide with 7 bits for the year, so they end at 1980 + 127 = 2107, while
// /MD accepts years up to 3999. A limit beyond 2107 must be compared at full width; cut to 16 bits
// it would wrap round and select the wrong files.
TEST(DateFilter, RangeBeyondThePackedYearsTakesEveryFileFromItsStart) {
  FakePlatform fake;
  fake.add_dir("C:\\W");
  fake.set_current("C:\\W");
  // The last day a file date can hold: 127 * 512 + 384 + 31 = 65439.
  fake.add_file("C:\\W\\NEW", 1, fdate(2107, 12, 31), ftime(0, 0, 2));
  // One day before the start of the range used below, so it has to be left out.
  fake.add_file("C:\\W\\OLD", 1, fdate(1999, 12, 31), ftime(0, 0, 2));
  // The report goes to drive D, outside the surveyed tree on C, so it cannot add itself to the
  // file count.
  ASSERT_EQ(run(fake, {"/OD:\\R", "/MD20000101-39991231"}), 0);
  EXPECT_THAT(fake.file_content("D:\\R"), HasSubstr("Date Range 2000.01.01 to 3999.12.31\n"));
  EXPECT_THAT(fake.file_content("D:\\R"), HasSubstr("1 File in 1 Directory"));
  // The report from the first run is still there, and without /Y the program asks before replacing
  // it. This key is the answer.
  fake.keys = {'y'};
  // 2108-01-01 packs to 128 * 512 + 33 = 65569, above any 16-bit date. Not even NEW matches, yet
  // finding nothing is no failure and the exit status stays 0.
  ASSERT_EQ(run(fake, {"/OD:\\R", "/MD21080101"}), 0);
  EXPECT_THAT(fake.file_content("D:\\R"), HasSubstr("No files found"));
}

// Each help page, as the user sees it: banner, page, exit status 1.
TEST(Help, PagesWordForWord) {
  const std::string name = "TALLEX project team\n";
  // Used twice: as the answer to /? and after the message for an unknown switch.
  const std::string usage =
      "\n"
      "Syntax: TALLEX [drive | directory] [/s [/s ...]]\n"
      "  drive     drive letter if other than current drive (ie: D:)\n"
      "  directory directory to survey (ie: /usr/share, ./t or C:\\usr\\share)\n"
      "  /B        Show actual bytes used (disk block size dependent)\n"
      "  /Cname    Compare with the earlier survey name (/J): what changed\n"
      "  /Fspec    Search for file spec (default '/f*.*'), (/f*.c /f*.h)\n"
      "  /H        Survey as a picture: an HTML page (default 'TALLEX-d.html')\n"
      "  /J        Survey as data: JSON Lines (default name 'TALLEX-d.jsonl')\n"
      "  /MDyyyymmdd[-yyyymmdd]\n"
      "            Files Modified on date, or within date range (1980 - 3999)\n"
      "  /MThhmm[-hhmm]\n"
      "            Files Modified at time, or within time range (0000 - 2359)\n"
      "  /Oname    Output to file name (default 'TALLEX-d' d = drive)\n"
      "  /R        Start at root directory (default is current directory)\n"
      "  /Sf|e|d|s|n Sort by File name, extension, date, size, none\n"
      "  /T        Totals only, no subdirectory or file list\n"
      "  /TS[#]    Sub-Totals only for each subdirectory, # limits level shown\n"
      "  /V        Verbose - show subdirectories with no files that match\n"
      "  /W#       Width - Maximum page width in characters (default 80)\n"
      "  /Xpattern Leave out directories matching pattern, /X@name: from file\n"
      "  /Y        Replace an existing report without asking\n"
      "  /?b|c|f|h|j|m|o|r|s|t|v|w|x|y|?  Long help on switch\n"
      "\n" +
      name;
  // Neighbouring string literals are joined before + applies, so name is added once at the end of
  // a page. The letter after /? is taken in either case, and the first one decides: /?BX shows the
  // page for B. Help also ends the parse, so in the row with /?B/V and /Q the unknown switch is
  // never reported.
  const struct {
    std::vector<std::string> arguments;
    std::string page;
  } cases[] = {
      {{"/?"}, usage},
      {{"/Q"}, "\a\nUnknown Switch: /Q\n" + usage},
      {{"/?m"},
       "\n\nExtended Help for /MD and /MT - Files modified on a date or at a time.\n\n"
       "  TALLEX /MDyyyymmdd[-yyyymmdd]\n"
       "     TALLEX will only list files  last modified on the date given, or\n"
       "within the range of dates given. Years run from 1980 to 3999.\n"
       "\n"
       "  TALLEX /MThhmm[-hhmm]\n"
       "     TALLEX will only list files last modified at the minute given, or\n"
       "within the range of times of day given, on any date (0000 - 2359).\n"
       "\n"
       "TALLEX /MD20260101-20261231 - will list the files modified in 2026\n"
       "TALLEX /MT0900-1700 - will list the files modified from 9:00 to 17:00\n\n" +
           name},
      {{"/?b"},
       "\n\nExtended Help for /B - show actual blocks used.\n\n"
       "     A file system  stores a file  on disk in blocks.  A block has a\n"
       "defined size, and each file system can have a different block size.\n"
       "If a file system has a block size of 4096 bytes, and you save a file\n"
       "of 40 bytes, you have actually used 4096 bytes of disk space. TALLEX\n"
       "can report the actual number of bytes used on the disk, counted in\n"
       "whole blocks (a sparse file counts at its full size).\n\n" +
           name},
      {{"/?F"},
       "\n\nExtended Help for /F<file-spec> - list only files matching <file-spec>.\n\n"
       "     TALLEX normally lists all files  that are found, however, you can\n"
       "limit the listing to specific files.  In a pattern, * stands for any\n"
       "run of characters and ? for one,  and letters match in either case.\n"
       "You can repeat  the file specification.  For instance to list all the\n"
       "C sources and headers (quote the patterns for the shell):\n\nTALLEX '/f*.c' '/f*.h'\n\n" +
           name},
      {{"/?O"},
       "\n\nExtended Help for /O<name> - Output to file name.\n\n"
       "     TALLEX  normally  prints  the  report  to a  file named TALLEX-d,\n"
       "where the  lower case  d stands  for the  drive letter.  You can  tell\n"
       "TALLEX to print to another file, or device such as a printer. To print\n"
       "the report to the printer on /dev/lp0 (LPT1), or to standard output:\n\n"
       "TALLEX /olpt1\nTALLEX /ocon | less\n\n" +
           name},
      {{"/?R"},
       "\n\nExtended Help for /R - Start at ROOT directory.\n\n"
       "     TALLEX  will normally start in the current sub-directory, however\n"
       "by  using this  switch,  you can  tell  TALLEX to  start  in the  root\n"
       "directory.\n\n" +
           name},
      {{"/?S"},
       "\n\nExtended Help for /Sf|e|d|s|n - Sort by File name, extension, date, size, none.\n\n"
       "Sort files:    /SD  sort by file date\n"
       "               /SE  sort by file extension\n"
       "               /SF  sort by file name (default)\n"
       "               /SN  do not sort\n"
       "               /SS  sort by file size\n\n" +
           name},
      {{"/?T"},
       "\n\nExtended Help for /T[S[#]] - Totals only.\n\n"
       "  TALLEX /T\n"
       "     TALLEX will not print a report, but will only display the number\n"
       "of files, sub-directories, and bytes used, on standard output.\n\n"
       "  TALLEX /TS[#]\n"
       "     TALLEX will only  print a summary of  the files, sub-directories,\n"
       "and bytes used. If the optional # is used, then the level of reporting\n"
       "will be limited to # directories\n\n"
       "TALLEX /TS2 - will give a summary report limiting the report to 2 sub-\n"
       "directory levels from the current level.\n\n"
       "     Both count every directory, with a matching file or not, where\n"
       "the full report counts only those it shows (see /?V). A sub-total\n"
       "row counts the directories below it; only the start directory's row\n"
       "counts the start itself, and so gives the summary's number.\n\n" +
           name},
      {{"/?V"},
       "\n\nExtended Help for /V - Verbose listing.\n\n"
       "       If a  sub-directory is empty  (no files that match the file\n"
       "specification given (/F<spec>), but possibly other sub-directories\n"
       "this switch will force TALLEX into printing it.\n\n"
       "     Without /V the summary counts only the directories shown; /T,\n"
       "/TS, /J and /C always count every directory.\n\n" +
           name},
      {{"/?W"},
       "\n\nExtended Help for /W - Width of page.\n\n"
       "       TALLEX normally  uses a page  width of 80.  If you are  printing\n"
       "to a page that is wider, use the Width switch. The minimum width is 80,\n"
       "while the maximum width is 2048\n\n"
       "TALLEX /w132 - will use a page width of 132 characters\n\n" +
           name},
      {{"/?y"},
       "\n\nExtended Help for /Y - Replace an existing report without asking.\n\n"
       "     TALLEX normally asks before it overwrites a report that exists.\n"
       "With this switch it replaces the report without asking, as a script\n"
       "that runs unattended needs. A report that another run is writing, a\n"
       "symbolic link and a directory are still refused.\n\n"
       "TALLEX /y /ototals.txt - will replace totals.txt if it exists\n\n" +
           name},
      {{"/?BX"}, switch_help_text('B')},
      {{"/?B/V", "/Q"}, switch_help_text('B')},
      {{"/??"},
       "TALLEX was written by:\n\n"
       "TALLEX project team\nDirectory tree survey and report\nMade for Linux and Windows in C++20\n"
       "Free to use, copy and change\n\nQuestions and reports: see README.md\n"},
  };
  for (const auto& c : cases) {
    FakePlatform fake;
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(run(fake, c.arguments), 1);
    // Equality, not a search: the banner comes once, the page follows directly, and nothing else
    // is written to the console.
    EXPECT_EQ(fake.console, kBanner + c.page);
    // TALLEX-C is the default report name for drive C. Help must end the run before such a file is
    // created.
    EXPECT_FALSE(fake.file_exists("C:\\TALLEX-C"));
  }
}

// Gives each test a fresh copy of one small tree whose sums can be checked by hand: 5 directories,
// 5 files and 1 + 1000 + 20 + 30 + 400 = 1451 bytes. The sizes differ, so a file counted twice or
// missed shows up in the totals.
class SubtotalsRun : public ::testing::Test {
 protected:
  // A holds B and E; B holds D; D holds F (depth 3).
  void SetUp() override {
    // One date and time for the whole tree, so each directory row in the report carries the same
    // heading text.
    const std::uint16_t date = fdate(1994, 1, 2);
    const std::uint16_t time = ftime(3, 4, 6);
    fake.add_dir("C:\\A", date, time);
    fake.add_file("C:\\A\\A1", 1, date, time);
    // E is added before B, but the reports list B first, so the expected order does not come from
    // the order of creation.
    fake.add_dir("C:\\A\\E", date, time);
    fake.add_file("C:\\A\\E\\E1", 1000, date, time);
    // B has no file of its own. Its row still shows 3 files and 450 bytes, all from D and F below
    // it.
    fake.add_dir("C:\\A\\B", date, time);
    fake.add_dir("C:\\A\\B\\D", date, time);
    fake.add_file("C:\\A\\B\\D\\D1", 20, date, time);
    fake.add_file("C:\\A\\B\\D\\D2", 30, date, time);
    fake.add_dir("C:\\A\\B\\D\\F", date, time);
    fake.add_file("C:\\A\\B\\D\\F\\F1", 400, date, time);
    fake.set_current("C:\\A");
  }
  FakePlatform fake;
};

// The start directory's row counts itself and so shows 5 directories, the same number as the
// summary. The other rows count only what lies below them: 2 for B, 1 for D, 0 for F and E.
TEST_F(SubtotalsRun, AllLevels) {
  ASSERT_EQ(run(fake, {"/TS", "/OD:\\R"}), 0);
  // The stamp set for the tree, with a two-digit year, followed by the blanks that pad the line.
  // It is the same in all five rows.
  const std::string heading = "94.01.02 03:04:06                      \n";
  // The report is compared whole, blanks included, so a changed column width fails here. Depth 3
  // is B, D and F below the start. The longest path of 11 is one more than the 10 characters of
  // C:\A\B\D\F and does not take in a file name.
  EXPECT_EQ(fake.file_content("D:\\R"), report_title() +
                                            "File Search Specification: *.*\n"
                                            "Start Directory: C:\\A\n"
                                            "Subdirectory Totals only\n"
                                            "\n* C:\\A                           " +
                                            heading +
                                            "-  Directories:      5   Files:       5   Bytes:         1,451\n"
                                            "\n* C:\\A\\B                         " +
                                            heading +
                                            "-  Directories:      2   Files:       3   Bytes:           450\n"
                                            "\n* C:\\A\\B\\D                       " +
                                            heading +
                                            "-  Directories:      1   Files:       3   Bytes:           450\n"
                                            "\n* C:\\A\\B\\D\\F                     " +
                                            heading +
                                            "-  Directories:      0   Files:       1   Bytes:           400\n"
                                            "\n* C:\\A\\E                         " +
                                            heading +
                                            "-  Directories:      0   Files:       1   Bytes:         1,000\n"
                                            "\nSub-directory depth:    3 deep\n"
                                            "  Longest file name:    2 characters\n"
                                            "       Longest path:   11 characters\n"
                                            "\n5 Files in 5 Directories using 1,451 bytes\n" +
                                            "\f");
  // Progress messages go to the console and not into the report, which the comparison above
  // already proves.
  EXPECT_THAT(fake.console, HasSubstr(padded78("Finished Search - Accumulating Sub-Totals")));
  EXPECT_THAT(fake.console, HasSubstr(padded78("Sub-total processing")));
}

// The limit hides rows but changes no sums. With one level below the start, A, B and E remain.
TEST_F(SubtotalsRun, LimitedLevels) {
  ASSERT_EQ(run(fake, {"/TS1", "/OD:\\R"}), 0);
  const std::string report = fake.file_content("D:\\R");
  // The blank before the bracket stands where the plural s goes; with two levels the text reads
  // levels) instead.
  EXPECT_THAT(report, HasSubstr("Subdirectory Totals only (limited to 1 level )\n"));
  EXPECT_THAT(report, HasSubstr("* C:\\A\\E "));
  // No blank ends this text, so it rules out the row for D and the one for F below it.
  EXPECT_THAT(report, Not(HasSubstr("* C:\\A\\B\\D")));
  // Deeper levels still count in the figures shown.
  EXPECT_THAT(report, HasSubstr("-  Directories:      2   Files:       3   Bytes:           450\n"));

  // The first run left D:\R behind, so the second needs a yes to replace it.
  fake.keys = {'y'};
  ASSERT_EQ(run(fake, {"/TS2", "/OD:\\R"}), 0);
  EXPECT_THAT(fake.file_content("D:\\R"), HasSubstr("Subdirectory Totals only (limited to 2 levels)\n"));
  // The blank after D matters: without it the row for D\F would match as well.
  EXPECT_THAT(fake.file_content("D:\\R"), HasSubstr("* C:\\A\\B\\D "));
  EXPECT_THAT(fake.file_content("D:\\R"), Not(HasSubstr("* C:\\A\\B\\D\\F")));
}

// Totals and sub-totals without a report: both are the result, on
// standard output, the sub-totals down to the level asked for.
TEST_F(SubtotalsRun, TotalsOnlyWritesTheSubtotalsToStandardOutput) {
  // /T suppresses the report file and /TS1 still asks for rows, so the rows move to standard
  // output. The fake records that stream and the console separately, which lets the test tell them
  // apart.
  ASSERT_EQ(run(fake, {"/T", "/TS1"}), 0);
  // Without /O the report would get its default name in the current directory, C:\A.
  EXPECT_FALSE(fake.file_exists("C:\\A\\TALLEX-C"));
  EXPECT_THAT(fake.console, HasSubstr(padded78("Sub-total processing")));
  EXPECT_THAT(fake.standard_output, HasSubstr("\n* C:\\A "));
  EXPECT_THAT(fake.standard_output, HasSubstr("* C:\\A\\B "));
  EXPECT_THAT(fake.standard_output, Not(HasSubstr("* C:\\A\\B\\D")));
  // The start row still sums the whole tree, including the levels that are not shown.
  EXPECT_THAT(fake.standard_output,
              HasSubstr("-  Directories:      5   Files:       5   Bytes:         1,451\n"));
  // The summary is the very end of the output; the form feed that closes a report file is not
  // written here.
  EXPECT_THAT(fake.standard_output, EndsWith("\n5 Files in 5 Directories using 1,451 bytes\n"));
  // The summary must appear on one stream only, so that redirected output holds the complete
  // result.
  EXPECT_THAT(fake.console, Not(HasSubstr("Files in")));
}

// Everything arrives upper-cased but the report name, which keeps the case
// typed (a device name is matched whatever its case).
TEST(SwitchParser, LowerCaseArrivesUpperCased) {
  FakePlatform fake;
  fake.add_dir("C:\\W");
  fake.set_current("C:\\W");
  fake.add_file("C:\\W\\notes.txt", 3);
  // Goes through the whole program, not just the parser. The pattern has to find notes.txt
  // whatever its case, and nul has to be recognised as a device although typed in lower case.
  ASSERT_EQ(run(fake, {"/f*.txt/onul"}), 0);
  // The name is shown as typed, not as NUL, which proves that its case survived.
  EXPECT_THAT(fake.console, HasSubstr(" lines printed to nul\n"));
  // Without /T the summary goes to the console, even when the report itself goes to a device.
  EXPECT_THAT(fake.console, HasSubstr("1 File in 1 Directory using 3 bytes"));
}

}  // namespace
}  // namespace tallex
