// Examining the entries of a directory read that a search needs: in runs
// by whoever reads them, and a wide directory's in slices by the workers.
// The same examiner serves the search on the main thread and the workers
// that read ahead.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/dir_reader.h"
#include "platform/posix/local_time.h"
#include "platform/posix/scheduler.h"

namespace tallex {

/// Entries examined by one slice.
inline constexpr std::size_t kSliceEntries = 1024;

/// Memory that a listing is about to grow into, for the kernel to back
/// before its writer comes to it: whoever does a slice takes the page
/// faults instead of the one who lists.
struct Room {
  char* begin = nullptr;
  std::size_t size = 0;
};

/// Has the kernel back `room` with memory, changing nothing in it (the
/// pages wholly within it, as if written): only a hint, which may come
/// after the memory was let go.
void back_room(const Room& room);

/// Entries of a wide directory, examined by whoever comes first.
class Slice final : public Job {
 public:
  /// The entries `entries` (indexes into the listing, in order).
  Slice(std::shared_ptr<Examination> examination, std::shared_ptr<LocalTime> local_time,
        std::vector<std::uint32_t> entries)
      : Job(JobKind::kReading),
        examination_(std::move(examination)),
        local_time_(std::move(local_time)),
        first_(entries.front()),
        entries_(std::move(entries)) {}
  /// The entries from `first` to `end` that `request` needs, once `room`
  /// is backed: the listing's own, which nobody else touches until the
  /// slice is done.
  Slice(std::shared_ptr<Examination> examination, std::shared_ptr<LocalTime> local_time,
        std::shared_ptr<const RequestCopy> request, std::uint32_t first, std::uint32_t end,
        std::vector<Room> room)
      : Job(JobKind::kReading),
        examination_(std::move(examination)),
        local_time_(std::move(local_time)),
        request_(std::move(request)),
        first_(first),
        end_(end),
        room_(std::move(room)) {}

  /// The first entry it examines.
  std::uint32_t first() const { return first_; }

 private:
  void run() override;

  std::shared_ptr<Examination> examination_;
  std::shared_ptr<LocalTime> local_time_;
  std::shared_ptr<const RequestCopy> request_;  // for a run of entries
  std::uint32_t first_ = 0;
  std::uint32_t end_ = 0;
  std::vector<std::uint32_t> entries_;  // else these
  std::vector<Room> room_;              // within the examination's listing
};

/// Has workers examine in slices the entries that `request` needs, unless
/// they are already, when there are enough to be worth it: all but the first `kSliceEntries`,
/// which whoever reads the directory examines. The examination then has a
/// descriptor of its own, since the slices may outlive the search.
void examine_in_slices(DirRead& read, const SearchRequest& request, Scheduler& scheduler,
                       const std::shared_ptr<LocalTime>& local_time);

/// What a directory is read with when its entries are examined as it is
/// read, for a search to come: the workers, and room for about what it
/// holds, so that the entries and names being examined never move.
struct ExamineAhead {
  Scheduler* scheduler = nullptr;
  std::shared_ptr<LocalTime> local_time;
  std::shared_ptr<const RequestCopy> request;  ///< what the search to come needs
  std::size_t entries = 0;
  std::size_t name_bytes = 0;
};

/// Lists the directory `fd` into `read`'s examination, which owns its
/// descriptor, handing the entries that `ahead.request` needs to the
/// workers in slices as each read of the directory comes, so that they are
/// examined while the rest is read: 0, or the errno of the failure. Past
/// the room made, the rest is only listed, once the slices are done.
int list_examining(int fd, std::span<char> buffer, const ExamineAhead& ahead, DirRead& read);

/// Where the entries that no slice examines end, from slice `next_slice`
/// on: its first entry, or the end when no slice is left.
std::size_t end_of_run(const DirRead& read, std::size_t next_slice);

/// How long examining an entry takes, as the runs go: what tells a device
/// that keeps each examination waiting (a network file system, a cold
/// disk) from one whose work is the processor's. Any thread records and
/// reads it, without a lock; a record lost to another's at the same moment
/// does not matter.
class ExaminationPace {
 public:
  /// `entries` were examined in `nanoseconds`.
  void record(std::int64_t nanoseconds, std::size_t entries);
  /// A running mean per entry, in nanoseconds; 0 before the first record.
  std::uint64_t per_entry() const { return per_entry_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> per_entry_{0};
};

/// Examines, in the directory `fd`, the entries from `from` to `end` that
/// `request` needs, `most` of them at most: 0, or the errno of examining
/// `from` when that failed. A failure ends the run and leaves the entry
/// unexamined, for the search to meet in its place (a slice's too). The
/// time it took goes to `pace`, when given.
int examine_run(int fd, Examination& examination, const SearchRequest& request, LocalTime& local_time,
                std::size_t from, std::size_t end, std::size_t most, ExaminationPace* pace = nullptr);

}  // namespace tallex
