// Reading one directory and examining its entries: the work that the POSIX
// platform does on its own thread or hands to workers.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tallex {

enum : std::uint8_t { kUnexamined, kExamined, kGone };

/// One entry of a directory as read.
struct ListedEntry {
  std::uint32_t name_at = 0;  ///< offset of its name (NUL-terminated) in the names
  std::uint32_t name_size = 0;
  unsigned char type = 0;  ///< d_type
  std::uint8_t state = kUnexamined;
  std::uint32_t attributes = 0;  ///< once examined
  std::uint16_t write_date = 0;
  std::uint16_t write_time = 0;
  std::uint64_t size = 0;
  std::uint64_t dir_stamp = 0;  ///< a directory's settled stamp once examined
};

/// A directory's entries in the order of the directory read.
struct Listing {
  std::string names;
  std::vector<ListedEntry> entries;
  std::optional<dev_t> dev;  ///< of the directory itself, once known

  std::string_view name(const ListedEntry& entry) const {
    return std::string_view(names).substr(entry.name_at, entry.name_size);
  }
  const char* c_name(const ListedEntry& entry) const { return names.data() + entry.name_at; }
  void clear();
};

/// Reads the whole directory `fd` into `out`; 0, or the errno of the failure.
int read_listing(int fd, std::span<char> buffer, Listing& out);

/// What a directory's status tells: its device, and its stamp, a digest
/// of what shows whether it changed since (which directory it is, and its
/// change times: adding, removing or renaming an entry sets them, and
/// nobody can set the status-change time back). A stamp of 0 stands for
/// none.
struct SeenDir {
  dev_t dev = 0;
  std::uint64_t stamp = 0;
};

/// Looks at the directory `fd`; nothing when its status cannot be read.
/// With `settled_only`, the stamp is 0 unless the directory last changed
/// long enough ago that a later change cannot carry the same times (clocks
/// tick in steps, some file systems in steps of seconds).
std::optional<SeenDir> look_at_directory(int fd, bool settled_only);

/// Whether the directory `fd` still has the stamp `stamp` (not 0).
bool still_stamped(int fd, std::uint64_t stamp);

/// Makes sure `listing` knows the device of its directory `fd`: 0, or the
/// errno of the failure.
int learn_device(int fd, Listing& listing);

/// The attribute bits of an entry of `mode` named `name`.
std::uint32_t attributes_of(mode_t mode, std::string_view name);

/// The kind bits a directory read tells without examining the entry.
std::uint32_t attributes_of_type(unsigned char type, std::string_view name);

/// What a search for `request` does with an entry not yet examined that a
/// pattern matched: leave it out, give it with the kind bits of the
/// directory read alone, or examine it.
enum class Unexamined { kLeaveOut, kKindAlone, kExamine };
Unexamined judge_unexamined(const Listing& listing, const ListedEntry& entry, const SearchRequest& request);

/// Whether a search for `request` examines `entry`: a pattern matches it,
/// it is not examined yet, and its kind alone does not decide.
bool needs_examining(const Listing& listing, const ListedEntry& entry, const SearchRequest& request);

/// Examines `entry` of the directory `fd`: 0, or the errno of the failure.
/// An entry that vanished, a mount point or a directory whose name no path
/// can hold is marked gone.
int examine_entry(int fd, Listing& listing, ListedEntry& entry);

/// A modification time as FDATE and FTIME in local time; both 0 outside
/// the years 1980 to 2107 that the packed date can hold.
void pack_local_time(std::time_t when, std::uint16_t& date, std::uint16_t& time);

/// For benchmarks only: every examination waits this long first, as it
/// would on a slow network file system.
void set_examine_delay(unsigned microseconds);

/// Threads that run tasks; interrupting signals are never delivered to them.
class WorkerPool {
 public:
  /// Starts up to `threads` workers: fewer when the system has no more to
  /// give (size() says how many).
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);
  /// Queues a batch at once, with one wake-up for all.
  void submit_all(std::vector<std::function<void()>> tasks);
  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

 private:
  void work();
  static void* run(void* pool);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<pthread_t> threads_;
};

}  // namespace tallex
