/* The parallel reference walker: the floor for a survey on N threads.
 *
 *   tallex_ref_walker_parallel [DIR [THREADS]]
 *
 * The main thread lists each directory once with getdents64, depth first,
 * never following a link or entering another file system, and hands the
 * files out in chunks of up to 1,024 (a chunk may span directories) through
 * one bounded ring. THREADS threads in all (THREADS from the argument,
 * else TALLEX_THREADS, else the cores allowed, at most 16; counted as
 * TALLEX counts them, the main thread one of them) examine them with
 * fstatat: the main thread helps when it would otherwise wait, and with one
 * thread examines them all. It takes the
 * chunks back in order, sorts each directory's files by name and prints a
 * line per file and a total, so that it writes about as much as a report.
 * A worker is woken only when one is idle. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kChunk = 1024, kMostDefault = 16 };
enum { kToExamine, kExamined, kGone };

struct file {
  int fd;           /* its directory's descriptor */
  uint32_t dir;     /* its directory's number */
  uint32_t name;    /* offset in the chunk's names */
  int state;
  long long size, mtime;
};

struct chunk {
  struct file files[kChunk];
  int count, done;
  char* names;
  size_t names_used, names_room;
};

static struct {
  pthread_mutex_t lock;
  pthread_cond_t work, ready;  /* for idle workers; for the main thread */
  struct chunk* slots;
  unsigned long size, head, claim, tail;  /* printed <= taken <= published */
  long main_waits;                        /* the chunk it waits for, or -1 */
  int idle, finished;
} ring = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, 0, 0, 0, -1, 0, 0};

/* Directories: only the main thread uses these. A descriptor is closed
 * once the walk has opened its sub-directories and its files are printed. */
static struct { int fd, refs; }* dirs;
static uint32_t dir_count;
static size_t dir_room;
static long open_dirs, fd_budget;
static dev_t top_dev;
static unsigned long long files_printed, bytes;

static void examine(struct chunk* c) {
  for (int i = 0; i < c->count; ++i) {
    struct file* f = &c->files[i];
    struct stat st;
    if (f->state != kToExamine) continue;
    if (fstatat(f->fd, c->names + f->name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      f->state = kGone;
      continue;
    }
    f->state = kExamined;
    f->size = (long long)st.st_size;
    f->mtime = (long long)st.st_mtim.tv_sec;
  }
}

static void* worker(void* unused) {
  (void)unused;
  pthread_mutex_lock(&ring.lock);
  for (;;) {
    while (ring.claim == ring.tail && !ring.finished) {
      ++ring.idle;
      pthread_cond_wait(&ring.work, &ring.lock);
      --ring.idle;
    }
    if (ring.claim == ring.tail) break;
    const unsigned long mine = ring.claim++;
    pthread_mutex_unlock(&ring.lock);
    examine(&ring.slots[mine % ring.size]);
    pthread_mutex_lock(&ring.lock);
    ring.slots[mine % ring.size].done = 1;
    if (ring.main_waits == (long)mine) pthread_cond_signal(&ring.ready);
  }
  pthread_mutex_unlock(&ring.lock);
  return NULL;
}

static void release(uint32_t d) {
  if (--dirs[d].refs == 0) {
    close(dirs[d].fd);
    --open_dirs;
  }
}

/* The files of the directory being printed, until its last one comes. */
static struct { uint32_t name; long long size, mtime; }* pending;
static size_t pending_count, pending_room;
static char* pool;
static size_t pool_used, pool_room;
static uint32_t printing = UINT32_MAX;

static void* grow(void* block, size_t* room, size_t need, size_t unit) {
  if (need <= *room) return block;
  while (*room < need) *room = *room ? *room * 2 : 4096;
  void* bigger = realloc(block, *room * unit);
  if (!bigger) {
    perror("realloc");
    exit(1);
  }
  return bigger;
}

/* Appends `name` and its NUL to a growable buffer; returns where it starts. */
static size_t append_name(char** buffer, size_t* used, size_t* room, const char* name) {
  const size_t length = strlen(name) + 1, at = *used;
  *buffer = grow(*buffer, room, at + length, 1);
  memcpy(*buffer + at, name, length);
  *used = at + length;
  return at;
}

static int by_name(const void* a, const void* b) {
  return strcmp(pool + *(const uint32_t*)a, pool + *(const uint32_t*)b);
}

static void print_directory(void) {
  if (printing == UINT32_MAX) return;
  qsort(pending, pending_count, sizeof *pending, by_name);
  for (size_t i = 0; i < pending_count; ++i) {
    printf("%s %lld %lld\n", pool + pending[i].name, pending[i].size, pending[i].mtime);
    bytes += (unsigned long long)pending[i].size;
  }
  files_printed += pending_count;
  pending_count = pool_used = 0;
  release(printing);
  printing = UINT32_MAX;
}

static void print_chunk(const struct chunk* c) {
  for (int i = 0; i < c->count; ++i) {
    const struct file* f = &c->files[i];
    if (f->dir != printing) {
      print_directory();
      printing = f->dir;
    }
    if (f->state != kExamined) continue;
    pending = grow(pending, &pending_room, pending_count + 1, sizeof *pending);
    pending[pending_count].name = (uint32_t)append_name(&pool, &pool_used, &pool_room, c->names + f->name);
    pending[pending_count].size = f->size;
    pending[pending_count++].mtime = f->mtime;
  }
}

/* Prints the chunks at the head that are examined; with `wait`, at least
 * one, examining it here if no worker has taken it yet. */
static void take_done(int wait) {
  pthread_mutex_lock(&ring.lock);
  while (ring.head < ring.tail) {
    struct chunk* c = &ring.slots[ring.head % ring.size];
    if (!c->done) {
      if (!wait) break;
      if (ring.claim == ring.head) {
        ++ring.claim;
        pthread_mutex_unlock(&ring.lock);
        examine(c);
        pthread_mutex_lock(&ring.lock);
        c->done = 1;
      }
      ring.main_waits = (long)ring.head;
      while (!c->done) pthread_cond_wait(&ring.ready, &ring.lock);
      ring.main_waits = -1;
    }
    pthread_mutex_unlock(&ring.lock);
    print_chunk(c);
    ++ring.head;
    wait = 0;
    pthread_mutex_lock(&ring.lock);
  }
  pthread_mutex_unlock(&ring.lock);
}

/* The slot being filled, at the tail, once there is room for it. */
static struct chunk* current;

static struct chunk* filling(void) {
  if (!current) {
    while (ring.tail - ring.head == ring.size) take_done(1);
    current = &ring.slots[ring.tail % ring.size];
    current->count = current->done = 0;
    current->names_used = 0;
  }
  return current;
}

static void publish(void) {
  if (!current || current->count == 0) return;
  pthread_mutex_lock(&ring.lock);
  ++ring.tail;
  if (ring.idle > 0) pthread_cond_signal(&ring.work);
  pthread_mutex_unlock(&ring.lock);
  current = NULL;
  take_done(0);
}

static void add_file(uint32_t d, const char* name, const struct stat* known) {
  struct chunk* c = filling();
  const uint32_t at = (uint32_t)append_name(&c->names, &c->names_used, &c->names_room, name);
  struct file* f = &c->files[c->count++];
  *f = (struct file){dirs[d].fd, d, at, known ? kExamined : kToExamine, 0, 0};
  if (known) {
    f->size = (long long)known->st_size;
    f->mtime = (long long)known->st_mtim.tv_sec;
  }
  if (c->count == kChunk) publish();
}

static uint32_t add_dir(int fd) {
  dirs = grow(dirs, &dir_room, (size_t)dir_count + 1, sizeof *dirs);
  dirs[dir_count].fd = fd;
  dirs[dir_count].refs = 1;  /* the walk's, until its sub-directories are open */
  ++open_dirs;
  return dir_count++;
}

static void walk(uint32_t d) {
  static char buffer[65536];
  char* subs = NULL;  /* the sub-directories' names, NUL after each */
  size_t subs_used = 0, subs_room = 0, files_here = 0;
  const int fd = dirs[d].fd;
  ssize_t got;
  while ((got = getdents64(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const struct dirent64* entry = (const struct dirent64*)(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      struct stat st;
      const int unknown = entry->d_type == DT_UNKNOWN;
      if (unknown && fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (unknown ? S_ISDIR(st.st_mode) : entry->d_type == DT_DIR) {
        append_name(&subs, &subs_used, &subs_room, name);
        continue;
      }
      if (files_here++ == 0) ++dirs[d].refs;  /* until its files are printed */
      add_file(d, name, unknown ? &st : NULL);
    }
  }
  for (size_t at = 0; at < subs_used; at += strlen(subs + at) + 1) {
    /* Printing closes descriptors: make room before opening another. */
    while (open_dirs >= fd_budget && (publish(), ring.head < ring.tail)) take_done(1);
    const int child = openat(fd, subs + at, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    struct stat st;
    if (fstat(child, &st) != 0 || st.st_dev != top_dev) {  /* a mount point: left out */
      close(child);
      continue;
    }
    walk(add_dir(child));
  }
  free(subs);
  release(d);
}

static long thread_count(const char* wanted) {
  if (wanted) {
    char* end;
    const long value = strtol(wanted, &end, 10);
    if (end != wanted && *end == '\0' && value >= 1 && value <= 256) return value;
  }
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const long cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  return cores < 1 ? 1 : cores > kMostDefault ? kMostDefault : cores;
}

int main(int argc, char** argv) {
  const long threads = thread_count(argc > 2 ? argv[2] : getenv("TALLEX_THREADS"));
  const int top = open(argc > 1 ? argv[1] : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (top < 0 || fstat(top, &st) != 0) {
    perror(argc > 1 ? argv[1] : ".");
    return 1;
  }
  top_dev = st.st_dev;
  /* A chunk may hold files of 1,024 directories, each holding a descriptor. */
  struct rlimit limit = {1024, 1024};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  const long descriptors = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 16384 ? 16384 : (long)limit.rlim_cur;
  fd_budget = descriptors > 64 ? descriptors - 32 : 32;
  /* Grow the descriptor table to its size now, while there is one thread:
   * growing it with threads running waits for an RCU grace period. */
  if (descriptors > 64 && dup2(top, (int)descriptors - 1) >= 0) close((int)descriptors - 1);
  static char out[1 << 20];
  setvbuf(stdout, out, _IOFBF, sizeof out);

  ring.size = (unsigned long)(4 * threads);
  ring.slots = calloc(ring.size, sizeof *ring.slots);
  const long worker_count = threads - 1;
  pthread_t* workers = calloc((size_t)threads, sizeof *workers);
  if (!ring.slots || !workers) {
    perror("calloc");
    return 1;
  }
  for (long i = 0; i < worker_count; ++i) {
    if (pthread_create(&workers[i], NULL, worker, NULL) != 0) {
      perror("pthread_create");
      return 1;
    }
  }
  walk(add_dir(top));
  publish();
  while (ring.head < ring.tail) take_done(1);
  print_directory();

  pthread_mutex_lock(&ring.lock);
  ring.finished = 1;
  pthread_cond_broadcast(&ring.work);
  pthread_mutex_unlock(&ring.lock);
  for (long i = 0; i < worker_count; ++i) pthread_join(workers[i], NULL);
  printf("%llu files in %u directories, %llu bytes\n", files_printed, dir_count, bytes);
  return 0;
}
