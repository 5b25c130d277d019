// The real binary on trees that change under it, names no path can hold,
// mounts that come and go, a pseudo file system, and output that is lost or
// stalled: the totals are right, or the status says they are not.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "binary_run.h"
#include "temp_dir.h"

namespace tallex {
namespace {

using tallex::testing::ChildSetup;
using tallex::testing::Outcome;
using tallex::testing::read_all;
using tallex::testing::run_binary;
using tallex::testing::run_binary_to_prompt;
using tallex::testing::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

const std::vector<std::string> kThreads[] = {{"TALLEX_THREADS=1"}, {"TALLEX_THREADS=4"}};

class TreeChangesOnDisk : public ::testing::Test {
 protected:
  // tree/a, tree/b and tree/p/c, a file in each; a report that exists
  // outside the tree, so that the run stops at the prompt between the walk
  // and the pass.
  void SetUp() override {
    make_tree("tree");
    report = temp.write_file("report.txt", "old");
  }
  // `name`/a, `name`/b and `name`/p/c, a file in each.
  fs::path make_tree(const std::string& name) {
    for (const char* dir : {"/a", "/b", "/p/c"}) {
      temp.make_dir(name + dir);
      temp.write_file(name + dir + "/f.txt", "1234");
    }
    return temp.path() / name;
  }
  // Trees made now and left alone long enough for the walk's listings (and,
  // with one thread, its descriptors) to be kept for the pass.
  std::vector<fs::path> settled_trees(std::size_t count) {
    std::vector<fs::path> trees;
    for (std::size_t i = 0; i < count; ++i) trees.push_back(make_tree("settled" + std::to_string(i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    return trees;
  }
  std::vector<std::string> arguments() const { return {"/O" + TempDir::to_dos(report)}; }
  std::string dos(const char* relative) const { return TempDir::to_dos(temp.path() / relative); }

  TempDir temp;
  fs::path report;
};

// Whatever goes away, is renamed or is replaced between the walk and the
// pass is left out once, with its reason; the report is whole. So too on
// a tree that had settled, where the pass would take what the walk read.
TEST_F(TreeChangesOnDisk, BetweenTheWalkAndThePass) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
    std::vector<std::string> left_out;  // relative to the tree, with the reason
    const char* summary;
  } cases[] = {
      {"a directory removed",
       [](const fs::path& t) { fs::remove_all(t / "b"); },
       {"b - left out: No such file or directory"},
       "2 Files in 2 Directories using 8 bytes"},
      {"a directory renamed",
       [](const fs::path& t) { fs::rename(t / "b", t / "b2"); },
       {"b - left out: No such file or directory"},
       "2 Files in 2 Directories using 8 bytes"},
      {"a parent removed",
       [](const fs::path& t) { fs::remove_all(t / "p"); },
       {"p - left out: No such file or directory", "p\\c - left out: No such file or directory"},
       "2 Files in 2 Directories using 8 bytes"},
      {"a directory replaced by a file",
       [](const fs::path& t) {
         fs::remove_all(t / "b");
         std::ofstream(t / "b") << "x";
       },
       {"b - left out: Not a directory"},
       "3 Files in 3 Directories using 9 bytes"},
      {"a directory replaced by a link",
       [](const fs::path& t) {
         fs::remove_all(t / "b");
         fs::create_directory_symlink("a", t / "b");
       },
       {"b - left out: a symbolic link now stands in its place"},
       "3 Files in 3 Directories using 9 bytes"},
      {"another directory in its place",
       [](const fs::path& t) {
         fs::rename(t / "b", t / "old-b");
         fs::create_directory(t / "b");
         std::ofstream(t / "b" / "new.txt") << "123456789";
       },
       {"b - left out: another directory now stands in its place"},
       "2 Files in 2 Directories using 8 bytes"},
  };
  const std::vector<fs::path> settled = settled_trees(std::size(kThreads) * std::size(cases));
  std::size_t next_settled = 0;
  for (const auto& threads : kThreads) {
    for (const auto& c : cases) {
      for (const bool aged : {false, true}) {
        SetUp();
        const fs::path tree = aged ? settled[next_settled++] : temp.path() / "tree";
        const Outcome run = run_binary_to_prompt(
            tree, arguments(), [&] { c.change(tree); }, {}, threads);
        const std::string where = std::string(c.what) + ", " + threads.front() + (aged ? ", settled" : "");
        EXPECT_EQ(run.status, 1) << where << run.err;
        for (const std::string& line : c.left_out)
          EXPECT_THAT(run.err, HasSubstr("Cannot read: " + TempDir::to_dos(tree) + "\\" + line)) << where;
        const std::string text = read_all(report);
        EXPECT_THAT(text, HasSubstr(std::string("\n") + c.summary + "\n")) << where << "\n" << text;
        EXPECT_THAT(text, Not(HasSubstr("Bad End"))) << where;
        fs::remove_all(tree);
      }
    }
  }
}

// A wide start that holds no directory has its files examined as the walk
// reads it, where threads read ahead; a file that grows while the run asks
// whether to replace the report is shown as it is after the answer, as
// one thread shows it.
TEST_F(TreeChangesOnDisk, AFileGrownDuringTheQuestionIsShownAsItIsThen) {
  temp.make_dir("wide");
  for (int i = 0; i < 6000; ++i) temp.write_file("wide/w" + std::to_string(i) + ".txt", "");
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  const fs::path wide = temp.path() / "wide";
  for (const auto& threads : kThreads) {
    std::ofstream(wide / "w0.txt", std::ios::trunc).flush();
    const Outcome run = run_binary_to_prompt(
        wide, arguments(), [&] { std::ofstream(wide / "w0.txt") << "0123456789"; }, {}, threads);
    EXPECT_EQ(run.status, 0) << threads.front() << run.err;
    const std::string text = read_all(report);
    EXPECT_NE(text.find("\n6,000 Files in 1 Directory using 10 bytes\n"), std::string::npos)
        << threads.front() << text.substr(text.size() > 300 ? text.size() - 300 : 0);
  }
}

// A directory whose name holds a backslash cannot be named in a path: it
// is left out, with what is below it, and says so.
TEST_F(TreeChangesOnDisk, BackslashInADirectoryName) {
  temp.make_dir("bs/hide\\me/deeper");
  temp.write_file("bs/hide\\me/deeper/big.bin", std::string(5000, 'x'));
  temp.write_file("bs/visible", "x\n");
  for (const auto& threads : kThreads) {
    const Outcome run = run_binary(temp.path() / "bs", {"/T"}, "", {}, threads);
    EXPECT_EQ(run.status, 1) << threads.front();
    EXPECT_THAT(run.err,
                HasSubstr("Cannot read: " + dos("bs") +
                          "\\hide\\me - left out: its name holds a backslash, which no path can name"));
    EXPECT_THAT(run.err, HasSubstr("\nLeft out, unreadable: 1 directory\n"));
    EXPECT_THAT(run.out, HasSubstr("\n1 File in 2 Directories using 2 bytes\n"));
  }
}

// What goes to standard output is the result when there is no report (or
// the report goes to CON): lost there, the status is 1.
TEST_F(TreeChangesOnDisk, ResultThatCannotBeWritten) {
  const auto closed = [] { return ::close(STDOUT_FILENO) == 0; };
  const auto full = [] {
    const int fd = ::open("/dev/full", O_WRONLY);
    return fd >= 0 && ::dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
  };
  const fs::path tree = temp.path() / "tree";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    ChildSetup setup;
    const char* message;
  } cases[] = {
      {"totals to a full disk", {"/T"}, full, "\nCannot write to standard output: No space left on device\n"},
      {"totals to a closed output",
       {"/T"},
       closed,
       "\nCannot write to standard output: standard output was closed when the program started\n"},
      {"report to a closed output",
       {"/OCON"},
       closed,
       "\nCannot open CON for output: standard output was closed when the program started\n"},
  };
  for (const auto& c : cases) {
    if (std::string(c.what).find("full") != std::string::npos && !fs::exists("/dev/full")) continue;
    const Outcome run = run_binary(tree, c.arguments, "", c.setup);
    EXPECT_EQ(run.status, 1) << c.what << run.err;
    EXPECT_THAT(run.err, EndsWith(c.message)) << c.what;
    EXPECT_THAT(run.err, Not(HasSubstr("lines printed"))) << c.what;
  }
}

// A directory and a file renamed back and forth while runs go on: each
// run gives the whole tree's totals with status 0, or names what it left
// out with status 1, never fewer with status 0. Bounded in runs and time.
TEST(RenameRace, WhatTheListingNamedIsNeverDroppedSilently) {
  TempDir temp;
  for (int i = 10; i < 50; ++i) {
    temp.make_dir("tree/d" + std::to_string(i) + "/s");
    temp.write_file("tree/d" + std::to_string(i) + "/f", "a");
    temp.write_file("tree/d" + std::to_string(i) + "/s/g", "b");
  }
  const fs::path tree = temp.path() / "tree";
  std::atomic<bool> stop{false};
  // Stopped however the test ends.
  struct Joined {
    std::atomic<bool>& stop;
    std::thread thread;
    ~Joined() {
      stop.store(true);
      thread.join();
    }
  } racer{stop, std::thread([&] {
            // Made before the loop: a fork of the test while this thread holds
            // the allocator's lock would leave the child waiting on it.
            const std::string dir = (tree / "d30").string();
            const std::string dir_renamed = (tree / "d30_r").string();
            const std::string file = (tree / "d31" / "f").string();
            const std::string file_renamed = (tree / "d31" / "f_r").string();
            while (!stop.load()) {
              ::rename(dir.c_str(), dir_renamed.c_str());
              ::rename(file.c_str(), file_renamed.c_str());
              ::rename(dir_renamed.c_str(), dir.c_str());
              ::rename(file_renamed.c_str(), file.c_str());
            }
          })};
  int left_out = 0;
  for (const auto& threads : kThreads) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int run = 0; run < 150 && std::chrono::steady_clock::now() < until; ++run) {
      const Outcome outcome = run_binary(tree, {"/T"}, "", {}, threads);
      if (outcome.status == 0) {
        ASSERT_THAT(outcome.out, HasSubstr("\n80 Files in 81 Directories")) << threads.front() << outcome.err;
      } else {
        ASSERT_EQ(outcome.status, 1) << threads.front() << outcome.err << outcome.signal;
        ASSERT_THAT(outcome.err, HasSubstr(" - left out: ")) << threads.front() << outcome.err;
        ++left_out;
      }
    }
  }
  // How often the race was met depends on the machine; it is not asked for.
  RecordProperty("runs_with_something_left_out", left_out);
}

// A subtree moved away while the pass is inside it is not read at its new
// place under its old path: what lies below the levels the pass holds open
// is followed again from the start. The start itself is held, wherever it
// goes, also when it is named and the run goes back to where it began
// after the walk. The report is stalled (a full pipe) while the pass has
// tree\a\wide open, something is moved, and the rest is read.
TEST(MovedWhileInside, NothingIsReadFromWhereASubtreeWent) {
  const struct {
    const char* what;
    bool named;  // the start named, the run begun above it
    const char* from;
    const char* to;
  } cases[] = {
      {"a subtree moved away", false, "tree/a", "away/a"},
      {"the named start renamed", true, "tree", "tree2"},
  };
  for (const auto& c : cases) {
    for (const auto& threads : kThreads) {
      const std::string where = std::string(c.what) + ", " + threads.front();
      TempDir temp;
      temp.make_dir("tree/a/wide/c/d");
      // Lines enough to fill the report's buffer and a pipe.
      for (int i = 0; i < 8000; ++i) temp.write_file("tree/a/wide/f" + std::to_string(i), "");
      temp.write_file("tree/a/wide/c/d/old.txt", "12");
      temp.make_dir("away");
      const fs::path tree = temp.path() / "tree";
      int stalled[2];
      ASSERT_EQ(::pipe(stalled), 0);
      TempDir io;
      const fs::path err = io.path() / "err";
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(stalled[0]);
        std::vector<std::string> arguments{"/OCON"};
        if (c.named) arguments.insert(arguments.begin(), TempDir::to_dos(tree));
        tallex::testing::exec_child(TALLEX_BINARY, c.named ? temp.path() : tree, arguments,
                                    ::open("/dev/null", O_RDONLY), stalled[1],
                                    ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), {}, threads);
      }
      ::close(stalled[1]);
      // Full: the run waits in its write.
      const int capacity = ::fcntl(stalled[0], F_GETPIPE_SZ);
      int queued = 0;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while ((::ioctl(stalled[0], FIONREAD, &queued) != 0 || queued < capacity) &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_EQ(queued, capacity) << where;
      fs::rename(temp.path() / c.from, temp.path() / c.to);
      temp.write_file(std::string(c.to) + (c.named ? "/a/wide/c/new.txt" : "/wide/c/new.txt"), "123456");
      // Longer than a path is trusted once followed.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      std::string report;
      char buffer[65536];
      for (ssize_t got = 0; (got = ::read(stalled[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
      ::close(stalled[0]);
      const Outcome run = tallex::testing::wait_for(child, io.path() / "none");
      const std::string console = read_all(err);
      EXPECT_THAT(report, Not(HasSubstr("Bad End"))) << where;
      if (c.named) {
        // Read where it went, as a whole.
        EXPECT_EQ(run.status, 0) << where << console;
        EXPECT_THAT(report, HasSubstr(" old     .txt")) << where;
      } else if (threads.front() == "TALLEX_THREADS=1") {
        // No worker read it ahead before it went.
        EXPECT_THAT(report, Not(HasSubstr(" new     .txt"))) << where;
        EXPECT_EQ(run.status, 1) << where << console;
        EXPECT_THAT(console, HasSubstr("Cannot read: " + TempDir::to_dos(tree) +
                                       "\\a\\wide\\c - left out: No such file or directory"));
      } else {
        EXPECT_THAT(report, Not(HasSubstr(" new     .txt"))) << where;
        EXPECT_THAT(run.status, ::testing::AnyOf(0, 1)) << where << console;
      }
    }
  }
}

// Interrupted while its output is stalled (a reader that reads nothing),
// the program still ends by the signal, within a second or so.
TEST_F(TreeChangesOnDisk, InterruptWhileTheOutputIsStalled) {
  for (int i = 0; i < 3000; ++i) temp.write_file("tree/a/many" + std::to_string(i) + ".txt", "");
  int stalled[2];
  ASSERT_EQ(::pipe(stalled), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(stalled[0]);
    tallex::testing::exec_child(TALLEX_BINARY, temp.path() / "tree", {"/OCON"}, ::open("/dev/null", O_RDONLY),
                                stalled[1], ::open("/dev/null", O_WRONLY), {}, {});
  }
  ::close(stalled[1]);
  // Long enough for the report to fill the pipe and block.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(::kill(child, SIGINT), 0);
  const auto sent = std::chrono::steady_clock::now();
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - sent < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ::close(stalled[0]);
  ASSERT_EQ(ended, child) << "still running ten seconds after the interrupt";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
}

// A listing kept from the walk serves only on a file system whose
// directory times tell every change: /proc's do not. A descriptor opened
// between the walk and the pass is in the report.
TEST_F(TreeChangesOnDisk, PseudoFileSystemListingsAreReadAgain) {
  const fs::path fds = "/proc/" + std::to_string(::getpid()) + "/fd";
  if (!fs::exists(fds)) GTEST_SKIP() << "no /proc here";
  constexpr int kOpenedLate = 151;
  for (const auto& threads : kThreads) {
    ::close(kOpenedLate);
    const Outcome run = run_binary_to_prompt(
        fds, arguments(), [] { ::dup2(STDERR_FILENO, kOpenedLate); }, {}, threads);
    ::close(kOpenedLate);
    EXPECT_EQ(run.status, 0) << threads.front() << run.err;
    EXPECT_THAT(read_all(report), HasSubstr("\n     151 ")) << threads.front() << read_all(report);
  }
}

// Runs `test` in a child with a private mount namespace, where mounts made
// change nothing outside it; false when such a namespace cannot be had.
bool in_private_mounts(const std::function<bool()>& test) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(77);
    ::_exit(test() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return false;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "see the failures above";
  return true;
}

// Something mounted on a directory between the walk and the pass is never
// surveyed in its place: a file system of its own, or another directory
// bound there. A mount changes no directory's times, so on a settled tree
// too, where the pass would take what the walk read.
TEST_F(TreeChangesOnDisk, MountsThatAppearAreLeftOut) {
  const fs::path outside = temp.make_dir("outside");
  std::ofstream(outside / "from-the-mount.txt") << "not to be counted";
  const auto marked = [](const fs::path& on) {
    std::ofstream(on / "from-the-mount.txt") << "not to be counted";
    return true;
  };
  // On b, which holds no directory, and on p, which the walk reads.
  const struct {
    const char* what;
    const char* on;
    std::function<bool(const fs::path&)> mount;
  } cases[] = {
      {"a file system", "b",
       [&](const fs::path& on) {
         return ::mount("tmpfs", on.c_str(), "tmpfs", 0, nullptr) == 0 && marked(on);
       }},
      {"a bind mount", "b",
       [&](const fs::path& on) {
         return ::mount(outside.c_str(), on.c_str(), nullptr, MS_BIND, nullptr) == 0;
       }},
      {"a bind mount", "p",
       [&](const fs::path& on) {
         return ::mount(outside.c_str(), on.c_str(), nullptr, MS_BIND, nullptr) == 0;
       }},
  };
  const std::vector<fs::path> settled = settled_trees(std::size(kThreads) * std::size(cases));
  std::size_t next_settled = 0;
  for (const auto& threads : kThreads) {
    for (const auto& c : cases) {
      for (const bool aged : {false, true}) {
        const fs::path tree = aged ? settled[next_settled++] : temp.path() / "tree";
        const std::string where =
            std::string(c.what) + " on " + c.on + ", " + threads.front() + (aged ? ", settled" : "");
        const bool ran = in_private_mounts([&] {
          bool mounted = false;
          const Outcome run = run_binary_to_prompt(
              tree, arguments(), [&] { mounted = c.mount(tree / c.on); }, {}, threads);
          if (!mounted) return true;  // nothing to see where mounts are refused
          EXPECT_EQ(run.status, 1) << where << run.err;
          EXPECT_THAT(run.err, HasSubstr("Cannot read: " + TempDir::to_dos(tree) + "\\" + c.on +
                                         " - left out: something else is mounted there"))
              << where;
          const std::string text = read_all(report);
          EXPECT_THAT(text, Not(HasSubstr("from-the-mount"))) << where;
          EXPECT_THAT(text, HasSubstr("\n2 Files in 2 Directories using 8 bytes\n")) << where << text;
          ::umount2((tree / c.on).c_str(), MNT_DETACH);
          return !::testing::Test::HasFailure();
        });
        if (!ran) GTEST_SKIP() << "no private mount namespace here";
      }
    }
  }
}

}  // namespace
}  // namespace tallex
