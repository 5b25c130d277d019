// The real platform on real trees in a temporary directory.
#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "binary_run.h"
#include "platform/posix/local_time.h"
#include "temp_dir.h"

namespace tallex {
namespace {

using tallex::testing::read_all;
using tallex::testing::set_mtime;
using tallex::testing::TempDir;
using ::testing::Contains;
using ::testing::Key;
using ::testing::Not;

// Every entry a search of the current directory gives for `patterns`, in order.
std::vector<SearchEntry> search_all(Platform& platform, std::vector<std::string> patterns,
                                    std::uint32_t mask = kSearchAll, bool directories_only = false) {
  std::vector<SearchEntry> found;
  SearchEntry entry;
  const SearchRequest request{patterns, mask, directories_only};
  for (SearchStatus status = platform.search_first(request, entry); status == SearchStatus::kFound;
       status = platform.search_next(entry)) {
    found.push_back(entry);
  }
  return found;
}

int open_descriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count - 3;  // ".", ".." and the one reading
}

class PosixPlatformTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  // Every entry of the current directory that the mask lets through.
  std::map<std::string, SearchEntry> search(const std::string& pattern, std::uint32_t mask = 0x37) {
    std::map<std::string, SearchEntry> found;
    for (SearchEntry& entry : search_all(platform, {pattern}, mask)) found[entry.name] = entry;
    return found;
  }

  TempDir temp;
  PosixPlatform platform;
};

TEST_F(PosixPlatformTest, OneDriveOverTheNativeRoot) {
  EXPECT_EQ(platform.current_drive(), 3);
  platform.set_drive(4);
  EXPECT_EQ(platform.current_drive(), 3);
  ASSERT_EQ(DirStatus::kOk, platform.change_dir("\\"));
  EXPECT_EQ(platform.current_dir(), "C:\\");
  ASSERT_EQ(DirStatus::kOk, platform.change_dir(temp.dos_path()));
  EXPECT_EQ(platform.current_dir(), temp.dos_path());
  EXPECT_EQ(DirStatus::kUnreadable, platform.change_dir("D:\\"));
}

// Names from a listing are used exactly: a sibling that differs only in
// case is never entered in their place. Typed report names still match.
TEST_F(PosixPlatformTest, ChangeDirTakesNamesExactly) {
  temp.make_dir("Mixed/Inner");
  ASSERT_EQ(DirStatus::kOk, platform.change_dir(temp.dos_path()));
  EXPECT_EQ(DirStatus::kUnreadable, platform.change_dir("MIXED\\INNER"));
  ASSERT_EQ(DirStatus::kOk, platform.change_dir("Mixed\\Inner"));
  EXPECT_EQ(platform.current_dir(), temp.dos_path() + "\\Mixed\\Inner");
  ASSERT_EQ(DirStatus::kOk, platform.change_dir(".."));
  EXPECT_EQ(platform.current_dir(), temp.dos_path() + "\\Mixed");
  EXPECT_TRUE(platform.open_report(temp.dos_path() + "\\MIXED\\INNER\\R.TXT"));
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "Mixed/Inner/R.TXT"));
}

TEST_F(PosixPlatformTest, ChangeDirFailuresLeaveTheDirectoryAsItWas) {
  temp.write_file("plain", "x");
  temp.make_dir("real");
  std::filesystem::create_directory_symlink(temp.path() / "real", temp.path() / "link");
  ASSERT_EQ(DirStatus::kOk, platform.change_dir(temp.dos_path()));
  EXPECT_EQ(DirStatus::kUnreadable, platform.change_dir("missing"));
  EXPECT_EQ(DirStatus::kUnreadable, platform.change_dir("plain"));
  EXPECT_EQ(DirStatus::kUnreadable, platform.change_dir("link"));  // links are never followed
  EXPECT_EQ(DirStatus::kUnreadable, platform.change_dir("real\\missing"));
  EXPECT_EQ(platform.current_dir(), temp.dos_path());
  if (::geteuid() != 0) {
    const auto locked = temp.make_dir("locked");
    ::chmod(locked.c_str(), 0600);
    EXPECT_EQ(DirStatus::kUnreadable, platform.change_dir("locked"));
  }
}

TEST_F(PosixPlatformTest, PathsLongerThanPathMaxStillWork) {
  const std::string name(200, 'd');
  std::string relative;
  int fd = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 30; ++level) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    relative += "\\" + name;
  }
  ::close(::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644));
  ::close(fd);

  const std::string deep = temp.dos_path() + relative;
  ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX));
  ASSERT_EQ(DirStatus::kOk, platform.change_dir(deep));
  EXPECT_EQ(platform.current_dir(), deep);
  EXPECT_EQ(search("*.TXT").count("deep.txt"), 1u);
  // Up to the top and down again: the deep levels are opened anew.
  ASSERT_EQ(DirStatus::kOk, platform.change_dir(temp.dos_path()));
  ASSERT_EQ(DirStatus::kOk, platform.change_dir(deep));
  EXPECT_EQ(search("DEEP.*").count("deep.txt"), 1u);
  EXPECT_TRUE(platform.report_exists(deep + "\\deep.txt"));
}

// Far deeper than the levels that keep a descriptor: up and down again
// through levels that were closed, with few descriptors open at any time.
TEST_F(PosixPlatformTest, AnyDepthWithFewDescriptors) {
  const int before = open_descriptors();
  std::string path = temp.dos_path();
  std::filesystem::path native = temp.path();
  for (int level = 0; level < 300; ++level) {
    const std::string name = "L" + std::to_string(level);
    native /= name;
    ASSERT_EQ(::mkdir(native.c_str(), 0755), 0);
    path += "\\" + name;
    ASSERT_EQ(DirStatus::kOk, platform.change_dir(path)) << level;
    EXPECT_LE(open_descriptors() - before, 16) << level;
  }
  temp.write_file(native.lexically_relative(temp.path()).string() + "/bottom.txt", "");
  for (int level = 299; level >= 0; --level) {
    path.resize(path.rfind('\\'));
    ASSERT_EQ(DirStatus::kOk, platform.change_dir(path)) << level;
    ASSERT_EQ(platform.current_dir(), path);
    EXPECT_LE(open_descriptors() - before, 16) << level;
  }
  EXPECT_THAT(search_all(platform, {"L0"}), ::testing::SizeIs(1));
  ASSERT_EQ(DirStatus::kOk, platform.change_dir(TempDir::to_dos(native)));
  EXPECT_THAT(search("*.TXT"), Contains(Key("bottom.txt")));
}

TEST_F(PosixPlatformTest, SearchGivesAttributesSizesAndDates) {
  set_mtime(temp.write_file("plain.txt", "12345"), 1994, 12, 31, 23, 59, 59);
  temp.write_file(".hidden", "");
  const auto read_only = temp.write_file("locked.txt", "");
  ::chmod(read_only.c_str(), 0444);
  set_mtime(temp.make_dir("sub"), 2000, 1, 2, 3, 4, 6);
  std::filesystem::create_symlink("sub", temp.path() / "to-sub");
  ::mkfifo((temp.path() / "pipe").c_str(), 0644);
  set_mtime(temp.write_file("old", ""), 1975, 1, 1, 0, 0, 0);
  {
    // A sparse file past 4 GiB keeps its true size.
    const int fd = ::open((temp.path() / "huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::ftruncate(fd, 5'000'000'000LL), 0);
    ::close(fd);
  }
  ASSERT_EQ(DirStatus::kOk, platform.change_dir(temp.dos_path()));
  const auto found = search("*.*");

  EXPECT_EQ(found.at(".").attributes, kAttrDirectory);
  EXPECT_EQ(found.count(".."), 1u);
  EXPECT_EQ(found.at("plain.txt").attributes, kAttrArchive);
  EXPECT_EQ(found.at("plain.txt").size, 5u);
  EXPECT_EQ(found.at("plain.txt").write_date, (14 << 9) | (12 << 5) | 31);
  EXPECT_EQ(found.at("plain.txt").write_time, (23 << 11) | (59 << 5) | 29);
  EXPECT_EQ(found.at(".hidden").attributes, kAttrArchive | kAttrHidden);
  EXPECT_EQ(found.at("locked.txt").attributes, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(found.at("sub").attributes, kAttrDirectory);
  EXPECT_EQ(found.at("sub").write_date, (20 << 9) | (1 << 5) | 2);
  EXPECT_EQ(found.at("sub").write_time, (3 << 11) | (4 << 5) | 3);
  EXPECT_EQ(found.at("to-sub").attributes, kAttrSystem);
  EXPECT_EQ(found.at("to-sub").size, 3u);  // the link's own size
  EXPECT_EQ(found.at("pipe").attributes, kAttrSystem);
  EXPECT_EQ(found.at("old").write_date, 0);
  EXPECT_EQ(found.at("old").write_time, 0);
  EXPECT_EQ(found.at("huge.bin").size, 5'000'000'000ull);

  // The mask holds back hidden, system and directory entries.
  const auto ordinary = search("*.*", 0);
  EXPECT_EQ(ordinary.count("plain.txt"), 1u);
  EXPECT_EQ(ordinary.count(".hidden"), 0u);
  EXPECT_EQ(ordinary.count("sub"), 0u);
  EXPECT_EQ(ordinary.count("pipe"), 0u);
  EXPECT_EQ(search(".", kAttrDirectory).size(), 1u);

  // Only directories in detail: files come by name and kind alone.
  for (const SearchEntry& entry : search_all(platform, {"*.*"}, kSearchAll, true)) {
    if (entry.name == "sub") {
      EXPECT_EQ(entry.write_date, (20 << 9) | (1 << 5) | 2);
    } else if (entry.name == "plain.txt") {
      EXPECT_EQ(entry.attributes, kAttrArchive);
    }
  }
}

// One listing serves every pattern: their matches pattern by pattern, each
// in the order of the directory read, a name matching two coming twice.
TEST_F(PosixPlatformTest, SearchWithSeveralPatterns) {
  for (const char* name : {"a.txt", "b.lst", "c.txt"}) temp.write_file(name, "x");
  ASSERT_EQ(DirStatus::kOk, platform.change_dir(temp.dos_path()));
  std::vector<std::string> names;
  for (const SearchEntry& entry : search_all(platform, {"*.TXT", "A.*", "*.LST"}, kSearchFiles)) {
    names.push_back(entry.name);
  }
  ASSERT_EQ(names.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 2),
              ::testing::UnorderedElementsAre("a.txt", "c.txt"));
  EXPECT_EQ(names[2], "a.txt");
  EXPECT_EQ(names[3], "b.lst");
}

// A name that no path can hold is found all the same: what to do with it
// is the walk's to decide.
TEST_F(PosixPlatformTest, NamesNoPathCanHold) {
  temp.make_dir("back\\slash");
  temp.write_file("file\\name", "");
  ASSERT_EQ(DirStatus::kOk, platform.change_dir(temp.dos_path()));
  const auto found = search("*");
  EXPECT_EQ(found.count("back\\slash"), 1u);
  EXPECT_EQ(found.count("file\\name"), 1u);
}

TEST_F(PosixPlatformTest, ReportsAndDevices) {
  ASSERT_EQ(DirStatus::kOk, platform.change_dir(temp.dos_path()));
  EXPECT_FALSE(platform.report_exists("OUT.TXT"));
  auto sink = platform.open_report("OUT.TXT");
  ASSERT_TRUE(sink);
  EXPECT_TRUE(sink->write("abc"));
  EXPECT_TRUE(sink->close());
  EXPECT_TRUE(platform.report_exists("OUT.TXT"));
  // The report's own name is the one typed: a file whose name differs in
  // case is never taken for it. The directories on the way match in any case.
  EXPECT_FALSE(platform.report_exists("out.txt"));
  temp.write_file("mixed.txt", "old");
  sink = platform.open_report("MIXED.TXT");
  ASSERT_TRUE(sink);
  EXPECT_TRUE(sink->close());
  EXPECT_EQ(read_all(temp.path() / "mixed.txt"), "old");
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "MIXED.TXT"));
  temp.make_dir("Sub");
  EXPECT_TRUE(platform.open_report("SUB\\r.txt"));
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "Sub/r.txt"));
  // A directory holds no report to lose, and is no report.
  EXPECT_FALSE(platform.report_exists("Sub"));
  EXPECT_FALSE(platform.open_report("Sub"));
  EXPECT_EQ(platform.last_error(), "Is a directory");

  for (const char* device : {"NUL", "nul:", "C:\\DEV\\null"}) {
    EXPECT_FALSE(platform.report_exists(device)) << device;
    auto null_sink = platform.open_report(device);
    ASSERT_TRUE(null_sink) << device;
    EXPECT_TRUE(null_sink->write("x")) << device;
    EXPECT_TRUE(null_sink->close()) << device;
  }
  ::mkfifo((temp.path() / "fifo").c_str(), 0644);
  EXPECT_FALSE(platform.report_exists("fifo"));
  // Nobody reads the FIFO: refused at once, never a wait.
  EXPECT_FALSE(platform.open_report("fifo"));
  // A link in the last place is never followed, wherever it points.
  std::filesystem::create_symlink("nowhere", temp.path() / "dangling");
  temp.write_file("target", "keep");
  std::filesystem::create_symlink("target", temp.path() / "link");
  for (const char* link : {"dangling", "link"}) {
    EXPECT_FALSE(platform.report_exists(link)) << link;
    EXPECT_FALSE(platform.open_report(link)) << link;
  }
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "nowhere"));
  EXPECT_EQ(std::filesystem::file_size(temp.path() / "target"), 4u);
  // A report that another run is writing is not touched.
  auto first = platform.open_report("LOCKED.TXT");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->write("first"));
  EXPECT_TRUE(first->flush());
  EXPECT_FALSE(platform.open_report("LOCKED.TXT"));
  EXPECT_EQ(std::filesystem::file_size(temp.path() / "LOCKED.TXT"), 5u);
  EXPECT_TRUE(first->close());
  EXPECT_FALSE(platform.open_report("C:\\NO\\SUCH\\DIR\\R.TXT"));
  if (!std::filesystem::exists("/dev/lp2")) {
    EXPECT_FALSE(platform.open_report("LPT3"));
    EXPECT_FALSE(std::filesystem::exists("/dev/lp2"));
  }
}

TEST_F(PosixPlatformTest, WriteErrorsAreReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto sink = platform.open_report("C:\\dev\\full");
  ASSERT_TRUE(sink);
  sink->write("text");
  EXPECT_FALSE(sink->close());
}

TEST_F(PosixPlatformTest, KeyFromAPipeAndEndOfInput) {
  const int saved = ::dup(STDIN_FILENO);
  const auto feed = [&](const std::string& input) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
  };
  feed("y\nn");
  EXPECT_EQ(platform.read_key(), 'y');
  EXPECT_EQ(platform.read_key(), 'N');  // off a terminal, neither Y nor N is N
  EXPECT_EQ(platform.read_key(), 'n');
  EXPECT_EQ(platform.read_key(), 'N');
  feed("");
  EXPECT_EQ(platform.read_key(), 'N');
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
}

TEST_F(PosixPlatformTest, AllocationUnitAndAttributesOfAPath) {
  ASSERT_EQ(DirStatus::kOk, platform.change_dir(temp.dos_path()));
  const auto info = platform.allocation_info();
  ASSERT_TRUE(info);
  EXPECT_GT(info->sectors_per_unit * info->bytes_per_sector, 0u);
  EXPECT_EQ(platform.path_attributes("\\").value_or(0) & kAttrDirectory, kAttrDirectory);
  temp.write_file("f.txt", "");
  EXPECT_EQ(platform.path_attributes("f.txt"), kAttrArchive);
  EXPECT_FALSE(platform.path_attributes("missing"));
}

TEST_F(PosixPlatformTest, LocalNowIsOneReadingOfTheClock) {
  const LocalNow now = platform.local_now();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12 && now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.hour >= 0 && now.hour < 24 && now.minute >= 0 && now.minute < 60);
  // One reading: the fields are the local time of its seconds.
  const auto seconds = static_cast<std::time_t>(now.seconds);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  EXPECT_EQ(local.tm_mday, now.day);
  EXPECT_EQ(local.tm_hour, now.hour);
  EXPECT_EQ(local.tm_sec, now.second);
  EXPECT_GT(platform.clock_seconds(), 0);
}

// What a search gives, as text: the same whoever read the directory.
std::string searched_text(Platform& platform) {
  std::string text;
  for (const SearchEntry& entry : search_all(platform, {"*"})) {
    text += entry.name + ' ' + std::to_string(entry.size) + ' ' + std::to_string(entry.attributes) + ' ' +
            std::to_string(entry.write_date) + ' ' + std::to_string(entry.write_time) + '\n';
  }
  return text;
}

// Workers read ahead, a wide directory in slices, what a search on the main
// thread reads itself; and the platform may end while they are at it, as
// they own or share whatever they use.
TEST(PosixPlatformThreads, WorkersReadWhatTheSearchReadsAndMayBeLeftBehind) {
  TempDir temp;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back("d" + std::to_string(i));
    temp.make_dir(names.back());
    for (int j = 0; j < 10; ++j)
      temp.write_file(names.back() + "/f" + std::to_string(j), std::string(static_cast<std::size_t>(j), 'x'));
  }
  names.emplace_back("wide");
  temp.make_dir("wide");
  for (int i = 0; i < 5000; ++i)
    temp.write_file("wide/w" + std::to_string(i), std::string(static_cast<std::size_t>(i % 9), 'x'));
  const char* const before = std::getenv("TALLEX_THREADS");
  const std::string kept_setting = before != nullptr ? before : "";
  // Each run: the walk's first search of the start, the directories below
  // told, then searched one after the other; `searched` of them at most.
  const auto run = [&](const char* threads, std::size_t searched) {
    ::setenv("TALLEX_THREADS", threads, 1);
    PosixPlatform platform;
    EXPECT_EQ(platform.change_dir(temp.dos_path()), DirStatus::kOk);
    const std::vector<std::string> all{"*"};
    SearchEntry entry;
    std::map<std::string, EntryId> ids;
    const SearchRequest walk{all, kSearchAll, true, true};
    for (SearchStatus status = platform.search_first(walk, entry); status == SearchStatus::kFound;
         status = platform.search_next(entry)) {
      ids[entry.name] = entry.id;
    }
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(temp.dos_path() + "\\" + name);
    std::vector<UpcomingSearch> upcoming;
    for (std::size_t i = 0; i < names.size(); ++i) upcoming.push_back({paths[i], ids[names[i]], 0});
    platform.expect_searches(upcoming, SearchRequest{all});
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < searched; ++i) {
      EXPECT_EQ(platform.enter_dir(paths[i], ids[names[i]]), DirStatus::kOk);
      const std::string found = searched_text(platform);
      EXPECT_NE(found.find(i + 1 < names.size() ? "\nf9 9 " : "\nw4999 4 "), std::string::npos) << names[i];
      text += names[i] + ":\n" + found;
    }
    if (searched == 0) {
      // The wide one's first entry alone: its slices are left to the workers.
      EXPECT_EQ(platform.enter_dir(paths.back(), ids["wide"]), DirStatus::kOk);
      EXPECT_EQ(platform.search_first(SearchRequest{all}, entry), SearchStatus::kFound)
          << platform.last_error();
    }
    return text;
  };
  const std::string alone = run("1", names.size());
  EXPECT_EQ(run("4", names.size()), alone);
  for (int round = 0; round < 5; ++round) run("4", 0);
  if (before != nullptr) {
    ::setenv("TALLEX_THREADS", kept_setting.c_str(), 1);
  } else {
    ::unsetenv("TALLEX_THREADS");
  }
}

// A file system mounted below the start is another disk, and so is a bind
// mount of the same one: the search leaves both out. The mounts are made in
// a private mount namespace of a child, so the machine's own mounts never
// change; without the right to make one the test is skipped.
TEST(PosixPlatformMounts, MountPointsAreLeftOut) {
  TempDir temp;
  temp.make_dir("mounted");
  temp.make_dir("bound");
  temp.make_dir("plain/inner");
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", (temp.path() / "mounted").c_str(), "tmpfs", 0, nullptr) != 0 ||
        ::mount((temp.path() / "plain").c_str(), (temp.path() / "bound").c_str(), nullptr, MS_BIND,
                nullptr) != 0) {
      ::_exit(77);
    }
    PosixPlatform platform;
    if (platform.change_dir(temp.dos_path()) != DirStatus::kOk) ::_exit(2);
    std::set<std::string> names;
    for (const SearchEntry& entry : search_all(platform, {"*"})) names.insert(entry.name);
    ::_exit(names.count("plain") == 1 && names.count("mounted") == 0 && names.count("bound") == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Exits 0 when every date and time packed in `zone` is what the C library
// says, 1 at the first that is not.
[[noreturn]] void check_zone(const char* zone) {
  ::setenv("TZ", zone, 1);
  ::tzset();
  LocalTime local_time;
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    // 1975 to 2110, with many times near the clock changes of March,
    // April, October and November.
    std::time_t when = static_cast<std::time_t>(157'766'400 + random() % 4'260'000'000ull);
    if (i % 2 == 0) when = when - when % 3600 + static_cast<std::time_t>(random() % 7200) - 3600;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::int32_t offset = 0;
    local_time.pack(when, date, time, offset);
    std::tm local{};
    ::localtime_r(&when, &local);
    const int year = local.tm_year + 1900;
    const bool packable = year >= 1980 && year <= 2107;
    const auto want_date = static_cast<std::uint16_t>(
        packable ? ((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday : 0);
    const auto want_time = static_cast<std::uint16_t>(
        packable ? (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2) : 0);
    if (date != want_date || time != want_time || offset != local.tm_gmtoff) ::_exit(1);
  }
  ::_exit(0);
}

// Local dates and times come from a table of each day's offset; they must
// be exactly what the C library says, in zones with summer time, with
// offsets of half and quarter hours, and on the days the clocks change.
// Each zone is checked in a process of its own, so that the zone set for
// it leaves the other tests alone.
TEST(PackLocalTime, AgreesWithTheCLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* const zones[] = {"Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "Asia/Kathmandu",
                               "America/Sao_Paulo"};
  for (const char* zone : zones) {
    if (!std::filesystem::exists(std::string("/usr/share/zoneinfo/") + zone))
      GTEST_SKIP() << "no zone file for " << zone << ": the time-zone data (tzdata) is not installed";
  }
  EXPECT_EXIT(check_zone("UTC"), ::testing::ExitedWithCode(0), "") << "UTC";
  for (const char* zone : zones) EXPECT_EXIT(check_zone(zone), ::testing::ExitedWithCode(0), "") << zone;
}

}  // namespace
}  // namespace tallex

namespace tallex {
namespace {

// A signal while the report waits for a slow reader ends the run; what was
// written before it is not written again by the flush on the way out.
TEST_F(PosixPlatformTest, AnInterruptedWriteIsNeverRepeated) {
  ASSERT_EQ(::mkfifo((temp.path() / "slow").c_str(), 0644), 0);
  const int reader = ::open((temp.path() / "slow").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int pipe_size = ::fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GT(pipe_size, 0);
  ASSERT_EQ(DirStatus::kOk, platform.change_dir(temp.dos_path()));
  auto sink = platform.open_report("slow");
  ASSERT_TRUE(sink);
  platform.take_signals();

  std::string report;
  for (int line = 0; report.size() < 4 * static_cast<std::size_t>(pipe_size); ++line)
    report += "line " + std::to_string(line) + "\n";
  const pthread_t writer = ::pthread_self();
  std::thread interrupter([&] {
    // Once the pipe is full, the writer waits in write(2).
    int queued = 0;
    while (::ioctl(reader, FIONREAD, &queued) == 0 && queued < pipe_size) std::this_thread::yield();
    ::pthread_kill(writer, SIGINT);
  });
  bool interrupted = false;
  try {
    sink->write(report);
    sink->flush();
  } catch (const Interrupted&) {
    interrupted = true;
  }
  interrupter.join();
  ::alarm(0);  // the end that an interrupt allows a second for is this test's
  ASSERT_TRUE(interrupted);

  std::string got;
  std::thread drain([&] {
    const int flags = ::fcntl(reader, F_GETFL);
    ::fcntl(reader, F_SETFL, flags & ~O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
  });
  sink->close();
  sink.reset();
  drain.join();
  ::close(reader);
  EXPECT_EQ(got, report);
}

// A worker that reads after an interrupt only stops reading; the main
// thread takes the signal, when it finishes the work that stopped.
TEST_F(PosixPlatformTest, OnlyTheMainThreadTakesAnInterrupt) {
  temp.write_file("survey", "{}\n");
  ASSERT_EQ(DirStatus::kOk, platform.change_dir(temp.dos_path()));
  const auto input = platform.open_input("survey");
  ASSERT_TRUE(input);
  platform.take_signals();
  ::pthread_kill(::pthread_self(), SIGINT);
  std::ptrdiff_t got = 0;
  bool thrown = false;
  std::thread worker([&] {
    try {
      char buffer[16];
      got = input->read(buffer, sizeof buffer);
    } catch (...) {
      thrown = true;
    }
  });
  worker.join();
  EXPECT_FALSE(thrown);
  EXPECT_EQ(got, -1);
  auto work = platform.start_background([&] {
    char buffer[16];
    if (input->read(buffer, sizeof buffer) < 0) throw std::runtime_error("stopped");
  });
  EXPECT_THROW(work->finish(), Interrupted);
  ::alarm(0);  // the end that an interrupt allows a second for is this test's
}

}  // namespace
}  // namespace tallex
