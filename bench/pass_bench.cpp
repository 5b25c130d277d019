// Times whole runs over one wide directory and over a tree, so that the
// cost per file of the two can be compared: a term that grows with the
// size of one directory shows as a wide directory far slower per file.
//
//   tallex_bench            in memory, on the fake platform
//   tallex_bench --disk D   on real files made below the directory D
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/posix_platform.h"
#include "run/driver.h"

namespace {

using tallex::FakePlatform;

constexpr int kWideFiles = 200'000;
constexpr int kTreeTop = 30;  // 30 x 10 x 10 leaves of 100 files: 300,000 files
constexpr int kTreeFilesPerLeaf = 100;

// File names in a shuffled order, so that every sort has work to do.
std::vector<std::string> shuffled_names(int count, unsigned seed) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%07d.%s", i, i % 3 == 0 ? "TXT" : i % 3 == 1 ? "DAT" : "C");
    names.emplace_back(name);
  }
  std::shuffle(names.begin(), names.end(), std::mt19937(seed));
  return names;
}

std::vector<std::string> tree_leaves(const std::string& top, char separator) {
  std::vector<std::string> leaves;
  for (int a = 0; a < kTreeTop; ++a) {
    for (int b = 0; b < 10; ++b) {
      for (int c = 0; c < 10; ++c) {
        char path[64];
        std::snprintf(path, sizeof path, "%s%cA%02d%cB%d%cC%d", top.c_str(), separator, a, separator, b,
                      separator, c);
        leaves.emplace_back(path);
      }
    }
  }
  return leaves;
}

// Reports the best of three runs: the least disturbed by the rest of the machine.
template <typename Run>
void time_run(const char* what, int files, Run run) {
  double best = 0;
  int status = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    status |= run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = round == 0 ? seconds : std::min(best, seconds);
  }
  std::printf("%-34s %8d files %8.3f s %8.3f us per file%s\n", what, files, best, best * 1e6 / files,
              status == 0 ? "" : "  (run failed)");
}

void in_memory() {
  for (const char* sort : {"/SF", "/SD", "/SN"}) {
    FakePlatform fake;
    fake.add_dir("C:\\WIDE");
    int i = 0;
    for (const std::string& name : shuffled_names(kWideFiles, 1)) {
      fake.add_file("C:\\WIDE\\" + name, static_cast<std::uint64_t>(i) * 7, static_cast<std::uint16_t>(33 + i % 4000),
                    static_cast<std::uint16_t>(i % 40000));
      ++i;
    }
    fake.set_current("C:\\WIDE");
    time_run((std::string("memory, wide directory ") + sort).c_str(), kWideFiles,
             [&] { return tallex::run_tallex(fake, {"/ONUL", sort, "/F*.*", "/F*.TXT"}); });
  }
  FakePlatform fake;
  fake.add_dir("C:\\TREE");
  for (int a = 0; a < kTreeTop; ++a) {
    fake.add_dir("C:\\TREE\\A" + std::string(a < 10 ? "0" : "") + std::to_string(a));
    for (int b = 0; b < 10; ++b) {
      const std::string ab = "C:\\TREE\\A" + std::string(a < 10 ? "0" : "") + std::to_string(a) + "\\B" + std::to_string(b);
      fake.add_dir(ab);
      for (int c = 0; c < 10; ++c) fake.add_dir(ab + "\\C" + std::to_string(c));
    }
  }
  for (const std::string& leaf : tree_leaves("C:\\TREE", '\\')) {
    for (const std::string& name : shuffled_names(kTreeFilesPerLeaf, 2)) fake.add_file(leaf + "\\" + name, 100);
  }
  fake.set_current("C:\\TREE");
  time_run("memory, tree /SF", kTreeTop * 100 * kTreeFilesPerLeaf,
           [&] { return tallex::run_tallex(fake, {"/ONUL", "/SF", "/F*.*", "/F*.TXT"}); });
}

void make_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) ::close(fd);
}

int run_on_disk(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) return 1;
  // The progress display would time the terminal; send it nowhere.
  const int saved = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 2);
  ::close(null);
  int status = 0;
  {
    tallex::PosixPlatform platform;
    status = tallex::run_tallex(platform, {"/ONUL", "/SF", "/F*.*", "/F*.TXT"});
  }
  ::dup2(saved, 2);
  ::close(saved);
  return status;
}

void on_disk(const std::string& base) {
  const std::string wide = base + "/tallex-bench-wide";
  const std::string tree = base + "/tallex-bench-tree";
  ::mkdir(wide.c_str(), 0755);
  for (const std::string& name : shuffled_names(kWideFiles, 1)) make_file(wide + "/" + name);
  ::mkdir(tree.c_str(), 0755);
  for (const std::string& leaf : tree_leaves(tree, '/')) {
    std::string partial;
    for (std::size_t pos = tree.size(); pos != std::string::npos; pos = leaf.find('/', pos + 1)) {
      ::mkdir(leaf.substr(0, pos).c_str(), 0755);
    }
    ::mkdir(leaf.c_str(), 0755);
    for (const std::string& name : shuffled_names(kTreeFilesPerLeaf, 2)) make_file(leaf + "/" + name);
  }
  time_run("disk, wide directory /SF", kWideFiles, [&] { return run_on_disk(wide); });
  time_run("disk, tree /SF", kTreeTop * 100 * kTreeFilesPerLeaf, [&] { return run_on_disk(tree); });
  std::printf("(the trees stay in %s for further runs; remove them by hand)\n", base.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--disk") == 0) {
    on_disk(argv[2]);
  } else {
    in_memory();
  }
  return 0;
}
