/* The reference walker: the practical single-thread floor for a survey.
 * Lists each directory once with getdents64 and examines every entry once
 * with fstatat relative to the directory's descriptor, then prints the
 * number of files, directories and bytes. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned long long files, directories, bytes;

static void walk(int dir_fd) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = getdents64(dir_fd, buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const struct dirent64* entry = (const struct dirent64*)(buffer + at);
      at += entry->d_reclen;
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      struct stat st;
      if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        ++directories;
        const int child = openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
          walk(child);
          close(child);
        }
      } else {
        ++files;
        bytes += (unsigned long long)st.st_size;
      }
    }
  }
}

int main(int argc, char** argv) {
  const int top = open(argc > 1 ? argv[1] : ".", O_RDONLY | O_DIRECTORY);
  if (top < 0) {
    perror("open");
    return 1;
  }
  walk(top);
  printf("%llu files in %llu directories, %llu bytes\n", files, directories + 1, bytes);
  return 0;
}
