/* Loaded with LD_PRELOAD, makes every examination of a file slower, as a
 * network file system would: statx, fstatat and lstat first sleep
 * TALLEX_BENCH_DELAY_US microseconds (200 unless set), then do their work.
 * glibc's own calls between these go direct, so none sleeps twice. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

static struct timespec delay = {0, 200 * 1000};
static int (*next_statx)(int, const char*, int, unsigned, struct statx*);
static int (*next_fstatat)(int, const char*, struct stat*, int);
static int (*next_fstatat64)(int, const char*, struct stat64*, int);
static int (*next_lstat)(const char*, struct stat*);
static int (*next_lstat64)(const char*, struct stat64*);

__attribute__((constructor)) static void start(void) {
  const char* text = getenv("TALLEX_BENCH_DELAY_US");
  if (text) {
    const long microseconds = atol(text);
    delay.tv_sec = microseconds / 1000000;
    delay.tv_nsec = microseconds % 1000000 * 1000;
  }
  /* dlsym hands back a void*; POSIX allows it to be taken as a function. */
  *(void**)&next_statx = dlsym(RTLD_NEXT, "statx");
  *(void**)&next_fstatat = dlsym(RTLD_NEXT, "fstatat");
  *(void**)&next_fstatat64 = dlsym(RTLD_NEXT, "fstatat64");
  *(void**)&next_lstat = dlsym(RTLD_NEXT, "lstat");
  *(void**)&next_lstat64 = dlsym(RTLD_NEXT, "lstat64");
}

static void wait_a_while(void) {
  if (delay.tv_sec != 0 || delay.tv_nsec != 0) nanosleep(&delay, NULL);
}

int statx(int dir_fd, const char* path, int flags, unsigned mask, struct statx* out) {
  wait_a_while();
  return next_statx(dir_fd, path, flags, mask, out);
}

int fstatat(int dir_fd, const char* path, struct stat* out, int flags) {
  wait_a_while();
  return next_fstatat(dir_fd, path, out, flags);
}

int fstatat64(int dir_fd, const char* path, struct stat64* out, int flags) {
  wait_a_while();
  return next_fstatat64(dir_fd, path, out, flags);
}

int lstat(const char* path, struct stat* out) {
  wait_a_while();
  return next_lstat(path, out);
}

int lstat64(const char* path, struct stat64* out) {
  wait_a_while();
  return next_lstat64(path, out);
}
