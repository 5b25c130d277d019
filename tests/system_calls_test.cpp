// What a run costs in system calls, counted by strace, and the same report
// whatever the number of threads. Counts, never times.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "binary_run.h"
#include "temp_dir.h"

namespace tallex {
namespace {

using tallex::testing::Outcome;
using tallex::testing::read_all;
using tallex::testing::run_binary;
using tallex::testing::run_program;
using tallex::testing::TempDir;

struct Tree {
  int directories = 1;  // the start
  int entries = 0;      // names below the start, directories included
  int matching = 0;     // files that the patterns *.TXT and *.C match
};

// 3 levels of 5 directories, 24 files each with mixed extensions.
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

class SystemCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    tree = make_tree(temp);
  }
  TempDir temp;
  Tree tree;
};

TEST_F(SystemCalls, WithinTheBudget) {
  for (const char* threads : {"TALLEX_THREADS=1", "TALLEX_THREADS=4"}) {
    const auto counts = temp.path() / "counts";
    const Outcome run = run_program(
        "/usr/bin/strace", temp.path() / "tree",
        {"-f", "-c", "-o", counts.string(), TALLEX_BINARY, "/ONUL", "/F*.TXT", "/F*.C"}, "", {}, {threads});
    if (run.status != 0 && run.err.find("ptrace") != std::string::npos)
      GTEST_SKIP() << "tracing is not allowed here";
    ASSERT_EQ(run.status, 0) << run.err;
    const auto calls = calls_by_name(read_all(counts));
    ASSERT_GT(calls.count("total"), 0u) << read_all(counts);
    long stats = 0;
    for (const char* name : {"statx", "newfstatat", "fstat", "lstat", "stat", "fstatat64"}) {
      if (calls.count(name) != 0) stats += calls.at(name);
    }
    EXPECT_LE(stats, tree.matching + 2 * tree.directories) << threads;
    // The whole run, program start included.
    EXPECT_LE(calls.at("total"), tree.entries + 10 * tree.directories) << threads << "\n" << read_all(counts);
  }
}

TEST_F(SystemCalls, ThreadsNeverChangeTheReport) {
  const auto report = [this](const char* threads) {
    const Outcome run = run_binary(temp.path() / "tree", {"/OCON", "/B", "/V", "/F*.TXT", "/F*.C", "/FF1*"},
                                   "", {}, {threads});
    EXPECT_EQ(run.status, 0) << run.err;
    // The time of day in the header is the one thing that may differ.
    std::string text = run.out;
    const std::size_t at = text.find(" at ");
    if (at != std::string::npos) text.replace(at, 12, " at hh:mm:ss");
    return text;
  };
  const std::string one = report("TALLEX_THREADS=1");
  EXPECT_THAT(one, ::testing::HasSubstr("Files in"));
  for (const char* threads : {"TALLEX_THREADS=2", "TALLEX_THREADS=8"})
    EXPECT_EQ(report(threads), one) << threads;
}

}  // namespace
}  // namespace tallex
