#include "platform/posix/memory_reserve.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace tallex {

namespace {

// Any thread may run short, and only one may give it up.
std::atomic<void*> g_reserve{nullptr};
constexpr std::size_t kReserve = std::size_t{512} * 1024;

void on_no_memory() {
  std::set_new_handler(nullptr);
  throw_no_memory();
}

}  // namespace

bool keep_memory_in_reserve() {
  void* const reserve = std::malloc(kReserve);
  g_reserve = reserve;
  std::set_new_handler(on_no_memory);
  return reserve != nullptr;
}

void throw_no_memory() {
  std::free(g_reserve.exchange(nullptr));
  throw std::bad_alloc();
}

void fit_heaps_to_address_limit(unsigned threads) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  // What a heap of a thread's own reserves, and what the main heap, the
  // program and the stacks are left in any case.
  constexpr rlim_t kHeap = rlim_t{64} << 20;
  constexpr rlim_t kLeft = rlim_t{128} << 20;
  const rlim_t spare = limit.rlim_cur > kLeft ? (limit.rlim_cur - kLeft) / kHeap : 0;
  const rlim_t heaps = spare < 1 ? 1 : spare < threads ? spare : threads;
  ::mallopt(M_ARENA_MAX, static_cast<int>(heaps));
}

void reuse_freed_blocks() {
  // The most the C library takes (32 MiB where a long has 64 bits); fixing
  // it also stops the threshold moving. What is freed at the top of a heap
  // stays there, up to 64 MiB, for the next directory's lists.
  constexpr auto kMapped = static_cast<int>(sizeof(long) * (4 << 20));
  constexpr int kKeptFree = 64 << 20;
  ::mallopt(M_MMAP_THRESHOLD, kMapped);
  ::mallopt(M_TRIM_THRESHOLD, kKeptFree);
}

void write_out_of_memory() {
  static constexpr char kMessage[] = "\nOut of memory !!\n\a";
  // The bell rings only on a terminal.
  const std::size_t length = sizeof kMessage - (::isatty(STDERR_FILENO) == 1 ? 1 : 2);
  std::size_t written = 0;
  while (written < length) {
    const ssize_t n = ::write(STDERR_FILENO, kMessage + written, length - written);
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace tallex
