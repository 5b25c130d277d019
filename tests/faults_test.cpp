// The real binary under hostile conditions: limits on descriptors, memory
// and file size, planted report names, odd bytes in names. Whatever
// happens, the totals are right or the status says they are not.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "binary_run.h"
#include "temp_dir.h"

namespace tallex {
namespace {

using tallex::testing::ChildSetup;
using tallex::testing::Outcome;
using tallex::testing::read_all;
using tallex::testing::run_binary;
using tallex::testing::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

ChildSetup with_limit(int resource, rlim_t value) {
  return [resource, value] {
    const rlimit limit{value, value};
    return ::setrlimit(resource, &limit) == 0;
  };
}

// A chain of `depth` directories below `top`, one file in each.
void make_chain(const std::filesystem::path& top, int depth) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < depth; ++level) {
    ::close(::openat(fd, "f", O_WRONLY | O_CREAT, 0644));
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ::close(fd);
}

std::string totals_line(int files, int directories) {
  const auto grouped = [](int value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
      digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
  };
  return "\n" + grouped(files) + " Files in " + grouped(directories) + " Directories using 0 bytes\n";
}

class Faults : public ::testing::Test {
 protected:
  TempDir temp;
};

// Few descriptors: enough for any depth, or a clear failure; never wrong
// totals with status 0.
TEST_F(Faults, DescriptorLimits) {
  make_chain(temp.path(), 40);
#ifdef TALLEX_SANITIZED
  // The sanitizers' own checks need spare descriptors to probe memory;
  // with none left they report errors that are not there.
  const std::vector<rlim_t> limits{24u, 32u};
#else
  const std::vector<rlim_t> limits{8u, 12u, 16u, 32u};
#endif
  for (const rlim_t limit : limits) {
    const Outcome run = run_binary(temp.path(), {"/T"}, "", with_limit(RLIMIT_NOFILE, limit));
    if (limit >= 16) {
      EXPECT_EQ(run.status, 0) << limit << run.err;
    }
    if (run.status == 0) {
      EXPECT_THAT(run.out, HasSubstr(totals_line(40, 41))) << limit;
    } else {
      EXPECT_EQ(run.status, 1) << limit;
      EXPECT_THAT(run.err, HasSubstr("Too many open files")) << limit << run.err;
    }
  }
}

TEST_F(Faults, ThreeThousandLevelsWithThirtyTwoDescriptors) {
  make_chain(temp.path(), 3000);
  const Outcome run = run_binary(temp.path(), {"/T"}, "", with_limit(RLIMIT_NOFILE, 32));
  EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
  EXPECT_THAT(run.out, HasSubstr("Sub-directory depth: 3000 deep\n"));
  EXPECT_THAT(run.out, HasSubstr(totals_line(3000, 3001)));
}

// A chain of `depth` directories below `top`, each name `length` bytes long
// and one file "f" in each, made a level at a time, since no path to the
// deep ones fits PATH_MAX; the names, from the top down.
std::vector<std::string> make_long_chain(const std::filesystem::path& top, int depth, std::size_t length) {
  std::vector<std::string> names;
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < depth && fd >= 0; ++level) {
    std::string name = "level" + std::to_string(level) + "-";
    name.resize(length, 'x');
    if (::mkdirat(fd, name.c_str(), 0755) != 0) break;
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ::close(::openat(fd, "f", O_WRONLY | O_CREAT, 0644));
    names.push_back(std::move(name));
  }
  if (fd >= 0) ::close(fd);
  return names;
}

// Removes that chain a level at a time from the top: each level's one
// sub-directory moves up into `top`, and the emptied level goes.
void remove_long_chain(const std::filesystem::path& top, const std::vector<std::string>& names) {
  const int top_fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (std::size_t level = 0; level < names.size(); ++level) {
    const int fd = ::openat(top_fd, names[level].c_str(), O_RDONLY | O_DIRECTORY);
    ::unlinkat(fd, "f", 0);
    if (level + 1 < names.size()) ::renameat(fd, names[level + 1].c_str(), top_fd, names[level + 1].c_str());
    ::close(fd);
    ::unlinkat(top_fd, names[level].c_str(), AT_REMOVEDIR);
  }
  ::close(top_fd);
}

// Memory grows with the directories, not with their depth times their
// paths: 3,001 levels of 255-byte names (paths of up to 768,000 bytes)
// cost no more a directory than a fixed budget, beyond what a run of an
// empty directory takes; by thread count too, as reading ahead keeps paths.
TEST_F(Faults, MemoryPerDirectoryStaysWithinABudgetHoweverDeep) {
#ifdef TALLEX_SANITIZED
  GTEST_SKIP() << "a sanitized build's memory is the sanitizers'";
#endif
  constexpr long kBudgetKib = 4;  // a directory: its name, its entry, its listing kept, its level
  temp.make_dir("empty");
  temp.make_dir("deep");
  const std::vector<std::string> names = make_long_chain(temp.path() / "deep", 3000, 255);
  ASSERT_EQ(names.size(), 3000u);
  for (const char* threads : {"TALLEX_THREADS=1", "TALLEX_THREADS=4"}) {
    const Outcome base = run_binary(temp.path() / "empty", {"/T"}, "", {}, {threads});
    const Outcome deep = run_binary(temp.path() / "deep", {"/T"}, "", {}, {threads});
    EXPECT_EQ(deep.status, 0) << threads << deep.err.substr(0, 2000);
    EXPECT_THAT(deep.out, HasSubstr("Sub-directory depth: 3000 deep\n"));
    EXPECT_THAT(deep.out, HasSubstr(totals_line(3000, 3001)));
    EXPECT_LE(deep.peak_kib - base.peak_kib, 3001 * kBudgetKib)
        << threads << ": " << deep.peak_kib << " KiB against " << base.peak_kib
        << " KiB for an empty directory";
  }
  remove_long_chain(temp.path() / "deep", names);
}

// A comparison with a survey of a deep tree holds its long paths once, not
// once a level: 500 levels of 255-byte names (a survey of 64 MB, whose
// comparison took 100 to 136 MB when every open level kept its path) take
// a bounded amount beyond an empty directory's run.
TEST_F(Faults, ComparingADeepTreeHoldsItsPathsOnce) {
#ifdef TALLEX_SANITIZED
  GTEST_SKIP() << "a sanitized build's memory is the sanitizers'";
#endif
  constexpr long kBoundKib = 40 * 1024;  // two segments of the survey, a line, the run
  temp.make_dir("empty");
  temp.make_dir("deep");
  const std::vector<std::string> names = make_long_chain(temp.path() / "deep", 500, 255);
  ASSERT_EQ(names.size(), 500u);
  const std::string survey = TempDir::to_dos(temp.path() / "deep.json");
  const Outcome made = run_binary(temp.path() / "deep", {"/J", "/O" + survey}, "Y");
  ASSERT_EQ(made.status, 0) << made.err.substr(0, 2000);
  const Outcome base = run_binary(temp.path() / "empty", {"/T"});
  for (const char* threads : {"TALLEX_THREADS=1", "TALLEX_THREADS=4"}) {
    const Outcome deep = run_binary(temp.path() / "deep", {"/C" + survey, "/T"}, "", {}, {threads});
    EXPECT_EQ(deep.status, 0) << threads << deep.err.substr(0, 2000);
    EXPECT_THAT(deep.out, HasSubstr("No changes")) << threads << deep.out.substr(0, 2000);
    EXPECT_LE(deep.peak_kib - base.peak_kib, kBoundKib) << threads << ": " << deep.peak_kib << " KiB against "
                                                        << base.peak_kib << " KiB for an empty directory";
  }
  remove_long_chain(temp.path() / "deep", names);
}

// Little memory: the right totals, or "Out of memory !!" and status 1;
// never a crash, never wrong totals.
TEST_F(Faults, MemoryLimits) {
#ifdef TALLEX_SANITIZED
  GTEST_SKIP() << "a sanitized build needs more address space than any limit here leaves";
#endif
  // One wide directory, and a tree of many small ones that the workers
  // read ahead; totals only and the full report.
  temp.make_dir("wide");
  for (int i = 0; i < 3000; ++i)
    temp.write_file("wide/f" + std::to_string(i) + "-with-a-longer-name.txt", "");
  for (int d = 0; d < 300; ++d) {
    temp.make_dir("tree/d" + std::to_string(d));
    for (int i = 0; i < 5; ++i) temp.write_file("tree/d" + std::to_string(d) + "/f" + std::to_string(i), "");
  }
  // Where each shows its totals: standard output for totals only, the
  // console for a report.
  const struct {
    const char* dir;
    std::vector<std::string> arguments;
    const char* totals;
    rlim_t top;
    bool on_stdout;
  } cases[] = {
      {"wide", {"/T"}, "\n3,000 Files in 1 Directory using 0 bytes\n", 9216, true},
      {"tree", {"/ONUL"}, "\n1,500 Files in 300 Directories using 0 bytes\n", 16384, false},
  };
  for (const auto& c : cases) {
    // Fine steps from where the program starts at all, so that allocations
    // fail in every phase: setting up, listing, reading ahead, counting.
    std::vector<rlim_t> limits;
    for (rlim_t kib = 4096; kib <= c.top; kib += 256) limits.push_back(kib);
    limits.push_back(65536);
    for (const rlim_t kib : limits) {
      const Outcome run = run_binary(temp.path() / c.dir, c.arguments, "", with_limit(RLIMIT_AS, kib << 10));
      EXPECT_EQ(run.signal, 0) << c.dir << " " << kib << " KiB";
      // So little that the loader could not start the program (the program
      // itself never ends with 127).
      if (run.status == 127 && kib < 65536) continue;
      if (kib == 65536) {
        EXPECT_EQ(run.status, 0) << c.dir << run.err;  // enough for a whole run
      }
      if (run.status == 0) {
        EXPECT_THAT(c.on_stdout ? run.out : run.err, HasSubstr(c.totals)) << c.dir << " " << kib;
      } else if (run.status == 1) {
        EXPECT_THAT(run.err, EndsWith("\nOut of memory !!\n")) << c.dir << " " << kib << " KiB: " << run.err;
      } else {
        ADD_FAILURE() << c.dir << " " << kib << " KiB: status " << run.status << " " << run.err;
      }
    }
  }
}

// Under a limit on the address space, a run that passes passes under any
// higher limit too: the heaps the C library sets aside for threads never
// crowd out the memory that the run needs. Steps that are no multiple of
// those heaps' size find the limits where they would.
TEST_F(Faults, AmpleMemoryLimitsAllPass) {
#ifdef TALLEX_SANITIZED
  GTEST_SKIP() << "a sanitized build needs more address space than any limit here leaves";
#endif
  for (int d = 0; d < 200; ++d) {
    temp.make_dir("tree/d" + std::to_string(d));
    for (int i = 0; i < 40; ++i) temp.write_file("tree/d" + std::to_string(d) + "/f" + std::to_string(i), "");
  }
  temp.make_dir("tree/wide");
  for (int i = 0; i < 20000; ++i)
    temp.write_file("tree/wide/w" + std::to_string(i) + std::string(60, 'x'), "");
  bool passed = false;
  for (rlim_t mib = 48; mib <= 640; mib += 24) {
    const Outcome run =
        run_binary(temp.path() / "tree", {"/T"}, "", with_limit(RLIMIT_AS, mib << 20), {"TALLEX_THREADS=16"});
    if (passed) {
      EXPECT_EQ(run.status, 0) << mib << " MiB, after a lower limit passed: " << run.err;
    }
    passed = passed || run.status == 0;
  }
  EXPECT_TRUE(passed);
}

// The report's last name is never followed when it is a link, and a FIFO
// that nobody reads is refused at once: no prompt, nothing touched.
TEST_F(Faults, PlantedReportNamesAreRefused) {
  temp.write_file("target.txt", "precious");
  const std::string link = "it is a symbolic link, which is never followed";
  const struct {
    const char* what;
    std::function<void()> plant;
    std::string why;
  } cases[] = {
      {"link to a file",
       [&] { std::filesystem::create_symlink(temp.path() / "target.txt", temp.path() / "TALLEX-C"); }, link},
      {"link to a device", [&] { std::filesystem::create_symlink("/dev/null", temp.path() / "TALLEX-C"); },
       link},
      {"dangling link",
       [&] { std::filesystem::create_symlink(temp.path() / "nowhere", temp.path() / "TALLEX-C"); }, link},
      {"FIFO", [&] { ::mkfifo((temp.path() / "TALLEX-C").c_str(), 0644); }, "it is a FIFO that nobody reads"},
      {"socket",
       [&] {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = (temp.path() / "TALLEX-C").string();
         path.copy(address.sun_path, sizeof address.sun_path - 1);
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
         ::close(fd);
       },
       "it is a socket, which holds no report"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(temp.path() / "TALLEX-C");
    c.plant();
    const Outcome run = run_binary(temp.path(), {}, "y");
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_THAT(run.err, EndsWith("\nCannot open TALLEX-C for output: " + c.why + "\n")) << c.what;
    EXPECT_THAT(run.err, Not(HasSubstr("Overwrite"))) << c.what;
  }
  EXPECT_EQ(read_all(temp.path() / "target.txt"), "precious");
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "nowhere"));
  // The device names keep working.
  EXPECT_EQ(run_binary(temp.path(), {"/ONUL"}).status, 0);
}

// A report that another run is writing is left alone, even after Y.
TEST_F(Faults, ReportLockedByAnotherRun) {
  const auto path = temp.write_file("R.TXT", "being written");
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const Outcome run = run_binary(temp.path(), {"/OR.TXT"}, "y");
  ::close(fd);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err,
              EndsWith("Yes\n\nCannot open R.TXT for output: another run is writing or reading it\n"));
  EXPECT_EQ(read_all(path), "being written");
}

// The earlier survey, linked in at the report's name while the question
// waits, is named as this run's own, not as another run's.
TEST_F(Faults, TheRunsOwnSurveyAtTheReportsNameIsNamedAsSuch) {
  temp.make_dir("tree");
  ASSERT_EQ(run_binary(temp.path(), {"./tree", "/J", "/OOLD.JSONL"}).status, 0);
  temp.write_file("R.TXT", "old report");
  const Outcome run =
      tallex::testing::run_binary_to_prompt(temp.path(), {"./tree", "/COLD.JSONL", "/OR.TXT"}, [&] {
        std::filesystem::remove(temp.path() / "R.TXT");
        std::filesystem::create_hard_link(temp.path() / "OLD.JSONL", temp.path() / "R.TXT");
      });
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("R.TXT"));
  EXPECT_THAT(run.err, Not(HasSubstr("another run")));
  EXPECT_THAT(read_all(temp.path() / "OLD.JSONL"), ::testing::StartsWith("{\"format\":\"tallex-survey\""));
}

// Standard output that is the earlier survey (1<>SURVEY, >>SURVEY) is
// refused as a report of its name would be: the survey is never written.
TEST_F(Faults, StandardOutputIsNeverTheEarlierSurvey) {
  temp.make_dir("tree");
  ASSERT_EQ(run_binary(temp.path(), {"./tree", "/J", "/OSA.JSONL"}).status, 0);
  const auto survey = temp.path() / "SA.JSONL";
  const std::string before = read_all(survey);
  const struct {
    std::vector<std::string> arguments;
    int flags;
    const char* message;
  } cases[] = {
      {{"./tree", "/CSA.JSONL", "/J", "/OCON"},
       O_RDWR,
       "\nThe report CON would be written over the earlier survey: name another with /O\n"},
      {{"./tree", "/CSA.JSONL", "/J", "/OCON"},
       O_WRONLY | O_APPEND,
       "\nThe report CON would be written over the earlier survey: name another with /O\n"},
      {{"./tree", "/CSA.JSONL", "/T"},
       O_WRONLY | O_APPEND,
       "\nStandard output is the earlier survey: the result would be written over it\n"},
  };
  for (const auto& c : cases) {
    const Outcome run = run_binary(temp.path(), c.arguments, "", [&] {
      const int fd = ::open(survey.c_str(), c.flags);
      return fd >= 0 && ::dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
    });
    EXPECT_EQ(run.status, 1) << c.arguments.back();
    EXPECT_THAT(run.err, EndsWith(c.message)) << c.arguments.back();
    EXPECT_EQ(read_all(survey), before);
  }
}

// Off a terminal nobody can be asked again: an answer that is neither Y
// nor N is N, and the run ends at once with the old report kept.
TEST_F(Faults, AnAnswerOffATerminalIsYesOrNo) {
  temp.write_file("TALLEX-C", "old report");
  for (const std::string& input : {std::string("xy"), std::string(4096, '\0')}) {
    const Outcome run = run_binary(temp.path(), {}, input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Overwrite (Y/N) No\nProgram Terminated\n"));
    EXPECT_EQ(read_all(temp.path() / "TALLEX-C"), "old report");
  }
}

// A file-size limit is a write error like any other, never a kill.
TEST_F(Faults, FileSizeLimit) {
  for (int i = 0; i < 200; ++i) temp.write_file("file" + std::to_string(i), "");
  const Outcome run = run_binary(temp.path(), {"/OBIG.TXT"}, "", with_limit(RLIMIT_FSIZE, 4096));
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("\nCannot write to BIG.TXT: File too large\n"));
  EXPECT_THAT(run.err, Not(HasSubstr("lines printed")));
  // A report that was there stays whole, and so do its permissions when a
  // whole one replaces it; what could not be finished is left beside it.
  temp.write_file("BIG.TXT", "the old report");
  ::chmod((temp.path() / "BIG.TXT").c_str(), 0640);
  const Outcome again = run_binary(temp.path(), {"/OBIG.TXT", "/Y"}, "", with_limit(RLIMIT_FSIZE, 4096));
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, EndsWith("\nThe report BIG.TXT is kept as it was; this run's unfinished one is "
                                  "BIG.TXT.partial\n"));
  EXPECT_EQ(read_all(temp.path() / "BIG.TXT"), "the old report");
  EXPECT_EQ(std::filesystem::file_size(temp.path() / "BIG.TXT.partial"), 4096u);
  const Outcome whole = run_binary(temp.path(), {"/OBIG.TXT", "/Y"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_THAT(read_all(temp.path() / "BIG.TXT"), HasSubstr("\n     BIG.TXT .partial-"));
  struct stat st {};
  ASSERT_EQ(::stat((temp.path() / "BIG.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The partial of the run before is no file of this run's: left alone.
  EXPECT_EQ(std::filesystem::file_size(temp.path() / "BIG.TXT.partial"), 4096u);
}

// C1 controls and lone bytes 0x80 to 0x9F reach neither the terminal nor
// the report.
TEST_F(Faults, ControlBytesInNamesAreShownAsQuestionMarks) {
  temp.write_file(
      "a\x9b"
      "b.txt",
      "");
  temp.write_file(
      "c\xc2\x9b"
      "d.txt",
      "");
  temp.make_dir("e\x1b[2Jf");
  const Outcome run = run_binary(temp.path(), {"/OCON", "/V"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("     a?b     .txt "));
  EXPECT_THAT(run.out, HasSubstr("     c?d     .txt "));
  EXPECT_THAT(run.out, HasSubstr("\\e?[2Jf"));
  for (const std::string* text : {&run.out, &run.err}) {
    EXPECT_EQ(text->find('\x9b'), std::string::npos);
    EXPECT_EQ(text->find('\x1b'), std::string::npos);
  }
}

}  // namespace
}  // namespace tallex
