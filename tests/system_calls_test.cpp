// What a run costs in system calls, counted by strace, and the same report
// whatever the number of threads, on a tree that has been left alone long
// enough for the walk's listings to serve the pass. Counts, never times.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/vfs.h>

#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "binary_run.h"
#include "platform/posix/file_systems.h"
#include "temp_dir.h"

namespace tallex {
namespace {

using tallex::testing::Outcome;
using tallex::testing::read_all;
using tallex::testing::report_with;
using tallex::testing::run_binary;
using tallex::testing::run_program;
using tallex::testing::TempDir;
using ::testing::HasSubstr;

struct Tree {
  int directories = 1;  // the start
  int entries = 0;      // names below the start, directories included
  int matching = 0;     // files that the patterns *.TXT and *.C match
  int leaves = 0;       // directories that hold no directory
};

// 3 levels of 5 directories, 24 files each with mixed extensions, and a
// wide one.
Tree make_tree(TempDir& temp) {
  Tree tree;
  const char* const kExtensions[] = {".txt", ".c", ".dat", ""};
  std::vector<std::string> dirs{""};
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<std::string> next;
    for (const std::string& dir : dirs) {
      for (int i = 0; i < 5; ++i) {
        next.push_back(dir + "/d" + std::to_string(i));
        temp.make_dir("tree" + next.back());
        ++tree.directories;
        ++tree.entries;
      }
    }
    dirs.insert(dirs.end(), next.begin(), next.end());
    if (depth < 2) dirs = next;
  }
  tree.leaves = 125;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path() / "tree")) {
    if (!entry.is_directory()) continue;
    for (int i = 0; i < 24; ++i) {
      const char* extension = kExtensions[i % 4];
      temp.write_file(
          (entry.path() / ("f" + std::to_string(i) + extension)).lexically_relative(temp.path()).string(),
          "");
      ++tree.entries;
      if (i % 4 < 2) ++tree.matching;
    }
  }
  for (int i = 0; i < 24; ++i) {
    temp.write_file("tree/top" + std::to_string(i) + kExtensions[i % 4], "");
    ++tree.entries;
    if (i % 4 < 2) ++tree.matching;
  }
  // And one directory wide enough to be examined in slices by the workers.
  temp.make_dir("tree/wide");
  ++tree.directories;
  ++tree.leaves;
  ++tree.entries;
  for (int i = 0; i < 2600; ++i) {
    temp.write_file("tree/wide/w" + std::to_string(i) + kExtensions[i % 4],
                    std::string(static_cast<std::size_t>(i % 7), 'x'));
    ++tree.entries;
    if (i % 4 < 2) ++tree.matching;
  }
  return tree;
}

// Calls by name from `strace -c` output.
std::map<std::string, long> calls_by_name(const std::string& summary) {
  std::map<std::string, long> calls;
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string part; fields >> part;) parts.push_back(part);
    if (parts.size() < 5 || parts[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    calls[parts.back()] += std::stol(parts[3]);
  }
  return calls;
}

long calls_of(const std::map<std::string, long>& calls, std::initializer_list<const char*> names) {
  long count = 0;
  for (const char* name : names) {
    if (calls.count(name) != 0) count += calls.at(name);
  }
  return count;
}

// Whether directories' link counts on the file system of `path` count
// their sub-directories, as the program decides it.
bool links_count_subdirectories(const std::filesystem::path& path) {
  struct statfs info {};
  return ::statfs(path.c_str(), &info) == 0 &&
         tallex::links_count_subdirectories(static_cast<std::int64_t>(info.f_type));
}

long stat_calls(const std::map<std::string, long>& calls) {
  long stats = 0;
  for (const char* name : {"statx", "newfstatat", "fstat", "lstat", "stat", "fstatat64"}) {
    if (calls.count(name) != 0) stats += calls.at(name);
  }
  return stats;
}

class SettledTree : public ::testing::Test {
 protected:
  // One tree for the suite: a directory that changed within the last two
  // seconds is read again rather than trusted, so the tree must age first.
  static void SetUpTestSuite() {
    temp_ = std::make_unique<TempDir>();
    tree_ = make_tree(*temp_);
    temp_->make_dir("empty");
    // Chains of single directories, a file in each level.
    for (int chain = 0; chain < kChains; ++chain) {
      std::string path = "chains";
      for (int level = 0; level < kChainLevels; ++level) {
        path += "/c" + std::to_string(chain) + "-" + std::to_string(level);
        temp_->make_dir(path);
        temp_->write_file(path + "/f.txt", "");
      }
    }
    // A wide start that holds no directory, a quarter of its files *.TXT.
    temp_->make_dir("wide");
    for (int i = 0; i < kWideFiles; ++i)
      temp_->write_file("wide/w" + std::to_string(i) + (i % 4 == 0 ? ".txt" : ".dat"), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  }
  static void TearDownTestSuite() { temp_.reset(); }

  // Calls by name of a traced run in `dir`; nothing when tracing is not
  // allowed. `tenths` gets how many tenths of a second it took, begun.
  static std::optional<std::map<std::string, long>> traced(const std::filesystem::path& dir,
                                                           std::vector<std::string> arguments,
                                                           const std::string& threads,
                                                           long* tenths = nullptr) {
    const auto counts = temp_->path() / "counts";
    arguments.insert(arguments.begin(), {"-f", "-c", "-o", counts.string(), TALLEX_BINARY});
    const auto began = std::chrono::steady_clock::now();
    const Outcome run = run_program("/usr/bin/strace", dir, arguments, "", {}, {threads});
    if (tenths != nullptr)
      *tenths =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                  .count() /
              100 +
          1;
    if (run.status != 0 && run.err.find("ptrace") != std::string::npos) return std::nullopt;
    EXPECT_EQ(run.status, 0) << run.err;
    auto calls = calls_by_name(read_all(counts));
    EXPECT_GT(calls.count("total"), 0u) << read_all(counts);
    return calls;
  }

  static constexpr int kWideFiles = 6000;
  static constexpr int kChains = 40;
  static constexpr int kChainLevels = 12;
  static std::unique_ptr<TempDir> temp_;
  static Tree tree_;
};

std::unique_ptr<TempDir> SettledTree::temp_;
Tree SettledTree::tree_;

TEST_F(SettledTree, SystemCallsWithinTheBudget) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  const Tree& tree = tree_;
  // Where link counts tell that a directory holds none, the walk does not
  // read it: only the others are opened, looked at and listed twice.
  const int twice =
      links_count_subdirectories(temp_->path()) ? tree.directories - tree.leaves : tree.directories;
  const int once = tree.directories - twice;
  for (const bool one_thread : {true, false}) {
    const char* threads = one_thread ? "TALLEX_THREADS=1" : "TALLEX_THREADS=4";
    // What starting the program and writing a report costs, whatever the tree.
    const auto base = traced(temp_->path() / "empty", {"/ONUL"}, threads);
    if (!base) GTEST_SKIP() << "tracing is not allowed here";
    long tenths = 0;
    const auto calls = traced(temp_->path() / "tree", {"/ONUL", "/F*.TXT", "/F*.C"}, threads, &tenths);
    ASSERT_TRUE(calls);
    const std::string shown = std::string(threads) + "\n" + read_all(temp_->path() / "counts");
    // A path is followed again from the start, an open and a look, once a
    // tenth of a second has passed since it last was: a count that grows
    // with the time the traced run takes, not with the tree.
    const long again = tenths;
    // Each matching file is examined once, by the pass. Each directory is
    // looked at by its parent's search, and by the walk and the pass when
    // they open it, which makes sure it is the directory that was found.
    // With one thread the pass takes the walk's descriptor instead of
    // opening the directory again: it looks at it and at its parent, which
    // makes sure the name still leads to it (two looks for an open and a
    // close).
    const int pass_looks = one_thread ? 2 : 1;
    EXPECT_LE(stat_calls(*calls) - stat_calls(*base),
              tree.matching + (2 + pass_looks) * twice + 2 * once + again)
        << shown;
    // Each directory is listed once: by the walk, whose listing the pass
    // takes, or by the pass alone.
    EXPECT_LE(calls->at("getdents64"), 2 * tree.directories + 2) << shown;
    const auto opens = [](const auto& counted) { return calls_of(counted, {"openat", "openat2", "open"}); };
    // Each directory is opened by the walk and the pass, or, with one
    // thread, once.
    EXPECT_LE(opens(*calls) - opens(*base), (one_thread ? 1 : 2) * twice + once + again) << shown;
    // The whole run, program start included.
    EXPECT_LE(calls->at("total"), tree.entries + 10 * tree.directories) << shown;
  }
}

// Workers read ahead below the start of the survey, wherever the run was
// started, on a tree whose directories hold none (so that the walk tells
// them nothing): they open most directories of the pass.
TEST_F(SettledTree, ReadAheadWhereverTheRunStarts) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  TempDir flat;
  constexpr int kLeaves = 60;
  for (int i = 0; i < kLeaves; ++i) {
    const std::string leaf = "d" + std::to_string(i);
    flat.make_dir(leaf);
    for (int j = 0; j < 40; ++j) flat.write_file(leaf + "/f" + std::to_string(j), "");
  }
  for (const std::filesystem::path& from :
       {flat.path(), temp_->path() / "empty", std::filesystem::path("/")}) {
    const auto calls = traced(from, {flat.path().string(), "/ONUL"}, "TALLEX_THREADS=4");
    if (!calls) GTEST_SKIP() << "tracing is not allowed here";
    EXPECT_GE(calls_of(*calls, {"openat2"}), kLeaves / 2) << from << "\n"
                                                          << read_all(temp_->path() / "counts");
  }
}

// Down chains of single directories the walk's reading goes to the workers
// as well as the pass's: a worker given a directory reads on down the chain
// below it, each level opened in the one above and checked; each directory
// is still listed once, and the report is the same at every thread count.
TEST_F(SettledTree, ChainsOfSingleDirectoriesAreReadAheadWhole) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  constexpr int kDirectories = kChains * kChainLevels;
  const auto calls = traced(temp_->path() / "chains", {"/ONUL"}, "TALLEX_THREADS=4");
  if (!calls) GTEST_SKIP() << "tracing is not allowed here";
  const std::string shown = read_all(temp_->path() / "counts");
  // The walk's reading and the pass's, nearly all of it by workers.
  EXPECT_GE(calls_of(*calls, {"openat2"}), kDirectories * 3 / 2) << shown;
  EXPECT_LE(calls->at("getdents64"), 2 * (kDirectories + 1) + 2) << shown;
  const auto report = [](const char* threads) {
    return report_with(temp_->path() / "chains", {"/OCON"}, threads);
  };
  const std::string one = report("TALLEX_THREADS=1");
  EXPECT_THAT(one, HasSubstr("480 Files in 480 Directories"));
  EXPECT_EQ(report("TALLEX_THREADS=4"), one);
}

// A wide start that holds no directory is the whole walk, and the pass
// searches it at once: its files are examined for the pass by the workers
// while the walk reads it. Each file the pass searches for is still
// examined once and the directory listed once, and the report is the same
// at every thread count.
TEST_F(SettledTree, AWideStartIsExaminedOnceForThePass) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  struct Case {
    std::vector<std::string> patterns;
    int examined;
    const char* files;
  };
  // W1* matches 1,111 of the files, 277 of them *.TXT too.
  for (const Case& one : {Case{{}, kWideFiles, "6,000"}, Case{{"/F*.TXT"}, kWideFiles / 4, "1,500"},
                          Case{{"/F*.TXT", "/FW1*"}, 2334, "2,334"}}) {
    std::vector<std::string> arguments{"/ONUL"};
    arguments.insert(arguments.end(), one.patterns.begin(), one.patterns.end());
    const auto base = traced(temp_->path() / "empty", arguments, "TALLEX_THREADS=4");
    if (!base) GTEST_SKIP() << "tracing is not allowed here";
    const auto calls = traced(temp_->path() / "wide", arguments, "TALLEX_THREADS=4");
    ASSERT_TRUE(calls);
    const std::string shown = arguments.back() + "\n" + read_all(temp_->path() / "counts");
    EXPECT_LE(stat_calls(*calls) - stat_calls(*base), one.examined + 4) << shown;
    EXPECT_LE(calls->at("getdents64") - base->at("getdents64"), kWideFiles / 100) << shown;
    arguments.front() = "/OCON";
    const std::string single = report_with(temp_->path() / "wide", arguments, "TALLEX_THREADS=1");
    EXPECT_THAT(single, HasSubstr(std::string(one.files) + " Files in 1 Directory"));
    EXPECT_EQ(report_with(temp_->path() / "wide", arguments, "TALLEX_THREADS=4"), single) << shown;
  }
}

// A directory changed just before the run is read again by the pass, and
// only it: the directories below it, unchanged, are still listed once.
TEST_F(SettledTree, ARecentChangeAtTheTopLeavesTheRestListedOnce) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  temp_->write_file("tree/fresh.txt", "");
  for (const char* threads : {"TALLEX_THREADS=1", "TALLEX_THREADS=4"}) {
    const auto calls = traced(temp_->path() / "tree", {"/ONUL"}, threads);
    if (!calls) GTEST_SKIP() << "tracing is not allowed here";
    EXPECT_LE(calls->at("getdents64"), 2 * tree_.directories + 4) << threads << "\n"
                                                                  << read_all(temp_->path() / "counts");
  }
  std::filesystem::remove(temp_->path() / "tree" / "fresh.txt");
}

// A directory that changes between the walk and the pass is read again: the
// report, made after the walk in a directory of the tree, lists itself; one
// that replaces the report there lists the old one and itself beside it.
TEST_F(SettledTree, DirectoriesChangedSinceTheWalkAreReadAgain) {
  const auto report = temp_->path() / "tree" / "d1" / "REPORT.TXT";
  std::filesystem::remove(report);
  for (const char* threads : {"TALLEX_THREADS=1", "TALLEX_THREADS=4"}) {
    const bool replacing = std::filesystem::exists(report);
    const Outcome run =
        run_binary(temp_->path() / "tree", {"/OD1\\REPORT.TXT", "/FREPORT.*"}, "Y", {}, {threads});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string text = read_all(report);
    EXPECT_THAT(text, HasSubstr("REPORT  .TXT")) << threads;
    EXPECT_THAT(text, HasSubstr(replacing ? "2 Files in 1 Directory" : "1 File in 1 Directory"))
        << threads << "\n"
        << text;
    if (replacing) {
      EXPECT_THAT(text, HasSubstr("     REPORT.TXT.partial\n")) << threads;
    }
    EXPECT_FALSE(std::filesystem::exists(report.string() + ".partial"));
  }
  std::filesystem::remove(report);
}

// Work goes to the workers in batches, and a worker is woken only when
// there is work for it: a run with the default threads gives the processor
// up about once per batch, not once per directory or file.
TEST_F(SettledTree, FewWakeUps) {
#ifdef TALLEX_THREAD_SANITIZED
  // Each access it watches slows a thread many times over, so the main
  // thread waits where a plain build would not: the count is the
  // sanitizer's, beside other tests on a busy machine.
  GTEST_SKIP() << "ThreadSanitizer's slowdown, not the program, decides how often the main thread waits";
#endif
  const Outcome run = run_binary(temp_->path() / "tree", {"/ONUL", "/F*.TXT", "/F*.C"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Starting and ending each of at most 16 threads, and the main thread's own.
  constexpr long kAllowance = 2 * 16 + 8;
  EXPECT_LE(run.voluntary_switches, tree_.entries / 100 + kAllowance);
}

TEST_F(SettledTree, ThreadsNeverChangeTheReport) {
  const auto report = [](const char* threads) {
    return report_with(temp_->path() / "tree", {"/OCON", "/B", "/V", "/F*.TXT", "/F*.C", "/FF1*"}, threads);
  };
  const std::string one = report("TALLEX_THREADS=1");
  EXPECT_THAT(one, HasSubstr("Files in"));
  for (const char* threads : {"TALLEX_THREADS=2", "TALLEX_THREADS=8"})
    EXPECT_EQ(report(threads), one) << threads;
}

}  // namespace
}  // namespace tallex
