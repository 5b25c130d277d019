// Leaving directories out with /X: whole runs on the fake platform, and the
// real program traced.
#include "tree/exclusions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "test_support.h"

// The traced run of the binary needs a POSIX system.
#ifndef _WIN32
#include <sys/stat.h>

#include "binary_run.h"
#include "temp_dir.h"
#endif

namespace tallex {
namespace {

using namespace tallex::testing;
#ifndef _WIN32
using tallex::testing::Outcome;
using tallex::testing::read_all;
using tallex::testing::run_program;
using tallex::testing::TempDir;
#endif
using ::testing::HasSubstr;
using ::testing::Not;

// C:\WORK, current, holding a little of everything /X is for.
void build_tree(FakePlatform& fake) {
  // NODE_MODULES and BUILD\CACHE each appear twice on purpose. The lower-case node_modules below
  // SRC shows that case is ignored, and the second BUILD\CACHE shows whether a path pattern is
  // held to the start or matches deeper too.
  for (const char* dir :
       {"C:\\WORK", "C:\\WORK\\NODE_MODULES", "C:\\WORK\\NODE_MODULES\\PKG", "C:\\WORK\\.GIT",
        "C:\\WORK\\BUILD", "C:\\WORK\\BUILD\\CACHE", "C:\\WORK\\SRC", "C:\\WORK\\SRC\\node_modules",
        "C:\\WORK\\SRC\\BUILD", "C:\\WORK\\SRC\\BUILD\\CACHE"}) {
    fake.add_dir(dir);
  }
  // Nine files of 10 bytes make 90 in all, and the totals tested further down rest on that. A.TXT
  // and TMP.TMP sit in the start itself, so that a pattern matching their names can be seen to
  // leave files alone.
  for (const char* file :
       {"C:\\WORK\\A.TXT", "C:\\WORK\\TMP.TMP", "C:\\WORK\\NODE_MODULES\\PKG\\X.JS", "C:\\WORK\\.GIT\\HEAD",
        "C:\\WORK\\BUILD\\OUT.O", "C:\\WORK\\BUILD\\CACHE\\C.O", "C:\\WORK\\SRC\\MAIN.C",
        "C:\\WORK\\SRC\\node_modules\\Y.JS", "C:\\WORK\\SRC\\BUILD\\CACHE\\D.O"}) {
    fake.add_file(file, 10);
  }
  // The runs below name no start directory, so they begin at the current one, and the reports say
  // C:\WORK.
  fake.set_current("C:\\WORK");
}

// The directories a report shows, by their headings.
std::set<std::string> headings(const std::string& report) {
  std::set<std::string> paths;
  // A heading is a line that begins with "* ". The path starts 3 characters after the line break
  // found and ends at the next blank or line break, so "\n* C:\WORK\SRC   94.12.31" gives
  // C:\WORK\SRC. A path holding a blank would be cut short, which is why the tree has none.
  for (std::size_t at = report.find("\n* "); at != std::string::npos; at = report.find("\n* ", at + 1)) {
    const std::size_t end = report.find_first_of(" \n", at + 3);
    paths.insert(report.substr(at + 3, end - at - 3));
  }
  return paths;
}

// These are the ten directories of build_tree, spelled exactly as there. A directory added to one
// list must be added to the other, or the comparison of headings fails for every case.
const std::set<std::string> kEvery = {"C:\\WORK",
                                      "C:\\WORK\\.GIT",
                                      "C:\\WORK\\BUILD",
                                      "C:\\WORK\\BUILD\\CACHE",
                                      "C:\\WORK\\NODE_MODULES",
                                      "C:\\WORK\\NODE_MODULES\\PKG",
                                      "C:\\WORK\\SRC",
                                      "C:\\WORK\\SRC\\BUILD",
                                      "C:\\WORK\\SRC\\BUILD\\CACHE",
                                      "C:\\WORK\\SRC\\node_modules"};

// The caller names just the topmost directories left out; whatever lies below them is dropped here
// too. Leaving out C:\WORK\NODE_MODULES also removes its PKG.
std::set<std::string> every_but(const std::set<std::string>& gone) {
  std::set<std::string> kept;
  for (const std::string& path : kEvery) {
    // rfind with position 0 tests for a prefix. The added backslash keeps a sibling with a longer
    // name, such as C:\WORK\BUILDER, from counting as below C:\WORK\BUILD. Case matters here, so
    // the cases must spell paths as the tree does.
    const bool below = std::any_of(gone.begin(), gone.end(), [&path](const std::string& top) {
      return path == top || path.rfind(top + "\\", 0) == 0;
    });
    if (!below) kept.insert(path);
  }
  return kept;
}

// Which directory each kind of pattern leaves out, by its parent, name
// and depth below the start.
TEST(Exclude, PatternsByNameAndByPath) {
  const struct {
    const char* start;
    std::string parent;
    const char* name;
    std::int32_t depth;
    bool excluded;
  } cases[] = {
      {"C:\\WORK", "C:\\WORK\\X", "a.tmp", 2, true},            // *.TMP at any depth
      {"C:\\WORK", "C:\\WORK\\BUILD", "cache", 2, true},        // BUILD\CACHE
      {"C:\\WORK", "C:\\WORK\\SRC\\BUILD", "cache", 3, false},  // not below the start's BUILD
      {"C:\\WORK", "C:\\WORK\\BILD", "cache", 2, false},
      {"C:\\WORK", "C:\\WORK", "top", 1, true},  // \TOP
      {"C:\\WORK", "C:\\WORK\\A", "top", 2, false},
      {"C:\\WORK", "C:\\WORK\\SRC", "gen", 2, true},  // C:\WORK\SRC\GEN
      {"C:\\WORK", "C:\\WORK\\LIB", "gen", 2, false},
      {"C:\\WORK", "C:\\WORK", "C:", 1, false},  // C:\ is the root, above the start
      {"C:\\", "C:", "etc", 1, true},            // C:\ETC from the root
      {"C:\\", "C:\\WORK", "src", 2, false},     // the start is the root: C:\WORK\SRC\GEN is deeper
      {"C:\\", "C:\\WORK\\SRC", "gen", 3, true},
  };
  // All six patterns are in force for each case, so an expected false means that none of them
  // matches, not merely the one the case is about.
  const std::vector<std::string> patterns = {"*.TMP", "BUILD\\CACHE", "\\TOP", "C:\\WORK\\SRC\\GEN",
                                             "C:\\",  "C:\\ETC"};
  for (const auto& c : cases) {
    // The start is given to the constructor, since it decides what the anchored and whole-path
    // patterns mean. Each case therefore builds its own object.
    EXPECT_EQ(Exclusions(patterns, c.start).excludes(c.parent, c.name, c.depth), c.excluded)
        << c.start << " " << c.parent << " " << c.name;
  }
}

TEST(Exclude, LeavesOutWhatMatchesWithAllBelowIt) {
  // The set holds the topmost directories left out, and the number counts those alone. With
  // /XNODE_MODULES and /XPKG it stays 2, because PKG lies below a directory that is never entered.
  // The pattern file gives 4: two for node_modules, one for .git/ and one for src/build, with
  // forward slashes, a CR and a last line without an end all accepted.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string pattern_file;  // D:\SKIP.TXT, when not empty
    std::set<std::string> gone;
    unsigned excluded;
  } cases[] = {
      {"a name, in any case, at any depth",
       {"/XNODE_MODULES"},
       "",
       {"C:\\WORK\\NODE_MODULES", "C:\\WORK\\SRC\\node_modules"},
       2},
      {"a wildcard", {"/X.*"}, "", {"C:\\WORK\\.GIT"}, 1},
      {"a path below the start", {"/XBUILD\\CACHE"}, "", {"C:\\WORK\\BUILD\\CACHE"}, 1},
      {"a path anchored at the start", {"/X\\BUILD"}, "", {"C:\\WORK\\BUILD"}, 1},
      {"a whole path", {"/XC:\\WORK\\SRC\\BUILD"}, "", {"C:\\WORK\\SRC\\BUILD"}, 1},
      {"a file of patterns, with a comment and a blank line",
       {"/X@D:\\SKIP.TXT"},
       "# what a build leaves\n\nnode_modules\r\n.git/\nsrc/build",
       {"C:\\WORK\\NODE_MODULES", "C:\\WORK\\SRC\\node_modules", "C:\\WORK\\.GIT", "C:\\WORK\\SRC\\BUILD"},
       4},
      {"one under another that is left out",
       {"/XNODE_MODULES", "/XPKG"},
       "",
       {"C:\\WORK\\NODE_MODULES", "C:\\WORK\\SRC\\node_modules"},
       2},
      {"the start itself, and the root above it", {"/XWORK", "/XC:\\WORK", "/XC:\\"}, "", {}, 0},
      {"a pattern that matches a file", {"/X*.TMP", "/XA.TXT"}, "", {}, 0},
      {"the same pattern twice", {"/X.GIT", "/X.git"}, "", {"C:\\WORK\\.GIT"}, 1},
  };
  // Each case gets a fresh platform, because the console text and the list of told paths would
  // otherwise still hold the run before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    build_tree(fake);
    // The pattern file and the report are both on D:, outside the tree walked, so neither can turn
    // up among the files of the report.
    if (!c.pattern_file.empty()) fake.write_file("D:\\SKIP.TXT", c.pattern_file);
    std::vector<std::string> entered;
    // The paths are copied into strings, since a string_view owns no text and the list is searched
    // after the run.
    fake.on_enter = [&entered](std::string_view path) { entered.emplace_back(path); };
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"/V", "/OD:\\R"});
    ASSERT_EQ(run(fake, arguments), 0) << fake.console;
    const std::string report = fake.file_content("D:\\R");
    EXPECT_EQ(headings(report), every_but(c.gone));
    // Files are never left out.
    EXPECT_THAT(report, HasSubstr("TMP     .TMP"));
    EXPECT_THAT(report, HasSubstr("A       .TXT"));
    // The line is expected even when no directory matched: 0 reads "0 directories", and 1 alone
    // takes "directory".
    EXPECT_THAT(fake.console, HasSubstr(format("\nLeft out by /X: %u director%s\n", c.excluded,
                                               c.excluded == 1 ? "y" : "ies")));
    EXPECT_THAT(fake.console, Not(HasSubstr("unreadable")));
    // Neither entered, told to the platform, nor shown.
    for (const std::string& top : c.gone) {
      const auto below = [&top](const std::string& path) {
        return path == top || path.rfind(top + "\\", 0) == 0;
      };
      EXPECT_TRUE(std::none_of(entered.begin(), entered.end(), below)) << top;
      EXPECT_TRUE(std::none_of(fake.told.begin(), fake.told.end(), below)) << top;
      // The blank or the carriage return after the name makes this a test for the whole path, not
      // for a longer one that begins with the same letters.
      EXPECT_THAT(fake.console, Not(HasSubstr(top + " ")));
      EXPECT_THAT(fake.console, Not(HasSubstr(top + "\r")));
    }
  }
}

TEST(Exclude, TheHeaderNamesThePatterns) {
  FakePlatform fake;
  build_tree(fake);
  ASSERT_EQ(run(fake, {"/F*.TXT", "/F*.C", "/XNODE_MODULES", "/X.GIT", "/OD:\\R"}), 0);
  // Matching from the start of the report fixes the order as well: file patterns first, then
  // exclusions as given on the command line, with the label on the first line of each group.
  EXPECT_THAT(fake.file_content("D:\\R"),
              ::testing::StartsWith(report_title() + "File Search Specification: *.TXT\n"
                                                     "                         : *.C\n"
                                                     "     Excluded Directories: NODE_MODULES\n"
                                                     "                         : .GIT\n"
                                                     "Start Directory: C:\\WORK\n"));
  // Sub-totals and a comparison have the same header.
  ASSERT_EQ(run(fake, {"/TS", "/X.GIT", "/OD:\\TS"}), 0);
  EXPECT_THAT(fake.file_content("D:\\TS"), HasSubstr("File Search Specification: *.*\n"
                                                     "     Excluded Directories: .GIT\n"));
  ASSERT_EQ(run(fake, {"/J", "/X.GIT", "/OD:\\S.JSONL"}), 0);
  // The comparison repeats the /X.GIT of the survey made just before; with other exclusions it
  // would be refused and there would be no header to look at.
  ASSERT_EQ(run(fake, {"/CD:\\S.JSONL", "/X.GIT", "/OD:\\C"}), 0);
  EXPECT_THAT(fake.file_content("D:\\C"), HasSubstr("File Search Specification: *.*\n"
                                                    "     Excluded Directories: .GIT\n"));
}

// The page of a survey shows the tree the report does.
TEST(Exclude, ThePageLeavesThemOut) {
  FakePlatform fake;
  build_tree(fake);
  ASSERT_EQ(run(fake, {"/H", "/XNODE_MODULES", "/OD:\\P.HTML"}), 0) << fake.console;
  const std::string page = fake.file_content("D:\\P.HTML");
  EXPECT_THAT(page, HasSubstr("Excluded Directories: NODE_MODULES"));
  EXPECT_THAT(page, HasSubstr("MAIN"));
  // The header of the page names the pattern NODE_MODULES, so that spelling cannot be searched
  // for. PKG stands for the upper-case directory, and the quoted lower-case name for the one below
  // SRC.
  for (const char* gone : {"PKG", "\"node_modules\""}) EXPECT_THAT(page, Not(HasSubstr(gone)));
  // Without /X, they are there.
  ASSERT_EQ(run(fake, {"/H", "/Y", "/OD:\\P.HTML"}), 0) << fake.console;
  // Finding the same two strings here shows that their absence above was due to /X and not to the
  // way the page writes names. This run replaces the page of the first, hence its /Y.
  for (const char* there : {"PKG", "\"node_modules\""})
    EXPECT_THAT(fake.file_content("D:\\P.HTML"), HasSubstr(there));
}

TEST(Exclude, CountsAndTotalsLeaveThemOut) {
  FakePlatform fake;
  build_tree(fake);
  ASSERT_EQ(run(fake, {"/T", "/XNODE_MODULES"}), 0);
  // 10 directories, 2 left out (with the 1 below one); 9 files, 2 in them.
  EXPECT_THAT(fake.standard_output, HasSubstr("7 Files in 7 Directories using 70 bytes"));

  FakePlatform sub;
  build_tree(sub);
  ASSERT_EQ(run(sub, {"/TS1", "/XNODE_MODULES", "/OD:\\R"}), 0);
  const std::string report = sub.file_content("D:\\R");
  // The 7 directories include the start: C:\WORK, .GIT, BUILD and its CACHE, SRC, and SRC\BUILD
  // and its CACHE.
  EXPECT_THAT(report, HasSubstr("-  Directories:      7   Files:       7   Bytes:            70\n"));
  // The sub-total of SRC does not count SRC itself: its 2 directories are BUILD and BUILD\CACHE,
  // and its 2 files are MAIN.C and D.O. Y.JS would have made it 3 files and 30 bytes.
  EXPECT_THAT(report,
              HasSubstr("\n* C:\\WORK\\SRC                    94.12.31 23:59:58                      \n"
                        "-  Directories:      2   Files:       2   Bytes:            20\n"));
  // The header holds the pattern without a backslash before it, so this finds a path in the report
  // and not the header line.
  EXPECT_THAT(report, Not(HasSubstr("\\NODE_MODULES ")));
}

TEST(Exclude, SurveysRecordThePatternsAndComparisonsHoldToThem) {
  FakePlatform fake;
  build_tree(fake);
  ASSERT_EQ(run(fake, {"/J", "/XNODE_MODULES", "/X.GIT", "/OD:\\S.JSONL"}), 0);
  const std::string survey = fake.file_content("D:\\S.JSONL");
  EXPECT_THAT(survey, HasSubstr("\"patterns\":[\"*.*\"],\"exclude\":[\"NODE_MODULES\",\".GIT\"],"));
  // JSON doubles each backslash, so the text looked for is NODE_MODULES\\PKG.
  EXPECT_THAT(survey, Not(HasSubstr("NODE_MODULES\\\\PKG")));
  EXPECT_THAT(survey, Not(HasSubstr("X.JS")));
  // The 3 are the two node_modules directories and .GIT. PKG is not counted, and exclusions do not
  // add to left_out, which is a count of its own.
  EXPECT_THAT(survey, HasSubstr(",\"left_out\":0,\"excluded\":3}\n"));

  // The same exclusions, in another order: nothing changed.
  fake.console.clear();
  ASSERT_EQ(run(fake, {"/CD:\\S.JSONL", "/X.GIT", "/XNODE_MODULES", "/OD:\\C"}), 0) << fake.console;
  EXPECT_THAT(fake.file_content("D:\\C"), HasSubstr("No changes"));

  // A survey made with exclusions is refused by a run with none and by a run with some of them.
  // The message lists the survey's patterns in the order they were recorded.
  const struct {
    std::vector<std::string> exclusions;
    const char* difference;
  } refused[] = {
      {{}, "it was made leaving out /X NODE_MODULES .GIT, and this run leaves out nothing"},
      {{"/XNODE_MODULES"},
       "it was made leaving out /X NODE_MODULES .GIT, and this run leaves out /X NODE_MODULES"},
  };
  for (const auto& c : refused) {
    fake.console.clear();
    std::vector<std::string> arguments = c.exclusions;
    arguments.insert(arguments.end(), {"/CD:\\S.JSONL", "/OD:\\C2"});
    EXPECT_EQ(run(fake, arguments), 1);
    EXPECT_THAT(fake.console,
                HasSubstr(std::string("\nCannot compare with D:\\S.JSONL: ") + c.difference + "\n\a"));
    // A refused comparison leaves no report behind, not even an empty one.
    EXPECT_FALSE(fake.file_exists("D:\\C2"));
  }

  // A survey without exclusions names none, and one run with /X refuses it.
  ASSERT_EQ(run(fake, {"/J", "/OD:\\PLAIN.JSONL"}), 0);
  // This rules out the key "excluded" as well, since it contains the same letters: a survey made
  // without /X carries neither the patterns nor the count.
  EXPECT_THAT(fake.file_content("D:\\PLAIN.JSONL"), Not(HasSubstr("exclude")));
  fake.console.clear();
  EXPECT_EQ(run(fake, {"/CD:\\PLAIN.JSONL", "/XBUILD", "/OD:\\C3"}), 1);
  EXPECT_THAT(fake.console, HasSubstr("it was made leaving out nothing, and this run leaves out /X BUILD\n"));
}

TEST(Exclude, HelpPage) {
  FakePlatform fake;
  // Showing a help page ends with status 1, not 0, as no survey was made.
  EXPECT_EQ(run(fake, {"/?X"}), 1);
  EXPECT_THAT(fake.console, HasSubstr("\n\nExtended Help for /X<pattern> - Leave out directories.\n"));
  EXPECT_THAT(fake.console,
              HasSubstr("TALLEX '/X@C:\\home\\ann\\skip.txt' - leave out the patterns in skip.txt\n"));
}

TEST(Exclude, BadPatternsAndPatternFilesEndTheRun) {
  // One character over the limit of 1024, used both as an argument and as a line of a pattern
  // file.
  const std::string long_line(1025, 'A');
  const struct {
    std::vector<std::string> arguments;
    std::string pattern_file;
    const char* message;
  } cases[] = {
      {{"/X"}, "", "\nValue of /X is empty: name the directories to leave out, as in /XNODE_MODULES\n\a"},
      {{"/X/B"}, "", "\nValue of /X is empty: name the directories to leave out, as in /XNODE_MODULES\n\a"},
      {{"/X\\"}, "", "\nThe pattern of /X is no directory pattern: it is empty\n\a"},
      {{"/XA\\\\B"},
       "",
       "\nThe pattern of /X is no directory pattern: it holds an empty name between two backslashes\n\a"},
      {{"/X" + long_line}, "", "\nValue of /X is longer than 1024 characters\n\a"},
      {{"/X@"},
       "",
       "\nValue of /X@ is empty: name the file of patterns with backslashes, as in /X@C:\\TMP\\SKIP.TXT\n\a"},
      {{"/X@D:\\NONE.TXT"},
       "",
       "\nCannot read the patterns of /X from D:\\NONE.TXT: No such file or directory\n\a"},
      {{"/X@D:\\SKIP.TXT"},
       "A\n\n" + long_line + "\n",
       "\nLine 3 of the /X patterns in D:\\SKIP.TXT is longer than 1024 bytes\n\a"},
      {{"/X@D:\\SKIP.TXT"},
       "A\nB//C\n",
       "\nThe pattern of /X in D:\\SKIP.TXT, line 2, is no directory pattern: it holds an empty name between "
       "two "
       "backslashes\n\a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    FakePlatform fake;
    build_tree(fake);
    if (!c.pattern_file.empty()) fake.write_file("D:\\SKIP.TXT", c.pattern_file);
    std::vector<std::string> arguments = c.arguments;
    arguments.emplace_back("/OD:\\R");
    EXPECT_EQ(run(fake, arguments), 1);
    EXPECT_THAT(fake.console, HasSubstr(c.message));
    // A bad pattern must end the run before a report is begun.
    EXPECT_FALSE(fake.file_exists("D:\\R"));
  }
}

#ifndef _WIN32
// The real program, traced: at one thread and at several, with reading
// ahead, nothing in an excluded directory is opened or examined, and a
// directory in it that could not be read is never met.
TEST(Exclude, TheBinaryNeverOpensAnExcludedDirectory) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  TempDir temp;
  ::chmod(temp.path().c_str(), 0755);
  // Each of the three places gets 40 directories of 30 files and a sub-directory, so that several
  // threads have plenty to read ahead while the excluded parts lie next to the others.
  for (int i = 0; i < 40; ++i) {
    for (const char* top : {"tree/src/d", "tree/node_modules/pkg", "tree/lib/node_modules/pkg"}) {
      const std::string dir = top + std::to_string(i);
      temp.make_dir(dir + "/sub");
      for (int f = 0; f < 30; ++f) temp.write_file(dir + "/file" + std::to_string(f) + ".txt", "x");
    }
  }
  // With its permissions taken away below, this directory would bring a "Cannot read" message if
  // it were met. That holds for an ordinary user only, since root can read it regardless.
  temp.make_dir("tree/node_modules/locked");
  // Written by the traced run, which runs as an ordinary user.
  ::chmod(temp.make_dir("out").c_str(), 0777);
  ::chmod((temp.path() / "tree/node_modules/locked").c_str(), 0);
  for (const char* threads : {"TALLEX_THREADS=1", "TALLEX_THREADS=4"}) {
    SCOPED_TRACE(threads);
    // The trace is kept beside the tree and not in it, so the run does not come across its own
    // trace. strace starts the file anew for the second thread count.
    const auto trace = temp.path() / "out" / "trace";
    // The -f makes strace follow the threads too; without it, what the workers open ahead would be
    // missing from the trace.
    const Outcome run =
        run_program("/usr/bin/strace", temp.path() / "tree",
                    {"-f", "-qq", "-o", trace.string(), "-e", "trace=openat,openat2,statx,newfstatat",
                     TALLEX_BINARY, "/ONUL", "/Xnode_modules"},
                    "", tallex::testing::as_ordinary_user, {threads});
    if (run.status == tallex::testing::kSkipped) GTEST_SKIP() << "cannot run as an ordinary user here";
    // Both signs are needed to skip: a run that fails for another reason goes on to the checks
    // below and fails there.
    if (run.status != 0 && run.err.find("ptrace") != std::string::npos)
      GTEST_SKIP() << "tracing is not allowed";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("Cannot read")));
    // The 2 are tree/node_modules and tree/lib/node_modules; the 80 pkg directories below them are
    // not counted.
    EXPECT_THAT(run.err, HasSubstr("\nLeft out by /X: 2 directories\n"));
    const std::string calls = read_all(trace);
    EXPECT_THAT(calls, HasSubstr("\"file29.txt\""));  // the trace holds the examinations
    // Its name is examined in its parent's listing; nothing of it is opened,
    // and nothing in it is seen.
    std::istringstream lines(calls);
    for (std::string line; std::getline(lines, line);) {
      // Searching for "openat" finds openat2 as well. Calls that examine the name node_modules are
      // allowed, so both words must be on the same line.
      const bool opened =
          line.find("openat") != std::string::npos && line.find("node_modules") != std::string::npos;
      EXPECT_FALSE(opened) << line;
      // There is no closing quote after pkg, so that this matches all of pkg0 to pkg39.
      EXPECT_THAT(line, Not(HasSubstr("\"pkg")));
      EXPECT_THAT(line, Not(HasSubstr("\"locked\"")));
    }
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace tallex
