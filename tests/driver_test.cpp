// Whole runs of the driver on the fake platform: header, prompt, failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "test_support.h"

namespace tallex {
namespace {

using namespace tallex::testing;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.add_dir("C:\\WORK");
    fake.set_current("C:\\WORK");
  }
  FakePlatform fake;
};

TEST_F(DriverTest, EmptyTreeGivesHeaderAndShortSummary) {
  EXPECT_EQ(run(fake, {"/od:\\report"}), 0);

  EXPECT_EQ(fake.file_content("D:\\REPORT"), report_title() +
                                                 "File Search Specification: *.*\n"
                                                 "Start Directory: C:\\WORK\n"
                                                 "Not showing empty directories\n"
                                                 "\n\nNo files found that match File Search Specification\n");
  // 13 lines for the header, 3 for the short summary; the name as typed.
  EXPECT_EQ(fake.console, kBanner + walk_line(1, "C:\\WORK") + "Searching Drive for Sub-directories\n" +
                              padded78("Finished Search - Printing") + pass_line(0, "C:\\WORK") + "   0\r" +
                              padded78("Finished Printing") +
                              "\n\nNo files found that match File Search Specification\n"
                              "\n16 lines printed to d:\\report\n"
                              "Elapsed time: 0:00:00\n");
  EXPECT_EQ(fake.current_dir(), "C:\\WORK");
}

TEST_F(DriverTest, DefaultReportIsWrittenWhereTheRunStartedAndListsItself) {
  fake.clock_step = 3661;
  EXPECT_EQ(run(fake), 0);
  const std::string report = fake.file_content("C:\\WORK\\TALLEX-C");
  EXPECT_THAT(report, HasSubstr("\n* C:\\WORK"));
  EXPECT_THAT(report, HasSubstr("     TALLEX-C" + std::string(17, ' ') +
                                "0  94.12.31 23:59:58                      ARCHIVE\n"));
  EXPECT_EQ(report.back(), '\f');
  EXPECT_THAT(fake.console, HasSubstr(" lines printed to TALLEX-C\nElapsed time: 1:01:01\n"));
}

TEST_F(DriverTest, OverwritePromptRingsUntilYes) {
  fake.add_file("C:\\WORK\\TALLEX-C", 9);
  fake.keys = {'x', 0, 'y'};
  EXPECT_EQ(run(fake), 0);
  EXPECT_THAT(fake.console, HasSubstr("\nFile \"TALLEX-C\" exists - Overwrite (Y/N) \a\a\aYes\n"));
  EXPECT_EQ(fake.keys_read, 3);
  EXPECT_THAT(fake.file_content("C:\\WORK\\TALLEX-C"), StartsWith(report_title()));
}

TEST_F(DriverTest, DeclinedOverwriteLeavesTheReportAlone) {
  for (const bool end_of_input : {false, true}) {
    FakePlatform local;
    local.add_dir("C:\\WORK");
    local.set_current("C:\\WORK");
    local.add_file("C:\\WORK\\OLD.TXT", 3);
    if (!end_of_input) local.keys = {'n'};
    EXPECT_EQ(run(local, {"/OOLD.TXT"}), 0);
    EXPECT_EQ(local.file_content("C:\\WORK\\OLD.TXT"), "");
    const std::string tail = "\nFile \"OLD.TXT\" exists - Overwrite (Y/N) \aNo\nProgram Terminated\n";
    EXPECT_EQ(local.console.substr(local.console.size() - tail.size()), tail);
    EXPECT_EQ(local.keys_read, 1);
  }
}

// The report is the file of the name typed: a file whose name differs in
// case is left alone, and no question is asked for it; a directory of that
// name is refused before any question; with /Y an existing report is
// replaced without one.
TEST(DriverReport, WhichFileTheReportIs) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    const char* console_end;
    const char* written;  // the file the report went to
  } cases[] = {
      {"another case",
       {"/Oold.txt"},
       0,
       "lines printed to old.txt\nElapsed time: 0:00:00\n",
       "C:\\WORK\\old.txt"},
      {"a directory", {"/OSUB"}, 1, "", nullptr},
      {"replaced without asking",
       {"/OOLD.TXT", "/Y"},
       0,
       "lines printed to OLD.TXT\nElapsed time: 0:00:00\n",
       "C:\\WORK\\OLD.TXT"},
  };
  for (const auto& c : cases) {
    FakePlatform local;
    local.add_dir("C:\\WORK");
    local.set_current("C:\\WORK");
    local.add_file("C:\\WORK\\OLD.TXT", 3);
    local.add_dir("C:\\WORK\\SUB");
    EXPECT_EQ(run(local, c.arguments), c.status) << c.what;
    EXPECT_EQ(local.keys_read, 0) << c.what;
    EXPECT_THAT(local.console, Not(HasSubstr("Overwrite"))) << c.what;
    if (c.written != nullptr) {
      EXPECT_THAT(local.console, EndsWith(c.console_end)) << c.what;
      EXPECT_THAT(local.file_content(c.written), StartsWith(report_title())) << c.what;
    } else {
      EXPECT_THAT(local.console, EndsWith("\nCannot open SUB for output: Is a directory\n\a")) << c.what;
    }
    if (std::string(c.what) == "another case") {
      EXPECT_TRUE(local.file_exists("C:\\WORK\\OLD.TXT"));
      EXPECT_EQ(local.file_content("C:\\WORK\\OLD.TXT"), "") << "untouched";
    }
  }
}

TEST_F(DriverTest, ReportThatCannotBeOpened) {
  fake.fail_report_open = true;
  fake.set_drive(4);
  fake.set_current("C:\\WORK");
  EXPECT_EQ(run(fake, {"/OX.TXT"}), 1);
  EXPECT_THAT(fake.console, HasSubstr("Finished Search - Printing"));
  const std::string tail = "\nCannot open X.TXT for output: Permission denied\n\a";
  EXPECT_EQ(fake.console.substr(fake.console.size() - tail.size()), tail);
  EXPECT_FALSE(fake.file_exists("C:\\WORK\\X.TXT"));
}

TEST_F(DriverTest, ReportInAMissingDirectoryIsRefused) {
  EXPECT_EQ(run(fake, {"/OC:\\NOWHERE\\R.TXT"}), 1);
  EXPECT_THAT(fake.console,
              HasSubstr("\nCannot open C:\\NOWHERE\\R.TXT for output: No such file or directory\n\a"));
}

// A directory that cannot be read, found by the walk or gone by the time
// of the pass, counts as an empty one: the run completes and the report
// is whole, but the status tells that something was left out.
TEST_F(DriverTest, UnreadableDirectoriesAreLeftOutAndTheStatusSaysSo) {
  fake.add_dir("C:\\WORK\\LOCKED");
  fake.add_dir("C:\\WORK\\GONE");
  fake.add_file("C:\\WORK\\GONE\\B.TXT", 7);
  fake.add_file("C:\\WORK\\A.TXT", 5);
  fake.unenterable = {"C:\\WORK\\LOCKED"};
  fake.on_open_report = [this] { fake.unenterable.insert("C:\\WORK\\GONE"); };
  EXPECT_EQ(run(fake, {"/OD:\\R", "/V"}), 1);
  const std::string report = fake.file_content("D:\\R");
  EXPECT_THAT(report, HasSubstr("\n* C:\\WORK\\GONE"));
  EXPECT_THAT(report, HasSubstr("\n* C:\\WORK\\LOCKED"));
  EXPECT_THAT(report, HasSubstr("\n1 File in 3 Directories using 5 bytes\n\f"));
  EXPECT_THAT(report, Not(HasSubstr("Bad End")));
  EXPECT_THAT(fake.console,
              HasSubstr(walk_line(3, "C:\\WORK\\GONE") +
                        padded78("Cannot read: C:\\WORK\\LOCKED - left out: Permission denied")));
  EXPECT_THAT(fake.console, HasSubstr(padded78("Cannot read: C:\\WORK\\GONE - left out: Permission denied") +
                                      pass_line(1, "C:\\WORK\\GONE") + "   0\r"));
  EXPECT_THAT(
      fake.console,
      EndsWith(" lines printed to D:\\R\n\nLeft out, unreadable: 2 directories\nElapsed time: 0:00:00\n"));
  EXPECT_EQ(fake.current_dir(), "C:\\WORK");
}

// C:\T, current, with A, P (holding C1 and C2) and Z, one file in each
// but the start.
void add_small_tree(FakePlatform& fake) {
  fake.add_dir("C:\\T");
  for (const char* dir : {"C:\\T\\A", "C:\\T\\P", "C:\\T\\P\\C1", "C:\\T\\P\\C2", "C:\\T\\Z"}) {
    fake.add_dir(dir);
    fake.add_file(std::string(dir) + "\\f.txt", 1);
  }
  fake.set_current("C:\\T");
}

// Whatever goes away, is renamed or is replaced while the walk goes on, or
// between the walk and the pass, is left out once, named with its reason;
// the run completes with its report whole, and the status says so.
TEST(TreeChanges, LeftOutOnceAndTheRunCompletes) {
  const std::string gone = "No such file or directory";
  const struct {
    const char* what;
    const char* when_entering;  // the walk's entering of it; null: between walk and pass
    std::function<void(FakePlatform&)> change;
    std::vector<std::string> left_out;  // with their reasons, in order
    const char* summary;
  } cases[] = {
      {"a leaf gone after its parent was listed",
       "C:\\T\\Z",
       [](FakePlatform& f) { f.remove("C:\\T\\Z"); },
       {"C:\\T\\Z - left out: " + gone},
       "4 Files in 4 Directories using 4 bytes"},
      {"the parent gone while the walk is below it",
       "C:\\T\\P\\C2",
       [](FakePlatform& f) { f.remove("C:\\T\\P"); },
       {"C:\\T\\P\\C2 - left out: " + gone, "C:\\T\\P - left out: " + gone,
        "C:\\T\\P\\C1 - left out: " + gone},
       "2 Files in 2 Directories using 2 bytes"},
      {"a directory replaced by a file",
       "C:\\T\\A",
       [](FakePlatform& f) {
         f.remove("C:\\T\\A");
         f.add_file("C:\\T\\A", 9);
       },
       {"C:\\T\\A - left out: Not a directory"},
       "5 Files in 5 Directories using 13 bytes"},
      {"a directory renamed",
       "C:\\T\\A",
       [](FakePlatform& f) {
         f.remove("C:\\T\\A");
         f.add_dir("C:\\T\\A2");
         f.add_file("C:\\T\\A2\\a.txt", 1);
       },
       {"C:\\T\\A - left out: " + gone},
       "4 Files in 4 Directories using 4 bytes"},
      {"another directory in its place",
       "C:\\T\\A",
       [](FakePlatform& f) {
         f.remove("C:\\T\\A");
         f.add_dir("C:\\T\\A");
         f.add_file("C:\\T\\A\\a.txt", 1);
       },
       {"C:\\T\\A - left out: another directory now stands in its place"},
       "4 Files in 4 Directories using 4 bytes"},
      {"a leaf gone between the walk and the pass",
       nullptr,
       [](FakePlatform& f) { f.remove("C:\\T\\Z"); },
       {"C:\\T\\Z - left out: " + gone},
       "4 Files in 4 Directories using 4 bytes"},
      {"another directory in its place after the walk",
       nullptr,
       [](FakePlatform& f) {
         f.remove("C:\\T\\P\\C1");
         f.add_dir("C:\\T\\P\\C1");
         f.add_file("C:\\T\\P\\C1\\new.txt", 50);
       },
       {"C:\\T\\P\\C1 - left out: another directory now stands in its place"},
       "4 Files in 4 Directories using 4 bytes"},
  };
  for (const auto& c : cases) {
    FakePlatform fake;
    add_small_tree(fake);
    bool changed = false;
    const auto change = [&] {
      if (!changed) c.change(fake);
      changed = true;
    };
    if (c.when_entering != nullptr) {
      fake.on_enter = [&](std::string_view path) {
        if (path == c.when_entering) change();
      };
    } else {
      fake.on_open_report = change;
    }
    EXPECT_EQ(run(fake, {"/OD:\\R"}), 1) << c.what;
    ASSERT_TRUE(changed) << c.what;
    std::size_t at = 0;
    for (const std::string& line : c.left_out) {
      at = fake.console.find(padded78("Cannot read: " + line), at);
      EXPECT_NE(at, std::string::npos) << c.what << ": " << line << "\n" << fake.console;
    }
    std::size_t lines = 0;
    for (std::size_t found = 0; (found = fake.console.find("Cannot read: ", found)) != std::string::npos;
         ++found)
      ++lines;
    EXPECT_EQ(lines, c.left_out.size()) << c.what << ": each once";
    const std::string report = fake.file_content("D:\\R");
    EXPECT_THAT(report, HasSubstr(std::string("\n") + c.summary + "\n")) << c.what << "\n" << report;
    EXPECT_THAT(report, Not(HasSubstr("Bad End"))) << c.what;
    EXPECT_THAT(fake.console, HasSubstr(format("\nLeft out, unreadable: %zu director%s\n", c.left_out.size(),
                                               c.left_out.size() == 1 ? "y" : "ies")))
        << c.what;
  }
}

// Where link counts tell that a directory holds no directory, the walk
// does not read it and the pass reads it once: the report, the status and
// the directories left out stay the same, whatever the tree.
TEST(TreeChanges, LeavesTheWalkNeedNotReadChangeNothing) {
  const struct {
    const char* what;
    std::function<void(FakePlatform&)> set_up;
    std::size_t left_out = 0;
    bool leaves_below = true;
  } cases[] = {
      {"a settled tree", [](FakePlatform&) {}},
      {"a leaf that cannot be listed", [](FakePlatform& f) { f.unlistable = {"C:\\T\\P\\C1"}; }, 1},
      {"a leaf that cannot be entered", [](FakePlatform& f) { f.unenterable = {"C:\\T\\Z"}; }, 1},
      {"a leaf gone after the walk",
       [](FakePlatform& f) { f.on_open_report = [&f] { f.remove("C:\\T\\A"); }; }, 1},
      {"a start that holds no directory",
       [](FakePlatform& f) {
         f.remove("C:\\T");
         f.add_dir("C:\\T");
         f.add_file("C:\\T\\only.txt", 3);
         f.set_current("C:\\T");
       },
       0, false},
  };
  for (const auto& c : cases) {
    struct Outcome {
      int status;
      std::string report;
      std::vector<std::string> left_out;
      int searches;
    };
    const auto run_with = [&c](bool links_count_subdirectories) {
      FakePlatform fake;
      add_small_tree(fake);
      fake.links_count_subdirectories = links_count_subdirectories;
      c.set_up(fake);
      Outcome outcome{run(fake, {"/OD:\\R", "/V"}), fake.file_content("D:\\R"), {}, fake.searches};
      for (std::size_t at = 0; (at = fake.console.find("Cannot read: ", at)) != std::string::npos; ++at)
        outcome.left_out.push_back(fake.console.substr(at, fake.console.find('\n', at) - at));
      std::sort(outcome.left_out.begin(), outcome.left_out.end());
      return outcome;
    };
    const Outcome read_twice = run_with(false);
    const Outcome read_once = run_with(true);
    EXPECT_EQ(read_once.status, read_twice.status) << c.what;
    EXPECT_EQ(read_once.report, read_twice.report) << c.what;
    EXPECT_EQ(read_once.left_out, read_twice.left_out) << c.what;
    EXPECT_EQ(read_once.left_out.size(), c.left_out) << c.what;
    EXPECT_EQ(read_once.status, c.left_out != 0 ? 1 : 0) << c.what;
    // The start is always read by the walk: a start that cannot be read
    // ends the run before any report is opened.
    if (c.leaves_below) {
      EXPECT_LT(read_once.searches, read_twice.searches) << c.what;
    }
  }
}

TEST_F(DriverTest, FailureOfTheSystemEndsTheRunAndRestoresDrivesAndDirectories) {
  fake.add_dir("C:\\WORK\\SUB");
  fake.add_dir("D:\\DATA");
  fake.add_dir("D:\\DATA\\BAD");
  fake.set_current("D:\\DATA");
  fake.set_current("C:\\WORK");
  fake.failing = {"D:\\DATA\\BAD"};
  EXPECT_EQ(run(fake, {"D:"}), 1);
  EXPECT_THAT(fake.console, EndsWith("\nCannot read: D:\\DATA\\BAD: Too many open files\n\a"));
  EXPECT_EQ(fake.current_drive(), 3);
  EXPECT_EQ(fake.current_dir_of('C'), "C:\\WORK");
  EXPECT_EQ(fake.current_dir_of('D'), "D:\\DATA");
  EXPECT_FALSE(fake.file_exists("C:\\WORK\\TALLEX-D"));

  // Found failing only in the pass: the report ends badly.
  FakePlatform later;
  later.add_dir("C:\\WORK");
  later.add_dir("C:\\WORK\\SUB");
  later.set_current("C:\\WORK");
  later.on_open_report = [&later] { later.failing = {"C:\\WORK\\SUB"}; };
  EXPECT_EQ(run(later), 1);
  EXPECT_THAT(later.file_content("C:\\WORK\\TALLEX-C"),
              EndsWith("\n\n********************** Bad End **********************\n"));
  EXPECT_EQ(later.current_dir(), "C:\\WORK");
}

TEST_F(DriverTest, StartDirectoryThatIsGoneOrUnnamable) {
  const struct {
    WorkingDir state;
    const char* message;
  } cases[] = {
      {WorkingDir::kRemoved, "\nThe current directory no longer exists: change to one that does\n\a"},
      {WorkingDir::kUnnamable,
       "\nThe current directory cannot be named: a name in its path holds a backslash\n\a"},
  };
  for (const auto& c : cases) {
    FakePlatform local;
    local.working_dir = c.state;
    EXPECT_EQ(run(local), 1);
    EXPECT_THAT(local.console, EndsWith(c.message));
    EXPECT_EQ(local.searches, 0);
    EXPECT_FALSE(local.file_exists("C:\\TALLEX-C"));
  }
}

TEST_F(DriverTest, AllocationQueryFailureGoesToStandardOutput) {
  fake.fail_allocation = true;
  EXPECT_EQ(run(fake, {"/B"}), 1);
  EXPECT_EQ(fake.standard_output, "Error in _dos_getdiskfree() call\n");
  EXPECT_EQ(fake.console, kBanner);
  EXPECT_FALSE(fake.file_exists("C:\\WORK\\TALLEX-C"));
}

TEST_F(DriverTest, BlockSizeIsSectorsTimesBytes) {
  EXPECT_EQ(run(fake, {"/B", "/T"}), 0);
  EXPECT_THAT(fake.console, HasSubstr(kBanner + "Bytes per block: 2048\n"));
}

TEST_F(DriverTest, ReportWriteFailureIsNeverASuccess) {
  fake.add_file("C:\\WORK\\A.TXT", 5);
  fake.fail_report_after = 300;
  EXPECT_EQ(run(fake), 1);
  EXPECT_THAT(fake.console, HasSubstr("\nCannot write to TALLEX-C: No space left on device\n\a"));
  EXPECT_THAT(fake.console, Not(HasSubstr("lines printed")));
}

TEST_F(DriverTest, FailedAllocationEndsThroughOutOfMemory) {
  fake.add_file("C:\\WORK\\A.TXT", 5);
  int searches = 0;
  fake.on_search = [&] {
    if (++searches == 3) throw std::bad_alloc();
  };
  EXPECT_EQ(run(fake), 1);
  const std::string report = fake.file_content("C:\\WORK\\TALLEX-C");
  EXPECT_THAT(report, HasSubstr("Bad End"));
  const std::string tail = "\nOut of memory !!\n\a";
  EXPECT_EQ(fake.console.substr(fake.console.size() - tail.size()), tail);
}

// Totals only: no report, and the totals are the result, on standard
// output; the console keeps the progress and the elapsed time. Should
// standard output fail, the result is lost, and the status says so.
TEST_F(DriverTest, TotalsOnlyWritesNoReport) {
  fake.add_file("C:\\WORK\\A.TXT", 1);
  EXPECT_EQ(run(fake, {"/T"}), 0);
  EXPECT_FALSE(fake.file_exists("C:\\WORK\\TALLEX-C"));
  EXPECT_EQ(fake.keys_read, 0);
  EXPECT_THAT(fake.console, HasSubstr(padded78("Finished Search - Accumulating Totals")));
  EXPECT_EQ(fake.standard_output,
            "\nSub-directory depth:    0 deep\n"
            "  Longest file name:    5 characters\n"
            "       Longest path:    8 characters\n"
            "\n1 File in 1 Directory using 1 byte \n");
  EXPECT_THAT(fake.console, EndsWith(padded78("Finished ") + "Elapsed time: 0:00:00\n"));
  EXPECT_THAT(fake.console, Not(HasSubstr("lines printed")));

  FakePlatform full;
  full.fail_stdout = true;
  EXPECT_EQ(run(full, {"/T"}), 1);
  EXPECT_THAT(
      full.console,
      EndsWith("Elapsed time: 0:00:00\n\nCannot write to standard output: No space left on device\n\a"));
}

// A signal in the middle of the pass: the report is marked, the console
// says so, and the status asks for an end by the same signal.
TEST_F(DriverTest, InterruptMarksTheReportAndRestores) {
  fake.add_dir("C:\\WORK\\SUB");
  fake.add_file("C:\\WORK\\A.TXT", 5);
  fake.on_open_report = [this] {
    fake.on_search = [this] {
      if (fake.current_dir() == "C:\\WORK\\SUB") throw Interrupted{2};
    };
  };
  EXPECT_EQ(run(fake, {"/OD:\\R"}), kEndBySignal + 2);
  EXPECT_THAT(fake.file_content("D:\\R"),
              EndsWith("\n\n********************** Bad End **********************\n"));
  EXPECT_THAT(fake.console, EndsWith("\nProgram Interrupted\n"));
  EXPECT_EQ(fake.current_dir(), "C:\\WORK");
}

// An entry that the listing named is never dropped without a word,
// whichever call meets it gone: a directory is left out with its reason,
// a file counted as left out, and the status is 1. One that the listing no
// longer names is simply not there.
TEST(DriverVanishing, WhatTheListingNamedIsNeverDroppedSilently) {
  // Removes `path` when the walk (1) or the pass (2) enters C:\WORK\D.
  const auto on_entering = [](FakePlatform& f, int which, std::string path) {
    f.on_enter = [&f, which, path, entered = 0](std::string_view at) mutable {
      if (at == "C:\\WORK\\D" && ++entered == which) f.remove(path);
    };
  };
  const std::string dir_gone = "Cannot read: C:\\WORK\\D - left out: No such file or directory";
  const struct {
    const char* what;
    std::function<void(FakePlatform&)> fault;
    std::string console;
    const char* totals;
    int status;
  } cases[] = {
      {"a directory gone at its examination", [](FakePlatform& f) { f.vanishing = {"C:\\WORK\\D"}; },
       dir_gone, "1 File in 2 Directories", 1},
      {"a directory gone before the walk enters it",
       [&](FakePlatform& f) { on_entering(f, 1, "C:\\WORK\\D"); }, dir_gone, "1 File in 2 Directories", 1},
      {"a directory gone before the pass enters it",
       [&](FakePlatform& f) { on_entering(f, 2, "C:\\WORK\\D"); }, dir_gone, "1 File in 2 Directories", 1},
      {"a file gone at its examination", [](FakePlatform& f) { f.vanishing = {"C:\\WORK\\D\\F.TXT"}; },
       "Cannot read: C:\\WORK\\D\\F.TXT - left out: No such file or directory", "2 Files in 2 Directories",
       1},
      {"a file gone before the listing", [&](FakePlatform& f) { on_entering(f, 2, "C:\\WORK\\D\\F.TXT"); },
       "", "2 Files in 2 Directories", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.add_dir("C:\\WORK");
    fake.set_current("C:\\WORK");
    fake.add_file("C:\\WORK\\A.TXT", 1);
    fake.add_dir("C:\\WORK\\D");
    fake.add_file("C:\\WORK\\D\\F.TXT", 2);
    fake.add_file("C:\\WORK\\D\\G.TXT", 3);
    c.fault(fake);
    EXPECT_EQ(run(fake, {"/T"}), c.status);
    if (!c.console.empty()) {
      EXPECT_THAT(fake.console, HasSubstr(c.console));
    }
    EXPECT_THAT(fake.standard_output, HasSubstr(c.totals));
    if (std::string(c.what).starts_with("a file gone at")) {
      EXPECT_THAT(fake.console, HasSubstr("\nLeft out, gone while examined: 1 file\n"));
    } else if (c.status != 0) {
      EXPECT_THAT(fake.console, HasSubstr("\nLeft out, unreadable: 1 directory\n"));
    } else {
      EXPECT_THAT(fake.console, Not(HasSubstr("left out")));
    }
  }
}

// No failure leaves the run uncaught: each ends through the run's own
// ends, the report marked.
TEST_F(DriverTest, EveryFailureEndsThroughTheRunsOwnEnds) {
  fake.add_dir("C:\\WORK\\SUB");
  const struct {
    const char* what;
    std::function<void()> thrown;
    std::string console;
  } cases[] = {
      {"a length past any memory", [] { throw std::length_error("vector::_M_default_append"); },
       "\nOut of memory !!\n\a"},
      {"any other", [] { throw std::runtime_error("a fault"); },
       "\nThe run stopped on an unexpected failure: a fault\n\a"},
      {"no exception at all", [] { throw 42; }, "\nThe run stopped on an unexpected failure\n\a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (fake.file_exists("D:\\R")) fake.remove("D:\\R");
    fake.on_open_report = [&] { fake.on_search = c.thrown; };
    fake.on_search = nullptr;
    fake.console.clear();
    EXPECT_EQ(run(fake, {"/OD:\\R"}), 1);
    EXPECT_THAT(fake.console, EndsWith(c.console));
    EXPECT_THAT(fake.file_content("D:\\R"), EndsWith(" Bad End **********************\n"));
  }
}

// An old report is replaced only by a whole one: whatever ends a run
// early leaves it as it was, with the unfinished report beside it, ending
// in its Bad End line where the run did not complete (the console says
// where it is); a run that completes
// puts the new one in its place and leaves nothing beside it.
TEST_F(DriverTest, AnOldReportIsReplacedOnlyByAWholeOne) {
  fake.add_dir("C:\\WORK\\SUB");
  fake.add_file("C:\\WORK\\A.TXT", 5);
  const struct {
    const char* what;
    std::function<void()> fault;
    int status;
    bool bad_end;
  } cases[] = {
      {"a full disk", [&] { fake.fail_report_after = 300; }, 1, false},
      {"a failure at the close", [&] { fake.fail_report_close = true; }, 1, false},
      {"no memory", [&] { fake.on_open_report = [&] { fake.on_search = [] { throw std::bad_alloc(); }; }; },
       1, true},
      {"an interrupt", [&] { fake.on_open_report = [&] { fake.on_search = [] { throw Interrupted{2}; }; }; },
       kEndBySignal + 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.write_file("C:\\WORK\\R.TXT", "the old report");
    if (fake.file_exists("C:\\WORK\\R.TXT.partial")) fake.remove("C:\\WORK\\R.TXT.partial");
    fake.fail_report_after.reset();
    fake.fail_report_close = false;
    fake.on_open_report = nullptr;
    fake.on_search = nullptr;
    fake.console.clear();
    c.fault();
    EXPECT_EQ(run(fake, {"/OR.TXT", "/Y"}), c.status);
    EXPECT_EQ(fake.file_content("C:\\WORK\\R.TXT"), "the old report");
    const std::string partial = fake.file_content("C:\\WORK\\R.TXT.partial");
    EXPECT_THAT(partial, StartsWith("TALLEX  (Linux version 1.84)"));
    if (c.bad_end) {
      EXPECT_THAT(partial, EndsWith("\n********************** Bad End **********************\n"));
    }
    EXPECT_THAT(fake.console, HasSubstr("\nThe report R.TXT is kept as it was; this run's unfinished one is "
                                        "R.TXT.partial\n"));
    EXPECT_THAT(fake.console, Not(HasSubstr("lines printed")));
  }
  fake.remove("C:\\WORK\\R.TXT.partial");
  fake.fail_report_close = false;
  fake.on_open_report = nullptr;
  fake.on_search = nullptr;
  EXPECT_EQ(run(fake, {"/OR.TXT", "/Y"}), 0);
  EXPECT_THAT(fake.file_content("C:\\WORK\\R.TXT"), StartsWith("TALLEX  (Linux version 1.84)"));
  EXPECT_FALSE(fake.file_exists("C:\\WORK\\R.TXT.partial"));
  // With no report there before, the unfinished one stands in its place.
  fake.remove("C:\\WORK\\R.TXT");
  fake.on_open_report = [&] { fake.on_search = [] { throw Interrupted{2}; }; };
  EXPECT_EQ(run(fake, {"/OR.TXT"}), kEndBySignal + 2);
  EXPECT_THAT(fake.file_content("C:\\WORK\\R.TXT"), EndsWith(" Bad End **********************\n"));
  EXPECT_FALSE(fake.file_exists("C:\\WORK\\R.TXT.partial"));
}

// Names from a listing are used exactly: a directory that vanishes is not
// replaced by a sibling that differs only in case, whose files would count
// twice.
TEST(DriverRaces, VanishedDirectoryIsNotReplacedByItsNamesake) {
  FakePlatform fake;
  fake.add_dir("C:\\T");
  fake.add_dir("C:\\T\\DATA");
  fake.add_file("C:\\T\\DATA\\BIG.BIN", 1000);
  fake.add_dir("C:\\T\\data");
  fake.add_file("C:\\T\\data\\SMALL.BIN", 1);
  fake.set_current("C:\\T");
  fake.on_open_report = [&fake] { fake.remove("C:\\T\\data"); };
  EXPECT_EQ(run(fake, {"/OD:\\R"}), 1);
  const std::string report = fake.file_content("D:\\R");
  EXPECT_THAT(report, HasSubstr("\n1 File in 1 Directory using 1,000 bytes\n"));
  EXPECT_THAT(fake.console, HasSubstr("Cannot read: C:\\T\\data - left out: No such file or directory"));
}

// A report that fails only when it is closed is never a success, whether
// or not the run left directories out.
TEST(DriverReportClose, FailureAtTheLastMomentIsReported) {
  for (const bool left_out : {false, true}) {
    FakePlatform fake;
    fake.add_dir("C:\\W");
    fake.add_dir("C:\\W\\LOCKED");
    fake.add_file("C:\\W\\A.TXT", 1);
    fake.set_current("C:\\W");
    if (left_out) fake.unenterable = {"C:\\W\\LOCKED"};
    fake.fail_report_close = true;
    EXPECT_EQ(run(fake, {"/OD:\\R"}), 1) << left_out;
    EXPECT_THAT(fake.console,
                EndsWith("Elapsed time: 0:00:00\n\nCannot write to D:\\R: No space left on device\n\a"))
        << left_out;
  }
}

}  // namespace
}  // namespace tallex
