// The real binary on small real trees made in a temporary directory.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "binary_run.h"
#include "temp_dir.h"
#include "text/format.h"
#include "text/grouped.h"

namespace tallex {
namespace {

using tallex::testing::as_ordinary_user;
using tallex::testing::ChildSetup;
using tallex::testing::kSkipped;
using tallex::testing::Outcome;
using tallex::testing::read_all;
using tallex::testing::report_with;
using tallex::testing::run_binary;
using tallex::testing::set_mtime;
using tallex::testing::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp.make_dir("tree");
    set_mtime(temp.write_file("tree/notes.txt", "hello\n"), 1994, 12, 31, 23, 59, 58);
    set_mtime(temp.make_dir("tree/sub"), 1995, 1, 2, 3, 4, 6);
    set_mtime(temp.write_file("tree/sub/data.bin", std::string(5000, 'x')), 2001, 3, 5, 12, 0, 0);
    report = root / "TALLEX-C";
    set_mtime(root, 1999, 9, 9, 9, 9, 8);
  }
  TempDir temp;
  std::filesystem::path root;
  std::filesystem::path report;
};

TEST_F(EndToEnd, WritesTheReportAndShowsProgress) {
  const Outcome run = run_binary(root, {});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const std::string text = read_all(report);
  const std::string start = TempDir::to_dos(root);
  EXPECT_THAT(text, StartsWith("TALLEX  (Linux version 1.84)\n        TALLEX project team\n"));
  EXPECT_THAT(text, HasSubstr("\nFile Search Specification: *.*\nStart Directory: " + start +
                              "\nNot showing empty directories\n"));
  // The start directory's heading carries its own date and time.
  EXPECT_THAT(text, HasSubstr("  99.09.09 09:09:08                      \n     TALLEX-C"));
  EXPECT_THAT(text,
              HasSubstr("     notes   .txt             6  94.12.31 23:59:58                      ARCHIVE\n"));
  EXPECT_THAT(text,
              HasSubstr("     data    .bin         5,000  01.03.05 12:00:00                      ARCHIVE\n"));
  EXPECT_THAT(text, HasSubstr("\n3 Files in 2 Directories using 5,006 bytes\n"));
  EXPECT_EQ(text.back(), '\f');
  EXPECT_THAT(text, Not(HasSubstr("\r")));  // Linux line ends

  EXPECT_THAT(run.err, StartsWith("\nTALLEX  (Linux version 1.84)    TALLEX project team\n"));
  EXPECT_THAT(run.err, HasSubstr("Searching Drive for Sub-directories\n"));
  // Nobody watches a file: no progress in it.
  EXPECT_THAT(run.err, Not(HasSubstr("\r")));
  EXPECT_THAT(run.err, HasSubstr("Finished Search - Printing"));
  EXPECT_THAT(run.err, HasSubstr(" lines printed to TALLEX-C\nElapsed time: 0:00:0"));
}

TEST_F(EndToEnd, AsksBeforeOverwriting) {
  ASSERT_EQ(run_binary(root, {}).status, 0);
  const std::string first = read_all(report);

  // No answer (end of input) declines.
  Outcome run = run_binary(root, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.err, HasSubstr("\nFile \"TALLEX-C\" exists - Overwrite (Y/N) No\nProgram Terminated\n"));
  EXPECT_EQ(read_all(report), first);

  run = run_binary(root, {}, "y");
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.err, HasSubstr("Overwrite (Y/N) Yes\n"));
  EXPECT_THAT(read_all(report), HasSubstr("TALLEX-C"));
}

// The report name keeps the case typed: an exact name wins, another case
// finds an existing directory, and a new file gets the name as typed.
TEST_F(EndToEnd, ReportNameKeepsTheCaseTyped) {
  temp.make_dir("Out");
  temp.make_dir("out");
  const std::string base = TempDir::to_dos(temp.path());
  const struct {
    std::string name;
    std::filesystem::path created;
  } cases[] = {
      {base + "\\out\\x.txt", temp.path() / "out/x.txt"},
      {base + "\\Out\\Report.Txt", temp.path() / "Out/Report.Txt"},
      {base + "\\OUT\\y.txt", temp.path() / "Out/y.txt"},  // the first in byte order
  };
  for (const auto& c : cases) {
    const Outcome run = run_binary(root, {"/o" + c.name});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(c.created)) << c.name;
    EXPECT_THAT(run.err, HasSubstr(" lines printed to " + c.name + "\n")) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "out/X.TXT"));
  EXPECT_FALSE(std::filesystem::exists(report));
}

TEST_F(EndToEnd, SparseFileOverFourGibibytesKeepsItsSize) {
  const int fd = ::open((root / "sub/huge.img").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::ftruncate(fd, 5'000'000'000LL), 0);
  ::close(fd);
  const Outcome run = run_binary(root, {"/B"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string text = read_all(report);
  EXPECT_THAT(text, HasSubstr("     huge    .img   5,000,000,000  "));
  EXPECT_THAT(text, HasSubstr("   2 files      5,000,005,000 bytes\n"));
  EXPECT_THAT(text, HasSubstr(" Files in 2 Directories using 5,000,005,006 bytes\n"));
}

// The files of a wide directory are sorted in pieces, and its lines made
// in pieces, on helper threads: the report is the same at any count of
// threads, every line in its place.
TEST_F(EndToEnd, AWideDirectoryListsTheSameAtAnyThreadCount) {
  const std::filesystem::path wide = temp.make_dir("tree/wide");
  // Two pieces to sort, and seventeen of lines: more than are made at a time.
  constexpr int kFiles = 33'000;
  for (int i = 0; i < kFiles; ++i) {
    const std::filesystem::path file = wide / ("f" + std::to_string(i * 7919 % kFiles) + (i % 3 ? ".txt" : ""));
    std::ofstream{file};
    std::filesystem::resize_file(file, static_cast<std::uintmax_t>(i));
  }
  const auto report_at = [this](const char* threads) { return report_with(root, {"/OCON", "/SS"}, threads); };
  const std::string one = report_at("TALLEX_THREADS=1");
  EXPECT_THAT(one, HasSubstr("\n33000 files "));
  // Sorted by size: the file of i bytes is the line after the one of i - 1.
  std::size_t at = one.find("wide");
  for (int i = 0; i < kFiles && at != std::string::npos; i += 997) {
    at = one.find(" " + format("%11s", grouped_number(static_cast<std::uint64_t>(i)).c_str()) + "  ", at);
    EXPECT_NE(at, std::string::npos) << i;
  }
  for (const char* threads : {"TALLEX_THREADS=2", "TALLEX_THREADS=8"}) EXPECT_EQ(report_at(threads), one) << threads;
}

// Workers read ahead below the start of the survey, wherever the run was
// started: in it, in the root, or in a directory elsewhere.
TEST(EndToEndThreads, TheSameWhereverTheRunStarts) {
  TempDir temp;
  // 30 files of 0 to 29 bytes, 435 in all, in each directory; ten times
  // that in a start that holds no directory, enough to be read ahead.
  const auto fill = [&temp](const std::string& dir, std::size_t rounds) {
    for (std::size_t i = 0; i < 30 * rounds; ++i)
      temp.write_file(dir + "/f" + std::to_string(i) + ".txt", std::string(i % 30, 'x'));
  };
  const struct {
    const char* what;
    int leaves;
    bool nested;
  } trees[] = {
      {"files alone", 0, false}, {"directories that hold none", 40, false}, {"one nested", 40, true}};
  const std::filesystem::path elsewhere = temp.make_dir("elsewhere");
  for (const auto& tree : trees) {
    const std::string name = std::string("t") + std::to_string(tree.leaves) + (tree.nested ? "n" : "");
    const std::filesystem::path start = temp.make_dir(name);
    const std::size_t rounds = tree.leaves == 0 ? 10 : 1;
    fill(name, rounds);
    for (int i = 0; i < tree.leaves; ++i)
      fill(temp.make_dir(name + "/d" + std::to_string(i)).lexically_relative(temp.path()).string(), 1);
    if (tree.nested) fill(temp.make_dir(name + "/d0/inner").lexically_relative(temp.path()).string(), 1);
    const auto dirs = static_cast<std::uint64_t>(1 + tree.leaves + (tree.nested ? 1 : 0));
    const std::uint64_t shares = dirs - 1 + rounds;
    const std::string totals =
        format("%s Files in %s Director%s using %s bytes", grouped_number(30 * shares).c_str(),
               grouped_number(dirs).c_str(), dirs == 1 ? "y" : "ies", grouped_number(435 * shares).c_str());
    const struct {
      std::filesystem::path cwd;
      std::vector<std::string> arguments;
    } starts[] = {{start, {"/T"}}, {"/", {start.string(), "/T"}}, {elsewhere, {start.string(), "/T"}}};
    for (const auto& from : starts) {
      for (const char* threads : {"TALLEX_THREADS=1", "TALLEX_THREADS=4"}) {
        const Outcome run = run_binary(from.cwd, from.arguments, "", {}, {threads});
        EXPECT_EQ(run.status, 0) << tree.what << " from " << from.cwd << " " << threads << "\n" << run.err;
        EXPECT_THAT(run.out, HasSubstr(totals)) << tree.what << " from " << from.cwd << " " << threads;
      }
    }
  }
}

TEST_F(EndToEnd, FullDiskIsAFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const Outcome run = run_binary(root, {"/OC:\\dev\\full"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("\nCannot write to C:\\dev\\full: No space left on device\n"));
  EXPECT_THAT(run.err, Not(HasSubstr("lines printed")));
}

TEST_F(EndToEnd, ReportToStandardOutput) {
  const Outcome run = run_binary(root, {"/Ocon", "/FNOTES.*"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\nFile Search Specification: NOTES.*\n"));
  EXPECT_THAT(run.out, HasSubstr("     notes   .txt "));
  EXPECT_THAT(run.out, Not(HasSubstr("data")));
  EXPECT_FALSE(std::filesystem::exists(report));
}

TEST_F(EndToEnd, ErrorsBeforeTheReportCreateNoFile) {
  Outcome run = run_binary(root, {"/Q"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("\nUnknown Switch: /Q\n"));
  run = run_binary(root, {"Q:"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("\nInvalid drive letter-> Q:\n"));
  EXPECT_FALSE(std::filesystem::exists(report));
}

TEST_F(EndToEnd, ClosedStandardErrorCannotCatchTheReport) {
  // With descriptor 2 closed, the report must not land on it.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(root.c_str()) != 0) ::_exit(127);
    ::close(2);
    ::close(0);
    char* argv[] = {const_cast<char*>(TALLEX_BINARY), nullptr};
    ::execv(TALLEX_BINARY, argv);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string text = read_all(report);
  EXPECT_THAT(text, Not(HasSubstr("Searching")));
  EXPECT_THAT(text, StartsWith("TALLEX  (Linux"));
}

// "Lines printed" is what `wc -l` counts; a file written at midnight shows
// its time, and a later year keeps the date eight characters wide.
TEST_F(EndToEnd, LineCountAndDatesAsWritten) {
  set_mtime(temp.write_file("tree/midnight.txt", ""), 2030, 6, 1, 0, 0, 0);
  for (const char* width : {"/W80", "/W132"}) {
    const Outcome run = run_binary(root, {width, "/B", "/Fnotes.txt", "/F*.TXT"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = read_all(report);
    const auto lines = std::count(text.begin(), text.end(), '\n');
    EXPECT_THAT(run.err, HasSubstr("\n" + std::to_string(lines) + " lines printed to TALLEX-C\n")) << width;
    EXPECT_THAT(text, HasSubstr("  30.06.01 00:00:00 ")) << width;
    std::filesystem::remove(report);
  }
}

// The entries every Linux tool has, on standard output; any other option
// in that manner is an unknown switch.
TEST_F(EndToEnd, GnuStyleEntryPoints) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out_start;
    std::string err_part;
  } cases[] = {
      {{"--help"}, 0, "Usage: tallex [DRIVE | DIRECTORY] [/SWITCH ...]\n", ""},
      {{"/R", "-h"}, 0, "Usage: tallex [DRIVE | DIRECTORY] [/SWITCH ...]\n", ""},
      {{"--version"}, 0, "tallex 1.84\nFree to use, copy and change; it comes with no warranty.\n", ""},
      {{"-x"}, 1, "", "\nUnknown Switch: -x\n\nSyntax: TALLEX"},
      {{"--Frobnicate"}, 1, "", "\nUnknown Switch: --Frobnicate\n"},
  };
  for (const auto& c : cases) {
    const Outcome run = run_binary(root, c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments.back();
    EXPECT_THAT(run.out, StartsWith(c.out_start)) << c.arguments.back();
    EXPECT_THAT(run.err, HasSubstr(c.err_part)) << c.arguments.back();
    if (c.status == 0) {
      EXPECT_EQ(run.err, "") << c.arguments.back();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(report));
}

// The bash completion offers the switches' values, in the case typed.
TEST_F(EndToEnd, BashCompletion) {
  if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP() << "no bash";
  const std::string script = std::string("source ") + TALLEX_SOURCE_DIR + "/completion/tallex.bash; " +
                             "for w in /S /w; do COMP_WORDS=(tallex \"$w\"); COMP_CWORD=1; _tallex; "
                             "echo \"${COMPREPLY[*]}\"; done";
  const Outcome run = tallex::testing::run_program("/bin/bash", root, {"-c", script});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "/SF /SE /SD /SS /SN\n/w80 /w132\n");
}

// What is wrong with the report's name or the earlier survey is said before
// the walk begins, and nothing is made; run as an ordinary user, so that
// permissions bite.
TEST_F(EndToEnd, RefusalsComeBeforeTheWalk) {
  ::chmod(temp.path().c_str(), 0755);
  ::chmod(root.c_str(), 0777);
  temp.make_dir("tree/locked");
  temp.write_file("tree/locked/old.txt", "old report");
  ::chmod((root / "locked" / "old.txt").c_str(), 0666);
  ::chmod((root / "locked").c_str(), 0555);
  temp.write_file("tree/report.txt", "\nTALLEX  (Linux version 1.84)\n");
  temp.write_file("tree/secret.jsonl", "{}\n");
  ::chmod((root / "secret.jsonl").c_str(), 0);
  std::filesystem::create_symlink("notes.txt", root / "link");
  const ChildSetup ordinary = [] { return as_ordinary_user(); };
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"/Osub"}, "\nCannot open sub for output: Is a directory\n"},
      {{"/J", "/Osub"}, "\nCannot open sub for output: Is a directory\n"},
      {{"/Osub\\"}, "\nCannot open sub\\ for output: Is a directory\n"},
      {{"/Onone\\x.txt"}, "\nCannot open none\\x.txt for output: No such file or directory\n"},
      {{"/Onotes.txt\\x.txt"}, "\nCannot open notes.txt\\x.txt for output: Not a directory\n"},
      {{"/Olocked\\new.txt"}, "\nCannot open locked\\new.txt for output: Permission denied\n"},
      {{"/Olocked\\old.txt"},
       "\nCannot open locked\\old.txt for output: no new report can be made beside it: Permission denied\n"},
      {{"/Olink"}, "\nCannot open link for output: it is a symbolic link, which is never followed\n"},
      {{"/Creport.txt"},
       "\nCannot compare with report.txt, line 1: not a survey of this program (a text report?)\n"},
      {{"/Csecret.jsonl"}, "\nCannot read the earlier survey secret.jsonl: Permission denied\n"},
      {{"/Csub"}, "\nCannot read the earlier survey sub: Is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Outcome run = run_binary(root, c.arguments, "", ordinary);
    if (run.status == kSkipped) GTEST_SKIP() << "cannot run as an ordinary user here";
    if (::geteuid() != 0 && ::access((root / "locked").c_str(), W_OK) == 0)
      GTEST_SKIP() << "permissions do not bite";
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_THAT(run.err, Not(HasSubstr("Searching Drive")));
  }
  EXPECT_FALSE(std::filesystem::exists(report));
  EXPECT_FALSE(std::filesystem::exists(root / "none"));
  EXPECT_EQ(read_all(root / "locked" / "old.txt"), "old report");
  // Only the refusals move: a name that can be written still gets its
  // question after the walk.
  const Outcome asked = run_binary(root, {"/Onotes.txt"}, "N");
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_LT(asked.err.find("Searching Drive"), asked.err.find("exists - Overwrite (Y/N)"));
  ::chmod((root / "locked").c_str(), 0755);
}

// Directories that cannot be read are left out: the run completes, names
// each once, and says so in its status. The start itself unreadable ends
// the run at once.
TEST_F(EndToEnd, UnreadableDirectoriesAreLeftOut) {
  ::chmod(temp.path().c_str(), 0755);
  temp.make_dir("tree/locked/below");
  temp.write_file("tree/locked/below/secret.txt", "x");
  temp.make_dir("tree/unlistable");
  ::chmod((root / "locked").c_str(), 0700);
  ::chmod((root / "unlistable").c_str(), 0311);  // entered, never listed
  const ChildSetup ordinary = [] { return as_ordinary_user(); };
  for (const bool totals_only : {false, true}) {
    std::vector<std::string> arguments{"/OCON"};
    if (totals_only) arguments.push_back("/T");
    const Outcome run = run_binary(root, arguments, "", ordinary);
    if (run.status == kSkipped) GTEST_SKIP() << "cannot run as an ordinary user here";
    if (::geteuid() != 0 && ::access((root / "locked").c_str(), R_OK) == 0)
      GTEST_SKIP() << "permissions do not bite";
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string base = TempDir::to_dos(root);
    EXPECT_THAT(run.err, HasSubstr("Cannot read: " + base + "\\locked - left out"));
    EXPECT_THAT(run.err, HasSubstr("Cannot read: " + base + "\\unlistable - left out"));
    EXPECT_THAT(run.err, HasSubstr("\nLeft out, unreadable: 2 directories\nElapsed time: "));
    // Totals only shows empty directories, and so counts the two left out.
    EXPECT_THAT(totals_only ? run.out : run.err,
                HasSubstr(totals_only ? "\n2 Files in 4 Directories using 5,006 bytes\n"
                                      : "\n2 Files in 2 Directories using 5,006 bytes\n"));
    if (!totals_only) {
      EXPECT_THAT(run.out, HasSubstr("\n2 Files in 2 Directories using 5,006 bytes\n\f"));
      EXPECT_THAT(run.out, Not(HasSubstr("Bad End")));
    }
  }
  const Outcome start = run_binary(root / "unlistable", {"/T"}, "", ordinary);
  EXPECT_EQ(start.status, 1);
  EXPECT_THAT(start.err, EndsWith("\nCannot read: " + TempDir::to_dos(root) + "\\unlistable\n"));
}

TEST_F(EndToEnd, StartDirectoryThatWasRemovedOrHoldsABackslash) {
  const std::filesystem::path gone = temp.make_dir("gone");
  const Outcome removed = run_binary(gone, {"/T"}, "", [&gone] { return ::rmdir(gone.c_str()) == 0; });
  EXPECT_EQ(removed.status, 1);
  EXPECT_THAT(removed.err, EndsWith("\nThe current directory no longer exists: change to one that does\n"));
  EXPECT_THAT(removed.err, Not(HasSubstr("Searching")));

  const Outcome slash = run_binary(temp.make_dir("back\\slash"), {});
  EXPECT_EQ(slash.status, 1);
  EXPECT_THAT(slash.err,
              EndsWith("\nThe current directory cannot be named: a name in its path holds a backslash\n"));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "back\\slash/TALLEX-C"));
}

// A directory named by its Linux path is the one surveyed, absolute or
// relative, with the same totals as a run from inside it; the report stays
// where the program was started. A Linux path is never read as switches.
TEST_F(EndToEnd, DirectoryToSurveyByItsPath) {
  const std::string sub = (root / "sub").string();
  const Outcome inside = run_binary(root / "sub", {"/T"});
  ASSERT_EQ(inside.status, 0) << inside.err;
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{sub, "/T"},
                                                    {"./sub/", "/T"},
                                                    {"/T", "sub"},
                                                    {TempDir::to_dos(root / "sub"), "/T"}}) {
    const Outcome run = run_binary(root, arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, inside.out) << arguments.front();
  }
  const Outcome surveyed = run_binary(root, {"sub"});
  EXPECT_EQ(surveyed.status, 0) << surveyed.err;
  const std::string text = read_all(report);
  EXPECT_THAT(text, HasSubstr("Start Directory: " + TempDir::to_dos(root / "sub") + "\n"));
  EXPECT_THAT(text, HasSubstr("1 File in 1 Directory using 5,000 bytes"));
  EXPECT_FALSE(std::filesystem::exists(root / "sub" / "TALLEX-C"));

  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } refused[] = {
      {{"sub", "/R"}, "\nA directory to survey and /R cannot go together: sub\n"},
      {{"sub", "."}, "\nOnly one directory can be surveyed at a time: sub or .\n"},
      {{"notes.txt"},
       "\nNot a drive or a directory: notes.txt\nTo give a pattern, quote it for the shell, as in "
       "'/F*.TXT'\n"},
      {{"/B/RX"}, "\nUnknown Switch: /RX\n"},
      // Paths meant as paths, and values after a space.
      {{sub + "x/y", "/T"}, "\nNo such drive or directory: " + sub + "x/y\n"},
      {{TempDir::to_dos(root / "subx")},
       "\nNo such drive or directory: " + TempDir::to_dos(root / "subx") + "\n"},
      {{"/TS", "2"}, "\n/TS takes its depth without a space: /TS2\n"},
      {{"/O", "report.txt"}, "\n/O takes its name without a space: /Oreport.txt\n"},
      {{"/MD2026-12-01"}, "Error in Modify date: dates are written yyyymmdd, without dashes: /MD20261201\n"},
  };
  for (const auto& c : refused) {
    const Outcome run = run_binary(root, c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments.front();
    EXPECT_THAT(run.err, HasSubstr(c.message)) << c.arguments.front();
  }  // A one-letter directory is no drive; the message says how to name it.
  temp.make_dir("tree/t");
  const Outcome letter = run_binary(root, {"t"});
  EXPECT_EQ(letter.status, 1);
  EXPECT_THAT(letter.err, HasSubstr("\nInvalid drive letter-> T:\nto survey the directory t, write ./t\n"));
  EXPECT_EQ(run_binary(root, {"./t", "/T"}).status, 0);
}

// For scripts: /Y replaces a report without asking; a bad TALLEX_THREADS
// is said, not passed over; --help into a full disk is a failure.
TEST_F(EndToEnd, UnattendedRuns) {
  temp.write_file("tree/TALLEX-C", "old report");
  const Outcome replaced = run_binary(root, {"/Y"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_THAT(replaced.err, Not(HasSubstr("Overwrite")));
  EXPECT_THAT(read_all(report), StartsWith("TALLEX  (Linux version 1.84)\n"));

  for (const char* wrong : {"0", "257", "four", "8x", ""}) {
    const Outcome run = run_binary(root, {"/T"}, "", {}, {std::string("TALLEX_THREADS=") + wrong});
    EXPECT_EQ(run.status, 1) << wrong;
    EXPECT_THAT(run.err,
                HasSubstr(std::string("\nTALLEX_THREADS must be a whole number from 1 to 256, not \"") +
                          wrong + "\"\n"));
  }
  if (std::filesystem::exists("/dev/full")) {
    for (const char* entry : {"--help", "--version"}) {
      const Outcome full = run_binary(root, {entry}, "", [] {
        const int fd = ::open("/dev/full", O_WRONLY);
        return fd >= 0 && ::dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
      });
      EXPECT_EQ(full.status, 1) << entry;
      EXPECT_EQ(full.err, "tallex: write error: No space left on device\n") << entry;
    }
  }
}

// A reader that went away ends the run as it ends a filter: by SIGPIPE,
// with nothing more written.
TEST_F(EndToEnd, ClosedPipeEndsTheRunQuietly) {
  for (const int stream : {1, 2}) {
    const Outcome run = run_binary(root, {"/OCON"}, "", [stream] {
      int fds[2];
      if (::pipe(fds) != 0) return false;
      ::dup2(fds[1], stream);
      ::close(fds[0]);
      ::close(fds[1]);
      return true;
    });
    EXPECT_EQ(run.signal, SIGPIPE) << stream;
    EXPECT_THAT(run.err, Not(HasSubstr("Cannot write"))) << stream;
  }
}

// A signal marks the open report and says so before the program ends by
// the same signal. The report goes to a pipe that the test reads only
// after the signal, so the program is surely in the middle of writing.
TEST_F(EndToEnd, InterruptMarksTheReport) {
  for (int i = 0; i < 5000; ++i) temp.write_file("tree/sub/file" + std::to_string(i) + ".txt", "");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  TempDir io;
  const auto err_path = io.path() / "err";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(root.c_str()) != 0) ::_exit(127);
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    char* argv[] = {const_cast<char*>(TALLEX_BINARY), const_cast<char*>("/OCON"), nullptr};
    char tz[] = "TZ=UTC";
    char* env[] = {tz, nullptr};
    ::execve(TALLEX_BINARY, argv, env);
    ::_exit(127);
  }
  ::close(fds[1]);
  // The pipe is full once the program has written its first buffer.
  for (int tries = 0; tries < 500; ++tries) {
    pollfd ready{fds[0], POLLIN, 0};
    if (::poll(&ready, 1, 10) > 0) break;
  }
  ::usleep(100'000);
  ::kill(child, SIGINT);
  std::string written;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    written.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_THAT(written, EndsWith("\n\n********************** Bad End **********************\n"));
  EXPECT_THAT(read_all(err_path), EndsWith("\nProgram Interrupted\n"));
}

// The program at its overwrite prompt on a real terminal (a pseudo-terminal
// whose other side the test holds).
class TerminalPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp.make_dir("tree");
    temp.write_file("tree/TALLEX-C", "old report");
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) GTEST_SKIP() << "no pseudo-terminal here";
    if (pid == 0) {
      // This side plays the shell: the program runs as a job of its own in
      // the foreground, so that a stop really stops it.
      ::signal(SIGTTOU, SIG_IGN);
      const rlimit no_core{0, 0};  // a signal that dumps core leaves none behind
      ::setrlimit(RLIMIT_CORE, &no_core);
      const pid_t job = ::fork();
      if (job == 0) {
        ::setpgid(0, 0);
        if (::chdir(root.c_str()) != 0) ::_exit(127);
        ::signal(SIGTTOU, SIG_DFL);
        char* argv[] = {const_cast<char*>(TALLEX_BINARY), nullptr};
        char tz[] = "TZ=UTC";
        char* env[] = {tz, nullptr};
        ::execve(TALLEX_BINARY, argv, env);
        ::_exit(127);
      }
      ::setpgid(job, job);
      ::tcsetpgrp(STDIN_FILENO, job);
      int status = 0;
      while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
      }
      if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::kill(::getpid(), WTERMSIG(status));
      }
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
    }
    child = pid;
  }
  void TearDown() override {
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    if (master >= 0) ::close(master);
  }

  // Sends `signal_number` to the program, the terminal's foreground job.
  void signal_job(int signal_number) {
    for (int tries = 0; tries < 200; ++tries) {
      const pid_t job = ::tcgetpgrp(master);
      if (job > 0 && job != child) {
        ::kill(-job, signal_number);
        return;
      }
      ::usleep(10'000);
    }
    ADD_FAILURE() << "the program never became the foreground job";
  }

  // Whether the job is stopped, waiting at most two seconds for it.
  bool job_stopped() {
    const pid_t job = ::tcgetpgrp(master);
    for (int tries = 0; tries < 200; ++tries) {
      std::ifstream stat("/proc/" + std::to_string(job) + "/stat");
      std::string pid_text, name, state;
      stat >> pid_text >> name >> state;
      if (state == "T") return true;
      ::usleep(10'000);
    }
    return false;
  }

  // Reads what the program shows until `text` has appeared (or 10 s pass).
  bool read_until(const std::string& text) {
    for (int waited = 0; shown.find(text) == std::string::npos; ++waited) {
      pollfd ready{master, POLLIN, 0};
      if (waited > 100 || ::poll(&ready, 1, 100) < 0) return false;
      if (ready.revents & POLLIN) {
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) return shown.find(text) != std::string::npos;
        shown.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return true;
  }

  // The prompt is shown just before the key read changes the terminal.
  bool raw_mode_within_seconds() {
    for (int tries = 0; tries < 200; ++tries) {
      if (!echoing()) return true;
      ::usleep(10'000);
    }
    return false;
  }

  bool echoing() {
    termios mode{};
    ::tcgetattr(master, &mode);
    return (mode.c_lflag & ECHO) != 0 && (mode.c_lflag & ICANON) != 0;
  }

  int wait_child() {
    int status = 0;
    ::waitpid(child, &status, 0);
    child = -1;
    return status;
  }

  TempDir temp;
  std::filesystem::path root;
  int master = -1;
  pid_t child = -1;
  std::string shown;
};

TEST_F(TerminalPrompt, ReadsSingleKeysWithoutEcho) {
  ASSERT_TRUE(read_until("Overwrite (Y/N) \a")) << shown;
  ASSERT_TRUE(raw_mode_within_seconds());
  ASSERT_EQ(::write(master, "x", 1), 1);
  ASSERT_TRUE(read_until("\a\a"));
  // Each key read restores the terminal; the next one sets it again.
  ASSERT_TRUE(raw_mode_within_seconds());
  ASSERT_EQ(::write(master, "y", 1), 1);
  ASSERT_TRUE(read_until("Yes"));
  ASSERT_TRUE(read_until("Elapsed time"));
  EXPECT_TRUE(echoing());
  const int status = wait_child();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_THAT(shown, HasSubstr("Overwrite (Y/N) \a\aYes")) << shown;  // no key echoed
  EXPECT_NE(read_all(root / "TALLEX-C"), "old report");
}

TEST_F(TerminalPrompt, SignalRestoresTheTerminal) {
  ASSERT_TRUE(read_until("Overwrite (Y/N) \a")) << shown;
  ASSERT_TRUE(raw_mode_within_seconds());
  signal_job(SIGTERM);
  ASSERT_TRUE(read_until("Program Interrupted")) << shown;
  const int status = wait_child();
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(echoing());
  EXPECT_EQ(read_all(root / "TALLEX-C"), "old report");
}

// A signal that ends the program without being an interrupt (Ctrl-\\)
// still leaves the terminal as it was.
TEST_F(TerminalPrompt, EverySignalThatEndsItRestoresTheTerminal) {
  ASSERT_TRUE(read_until("Overwrite (Y/N) \a")) << shown;
  ASSERT_TRUE(raw_mode_within_seconds());
  signal_job(SIGQUIT);
  const int status = wait_child();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT) << status;
  EXPECT_TRUE(echoing());
  EXPECT_EQ(read_all(root / "TALLEX-C"), "old report");
}

// Stopped twice at the prompt, the terminal is as it was each time; after
// each continue the prompt reads single keys again.
TEST_F(TerminalPrompt, StoppedTwiceLeavesTheTerminalAsItWas) {
#ifdef TALLEX_THREAD_SANITIZED
  GTEST_SKIP() << "ThreadSanitizer runs signal handlers only at points of its own, so a stop at the prompt "
                  "does not happen as it does for a user";
#endif
  ASSERT_TRUE(read_until("Overwrite (Y/N) \a")) << shown;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(raw_mode_within_seconds()) << round;
    signal_job(SIGTSTP);
    ASSERT_TRUE(job_stopped()) << round;
    EXPECT_TRUE(echoing()) << round;
    signal_job(SIGCONT);
  }
  ASSERT_TRUE(raw_mode_within_seconds());
  ASSERT_EQ(::write(master, "n", 1), 1);
  ASSERT_TRUE(read_until("Program Terminated"));
  const int status = wait_child();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(echoing());
  // The progress shows on a terminal.
  EXPECT_THAT(shown, HasSubstr("Searching Drive for Sub-directories"));
  EXPECT_THAT(shown, HasSubstr("\r"));
}

}  // namespace
}  // namespace tallex
