// The real platform on real trees in a temporary directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <map>

#include "platform/posix_platform.h"
#include "temp_dir.h"

namespace tallex {
namespace {

using tallex::testing::set_mtime;
using tallex::testing::TempDir;

class PosixPlatformTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  // Every entry of the current directory that the mask lets through.
  std::map<std::string, SearchEntry> search(const std::string& pattern, std::uint32_t mask = 0x37) {
    std::map<std::string, SearchEntry> found;
    SearchEntry entry;
    for (bool more = platform.search_first(pattern, mask, entry); more; more = platform.search_next(entry)) {
      found[entry.name] = entry;
    }
    return found;
  }

  TempDir temp;
  PosixPlatform platform;
};

TEST_F(PosixPlatformTest, OneDriveOverTheNativeRoot) {
  EXPECT_EQ(platform.current_drive(), 3);
  platform.set_drive(4);
  EXPECT_EQ(platform.current_drive(), 3);
  ASSERT_TRUE(platform.change_dir("\\"));
  EXPECT_EQ(platform.current_dir(), "C:\\");
  ASSERT_TRUE(platform.change_dir(temp.dos_path()));
  EXPECT_EQ(platform.current_dir(), temp.dos_path());
  EXPECT_FALSE(platform.change_dir("D:\\"));
}

TEST_F(PosixPlatformTest, ChangeDirFindsNamesWhateverTheirCase) {
  temp.make_dir("Mixed/Inner");
  ASSERT_TRUE(platform.change_dir(temp.dos_path()));
  ASSERT_TRUE(platform.change_dir("MIXED\\INNER"));
  EXPECT_EQ(platform.current_dir(), temp.dos_path() + "\\Mixed\\Inner");
  ASSERT_TRUE(platform.change_dir(".."));
  EXPECT_EQ(platform.current_dir(), temp.dos_path() + "\\Mixed");
}

TEST_F(PosixPlatformTest, ChangeDirFailuresLeaveTheDirectoryAsItWas) {
  temp.write_file("plain", "x");
  temp.make_dir("real");
  std::filesystem::create_directory_symlink(temp.path() / "real", temp.path() / "link");
  ASSERT_TRUE(platform.change_dir(temp.dos_path()));
  EXPECT_FALSE(platform.change_dir("missing"));
  EXPECT_FALSE(platform.change_dir("plain"));
  EXPECT_FALSE(platform.change_dir("link"));  // links are never followed
  EXPECT_FALSE(platform.change_dir("real\\missing"));
  EXPECT_EQ(platform.current_dir(), temp.dos_path());
  if (::geteuid() != 0) {
    const auto locked = temp.make_dir("locked");
    ::chmod(locked.c_str(), 0600);
    EXPECT_FALSE(platform.change_dir("locked"));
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
  ASSERT_TRUE(platform.change_dir(deep));
  EXPECT_EQ(platform.current_dir(), deep);
  EXPECT_EQ(search("*.TXT").count("deep.txt"), 1u);
  // Up to the top and down again, through levels whose descriptors closed.
  ASSERT_TRUE(platform.change_dir(temp.dos_path()));
  ASSERT_TRUE(platform.change_dir(deep));
  EXPECT_EQ(search("DEEP.*").count("deep.txt"), 1u);
  EXPECT_TRUE(platform.report_exists(deep + "\\deep.txt"));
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
  ASSERT_TRUE(platform.change_dir(temp.dos_path()));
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
}

TEST_F(PosixPlatformTest, NamesNoPathCanHold) {
  temp.make_dir("back\\slash");
  temp.write_file("file\\name", "");
  ASSERT_TRUE(platform.change_dir(temp.dos_path()));
  const auto found = search("*");
  EXPECT_EQ(found.count("back\\slash"), 0u);
  EXPECT_EQ(found.count("file\\name"), 1u);
}

TEST_F(PosixPlatformTest, ReportsAndDevices) {
  ASSERT_TRUE(platform.change_dir(temp.dos_path()));
  EXPECT_FALSE(platform.report_exists("OUT.TXT"));
  auto sink = platform.open_report("OUT.TXT");
  ASSERT_TRUE(sink);
  EXPECT_TRUE(sink->write("abc"));
  EXPECT_TRUE(sink->close());
  EXPECT_TRUE(platform.report_exists("OUT.TXT"));
  EXPECT_TRUE(platform.report_exists("out.txt"));
  // An existing name in another case is replaced, not joined by a second file.
  temp.write_file("mixed.txt", "old");
  sink = platform.open_report("MIXED.TXT");
  ASSERT_TRUE(sink);
  EXPECT_TRUE(sink->close());
  EXPECT_EQ(std::filesystem::file_size(temp.path() / "mixed.txt"), 0u);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "MIXED.TXT"));

  for (const char* device : {"NUL", "nul:", "C:\\DEV\\NULL"}) {
    EXPECT_FALSE(platform.report_exists(device)) << device;
    auto null_sink = platform.open_report(device);
    ASSERT_TRUE(null_sink) << device;
    EXPECT_TRUE(null_sink->write("x") && null_sink->close()) << device;
  }
  ::mkfifo((temp.path() / "fifo").c_str(), 0644);
  EXPECT_FALSE(platform.report_exists("FIFO"));
  std::filesystem::create_symlink("nowhere", temp.path() / "dangling");
  EXPECT_TRUE(platform.report_exists("DANGLING"));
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
  feed("y\n");
  EXPECT_EQ(platform.read_key(), 'y');
  EXPECT_EQ(platform.read_key(), '\n');
  EXPECT_EQ(platform.read_key(), 'N');
  feed("");
  EXPECT_EQ(platform.read_key(), 'N');
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
}

TEST_F(PosixPlatformTest, AllocationUnitAndAttributesOfAPath) {
  ASSERT_TRUE(platform.change_dir(temp.dos_path()));
  const auto info = platform.allocation_info();
  ASSERT_TRUE(info);
  EXPECT_GT(info->sectors_per_unit * info->bytes_per_sector, 0u);
  EXPECT_EQ(platform.path_attributes("\\").value_or(0) & kAttrDirectory, kAttrDirectory);
  temp.write_file("f.txt", "");
  EXPECT_EQ(platform.path_attributes("F.TXT"), kAttrArchive);
  EXPECT_FALSE(platform.path_attributes("missing"));
}

TEST_F(PosixPlatformTest, ClockTexts) {
  EXPECT_EQ(platform.current_date_text().size(), 8u);
  EXPECT_EQ(platform.current_date_text()[2], '/');
  EXPECT_EQ(platform.current_time_text().size(), 8u);
  EXPECT_EQ(platform.current_time_text()[5], ':');
  EXPECT_GT(platform.clock_seconds(), 0);
}

}  // namespace
}  // namespace tallex

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

namespace tallex {
namespace {

// A file system mounted below the start is another disk: the search leaves
// it out. The mount is made in a private mount namespace of a child, so
// the machine's own mounts never change; without the right to make one the
// test is skipped.
TEST(PosixPlatformMounts, MountPointsAreLeftOut) {
  TempDir temp;
  temp.make_dir("mounted");
  temp.make_dir("plain");
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", (temp.path() / "mounted").c_str(), "tmpfs", 0, nullptr) != 0) {
      ::_exit(77);
    }
    PosixPlatform platform;
    SearchEntry entry;
    bool plain = false;
    bool mounted = false;
    if (!platform.change_dir(temp.dos_path())) ::_exit(2);
    for (bool more = platform.search_first("*", 0x37, entry); more; more = platform.search_next(entry)) {
      plain = plain || entry.name == "plain";
      mounted = mounted || entry.name == "mounted";
    }
    ::_exit(plain && !mounted ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tallex
