// Reading ahead, on worker threads, the directories that the walk and the
// pass will search next. Directories are read in batches worth a hand-over
// (of the order of a thousand entries of work), a wide one in slices; the
// search takes each result in the order it would have made it itself, so
// that nothing a run shows depends on the threads.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/kept_listings.h"
#include "platform/posix/listing.h"
#include "platform/posix/local_time.h"
#include "platform/posix/scheduler.h"
#include "platform/unique_fd.h"

namespace tallex {

/// A copy of what a search asks, for work that must outlive the caller's.
struct RequestCopy {
  std::vector<std::string> patterns;
  SearchRequest request;  ///< over `patterns`

  explicit RequestCopy(const SearchRequest& asked);
  /// Whether `asked` asks the same.
  bool same_as(const SearchRequest& asked) const;
};

/// A directory's listing and descriptor while its entries are examined,
/// shared with the slices that examine it, so that both live as long as
/// any of them does.
struct Examination {
  Listing listing;
  UniqueFd owned_fd;
  int fd = -1;               ///< `owned_fd`, or a descriptor the search borrows meanwhile
  std::uint64_t device = 0;  ///< of the directory
};

/// Entries of a wide directory, examined by whoever comes first.
class Slice final : public Job {
 public:
  Slice(std::shared_ptr<Examination> examination, LocalTime& local_time, std::vector<std::uint32_t> entries)
      : examination_(std::move(examination)), local_time_(local_time), entries_(std::move(entries)) {}

  /// The first entry it examines.
  std::uint32_t first() const { return entries_.front(); }
  /// 0, or the errno of a failure; once done.
  int error() const { return error_; }

 private:
  void run() override;

  std::shared_ptr<Examination> examination_;
  LocalTime& local_time_;
  std::vector<std::uint32_t> entries_;
  int error_ = 0;
};

/// One directory read for a search: opened, checked to be the directory
/// that was found, listed (or its kept listing taken), and its entries
/// examined, or being examined in slices.
struct DirRead {
  /// 0, or why it could not be read: an errno, ESTALE for a directory that
  /// is not the one found there, EXDEV for another file system.
  int error = 0;
  DirState state;  ///< from the descriptor it was read from, before reading
  std::int64_t read_at_ns = 0;
  std::shared_ptr<Examination> examination;
  std::vector<std::shared_ptr<Slice>> slices;  ///< in the order of their entries
};

/// Has workers examine the entries that `request` needs examined in slices,
/// when there are enough to be worth it, all but the first `keep_here` of
/// them (which the caller examines). False when there were too few.
bool examine_in_slices(DirRead& read, const SearchRequest& request, Scheduler& scheduler,
                       LocalTime& local_time, std::size_t keep_here);

/// Entries examined by one slice.
inline constexpr std::size_t kSliceEntries = 1024;

class ReadAhead {
 public:
  /// Up to `most_workers` threads. Listings kept from the walk come from
  /// `kept`, which may be null.
  ReadAhead(unsigned most_workers, LocalTime& local_time, KeptListings* kept);
  /// Where listings kept from the walk come from from now on.
  void set_kept(KeptListings* kept) { kept_ = kept; }
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// Takes the directory `fd`, named `path`, on `device`, as the one below
  /// which directories are read ahead. Until then nothing is.
  void set_base(UniqueFd fd, std::string path, std::uint64_t device);
  bool has_base() const { return base_fd_.get() >= 0; }

  /// The directories `upcoming` will be searched for `request` soon, in
  /// this order: those worth a hand-over are read ahead.
  void expect(std::span<const UpcomingSearch> upcoming, const SearchRequest& request);

  /// What was read ahead for a search of `path` for `request`, done (by a
  /// worker, or here when no worker had begun it); nothing when it was not
  /// read ahead. Throws what reading it threw.
  std::shared_ptr<DirRead> take(const std::string& path, const SearchRequest& request);

  Scheduler& scheduler() { return scheduler_; }

 private:
  class Batch;
  struct Waiting {
    std::string path;
    EntryId id;
    std::uint32_t work = 0;
  };
  struct Slot {
    std::shared_ptr<Batch> batch;
    std::size_t item = 0;
  };

  /// Hands over batches from the waiting directories while what is ahead
  /// stays within bounds.
  void fill();
  /// A batch of the first `count` waiting directories, now expected of it.
  std::shared_ptr<Job> make_batch(std::size_t count);
  /// Reads one directory: `native` below the base.
  void read(const std::string& native, const EntryId& id, std::optional<KeptListing>& kept,
            const SearchRequest& request, std::span<char> buffer, Listing& scratch, DirRead& out);

  LocalTime& local_time_;
  KeptListings* kept_;
  UniqueFd base_fd_;
  std::string base_path_;
  std::uint64_t base_device_ = 0;
  std::atomic<bool> works_{true};  // cleared when the system cannot open paths as needed

  std::shared_ptr<const RequestCopy> request_;
  std::uint64_t generation_ = 0;
  std::deque<Waiting> waiting_;
  std::size_t urgent_ = 0;  // of the waiting at the front, those to go first
  std::unordered_map<std::string, Slot> slots_;
  std::string last_handed_;     // the first path of the latest batch handed over
  std::size_t ahead_work_ = 0;  // of the batches handed over and not taken
  // What they read and is not taken yet, for this kind of search.
  std::shared_ptr<std::atomic<std::size_t>> held_bytes_ = std::make_shared<std::atomic<std::size_t>>(0);

  // Last: its workers are stopped before anything they use goes.
  Scheduler scheduler_;
};

}  // namespace tallex
