// Makes a seeded synthetic tree for the benchmark:
//
//   tallex_gen_tree PRESET DIR [SEED]
//
// PRESET is small (about 2,000 directories and 20,000 files), large (20,001
// directories, 300,300 entries) or wide (200,000 files in one directory).
// Names come with and without extensions, some hidden; sizes run from 0 to
// a few MB (all sparse, so the tree costs little disk); dates from 1985 to
// 2030; a few symbolic links. The same seed gives the same tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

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

  void file(int dir_fd, long index) {
    const std::string file_name = name(index);
    if (random() % 200 == 0) {
      ::symlinkat("target-that-may-not-exist", dir_fd, (file_name + ".lnk").c_str());
      ++files;
      return;
    }
    const int fd = ::openat(dir_fd, file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    const auto scale = random() % 4;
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
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s small|large|wide DIR [SEED]\n", argv[0]);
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
  } else if (preset == "large") {
    // 20,000 directories below the top in a tree of 20 x 1,000, 14 files each;
    // 20,001 directories and 300,300 entries in all.
    for (int i = 0; i < 20; ++i) {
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
  } else {
    std::fprintf(stderr, "unknown preset %s\n", preset.c_str());
    return 2;
  }
  ::close(top);
  std::printf("%s: %ld directories below the top, %ld files\n", preset.c_str(), generator.directories,
              generator.files);
  return 0;
}
