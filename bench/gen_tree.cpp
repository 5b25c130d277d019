// Makes a seeded synthetic tree for the benchmark:
//
//   tallex_gen_tree PRESET DIR [SEED]
//
// PRESET is small (about 2,000 directories and 20,000 files), large (20,001
// directories, 300,020 entries), huge (ten times large: 200,001 directories,
// 3,000,020 entries), wide (200,000 files in one directory), chains (300
// chains of 30 single-child levels, one small file in each), deep (one
// chain of 3,000 levels below the top, each name 255 bytes long, made level
// by level with mkdirat as no path to them fits PATH_MAX) or usr (about
// 15,000 directories and 150,000 files, shaped like /usr: an uneven
// fan-out, most directories with a few files, a few with hundreds).
// Names come with and without extensions, some hidden; sizes run from 0 to
// a few MB (all sparse, so the tree costs little disk); dates from 1985 to
// 2030; a few symbolic links. The same seed gives the same tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kExtensions[] = {"", ".txt", ".c", ".h", ".o", ".log", ".dat", ".tar.gz", ".jpeg", ".md"};

struct Generator {
  std::mt19937_64 random;
  long files = 0;
  long directories = 0;

  std::string name(long index) {
    std::string text;
    if (random() % 20 == 0) text += '.';
    static const char* const kStems[] = {
        "report", "data", "Makefile", "img", "notes", "x", "a-rather-long-file-name"};
    text += kStems[random() % std::size(kStems)];
    text += std::to_string(index);
    text += kExtensions[random() % std::size(kExtensions)];
    return text;
  }

  // `small`: under 1,000 bytes, whatever the draw.
  void file(int dir_fd, long index, bool small = false) {
    const std::string file_name = name(index);
    if (random() % 200 == 0) {
      ::symlinkat("target-that-may-not-exist", dir_fd, (file_name + ".lnk").c_str());
      ++files;
      return;
    }
    const int fd = ::openat(dir_fd, file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    const auto scale = small ? 1 : random() % 4;
    const off_t size = scale == 0   ? 0
                       : scale == 1 ? static_cast<off_t>(random() % 1000)
                       : scale == 2 ? static_cast<off_t>(random() % 100000)
                                    : static_cast<off_t>(random() % 4'000'000);
    if (size > 0 && ::ftruncate(fd, size) != 0) std::perror("ftruncate");
    // 1985 to 2030.
    const std::time_t when = 473'385'600 + static_cast<std::time_t>(random() % 1'420'000'000);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::futimens(fd, times);
    ::close(fd);
    ++files;
  }

  int subdir(int dir_fd, const std::string& dir_name) {
    ::mkdirat(dir_fd, dir_name.c_str(), 0755);
    ++directories;
    return ::openat(dir_fd, dir_name.c_str(), O_RDONLY | O_DIRECTORY);
  }

  // `fanout` sub-directories per level down to `depth`, `per_dir` files in each.
  void tree(int dir_fd, int depth, int fanout, int per_dir) {
    for (int i = 0; i < per_dir; ++i) file(dir_fd, files);
    if (depth == 0) return;
    for (int i = 0; i < fanout; ++i) {
      const int child = subdir(dir_fd, "dir" + std::to_string(i) + (i % 7 == 0 ? ".d" : ""));
      if (child < 0) continue;
      tree(child, depth - 1, fanout, per_dir);
      ::close(child);
    }
  }

  // Directories drawn in a random order from those made so far, each given
  // a skewed number of sub-directories (about half none, one in fourteen
  // dozens), until `budget` directories exist; then the files: 0 to 10 in
  // most directories, hundreds in one in a hundred.
  void usr(int top, long budget) {
    std::vector<std::pair<std::string, int>> pending{{".", 0}};  // path, depth
    std::vector<std::string> made{"."};
    while (!pending.empty() && directories < budget) {
      std::swap(pending[random() % pending.size()], pending.back());
      const auto [path, depth] = pending.back();
      pending.pop_back();
      const auto draw = random() % 100;
      long children = depth >= 12 ? 0
                      : draw < 45 ? 0
                      : draw < 75 ? 1 + static_cast<long>(random() % 3)
                      : draw < 93 ? 4 + static_cast<long>(random() % 12)
                                  : 16 + static_cast<long>(random() % 105);
      if (depth == 0) children = 12;
      children = std::min(children, budget - directories);
      for (long i = 0; i < children; ++i) {
        const std::string child = path + "/d" + std::to_string(i);
        const int fd = subdir(top, child);
        if (fd < 0) continue;
        ::close(fd);
        pending.emplace_back(child, depth + 1);
        made.push_back(child);
      }
    }
    for (const std::string& path : made) {
      const int fd = ::openat(top, path.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0) continue;
      const auto draw = random() % 100;
      const long count = draw < 93   ? static_cast<long>(random() % 11)
                         : draw < 99 ? 11 + static_cast<long>(random() % 30)
                                     : 150 + static_cast<long>(random() % 501);
      for (long k = 0; k < count; ++k) file(fd, files);
      ::close(fd);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s small|large|huge|wide|chains|deep|usr DIR [SEED]\n", argv[0]);
    return 2;
  }
  const std::string preset = argv[1];
  Generator generator;
  generator.random.seed(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1984);
  ::mkdir(argv[2], 0755);
  const int top = ::open(argv[2], O_RDONLY | O_DIRECTORY);
  if (top < 0) {
    std::perror(argv[2]);
    return 1;
  }
  if (preset == "small") {
    // 1 + 12 + 144 + 1,728 = 1,885 directories, 11 files each.
    generator.tree(top, 3, 12, 11);
  } else if (preset == "large" || preset == "huge") {
    // 20,000 directories below the top in a tree of 20 x 1,000, 14 files each;
    // 20,001 directories and 300,020 entries in all. Ten times as many parts
    // for huge.
    const int parts = preset == "huge" ? 200 : 20;
    for (int i = 0; i < parts; ++i) {
      const int middle = generator.subdir(top, "part" + std::to_string(i));
      for (int k = 0; k < 14; ++k) generator.file(middle, generator.files);
      for (int j = 0; j < 999; ++j) {
        const int leaf = generator.subdir(middle, "leaf" + std::to_string(j));
        for (int k = 0; k < 14; ++k) generator.file(leaf, generator.files);
        ::close(leaf);
      }
      ::close(middle);
    }
    for (int k = 0; k < 20; ++k) generator.file(top, generator.files);
  } else if (preset == "wide") {
    for (int i = 0; i < 200'000; ++i) generator.file(top, i);
  } else if (preset == "chains") {
    // 300 x 30 = 9,000 directories and as many files.
    for (int i = 0; i < 300; ++i) {
      int level = ::dup(top);
      for (int depth = 0; depth < 30 && level >= 0; ++depth) {
        const int next = generator.subdir(level, "chain" + std::to_string(i) + "-" + std::to_string(depth));
        ::close(level);
        level = next;
        if (level >= 0) generator.file(level, generator.files, true);
      }
      if (level >= 0) ::close(level);
    }
  } else if (preset == "deep") {
    // 3,000 levels below the top: 3,001 directories, a path of 768,000 bytes.
    int level = ::dup(top);
    for (int depth = 0; depth < 3000 && level >= 0; ++depth) {
      std::string name = "level" + std::to_string(depth) + "-";
      name.resize(255, 'x');
      const int next = generator.subdir(level, name);
      ::close(level);
      level = next;
    }
    if (level >= 0) ::close(level);
  } else if (preset == "usr") {
    generator.usr(top, 15'000);
  } else {
    std::fprintf(stderr, "unknown preset %s\n", preset.c_str());
    return 2;
  }
  ::close(top);
  std::printf("%s: %ld directories below the top, %ld files\n", preset.c_str(), generator.directories,
              generator.files);
  return 0;
}
