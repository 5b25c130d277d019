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
#include "platform/posix/dir_reader.h"
#include "platform/posix/examiner.h"
#include "platform/posix/kept_listings.h"
#include "platform/posix/local_time.h"
#include "platform/posix/scheduler.h"
#include "platform/unique_fd.h"

namespace tallex {

class ReadAhead {
 public:
  /// Up to `most_workers` threads.
  ReadAhead(unsigned most_workers, std::shared_ptr<LocalTime> local_time);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// Takes the directory `fd`, named `path`, on `device`, as the one below
  /// which directories are read ahead, where a directory's link count of 2
  /// says it holds no directory when `links_count_subdirectories`. Until
  /// then nothing is.
  void set_base(UniqueFd fd, std::string path, std::uint64_t device, bool links_count_subdirectories);
  bool has_base() const { return reading_ != nullptr; }
  /// The longest path it can read ahead: a worker opens a directory by its
  /// path below the base, which the kernel takes up to PATH_MAX.
  std::size_t longest_path() const;

  /// The directories `upcoming` will be searched for `request` soon, in
  /// this order: those worth a hand-over are read ahead, with what `kept`
  /// (which may be null) holds of them from the walk.
  void expect(std::span<const UpcomingSearch> upcoming, const SearchRequest& request, KeptListings* kept);

  /// What was read ahead for a search of `path` for `request`, done (by a
  /// worker, or here when no worker had begun it); nothing when it was not
  /// read ahead. Throws what reading it threw. More is read ahead as room
  /// is made, with what `kept` holds.
  std::shared_ptr<DirRead> take(const std::string& path, const SearchRequest& request, KeptListings* kept);

  Scheduler& scheduler() { return scheduler_; }
  /// How long examining an entry takes, which every search that examines
  /// records, here and on the workers; it sizes the batches.
  ExaminationPace& pace() { return *pace_; }

 private:
  class Batch;
  // What the batches read with: shared with each of them, so that it lasts
  // as long as the last, whoever runs it and whenever.
  struct Reading {
    UniqueFd base_fd;
    std::uint64_t base_device = 0;
    std::shared_ptr<LocalTime> local_time;
    std::shared_ptr<ExaminationPace> pace;
    bool links_count_subdirectories = false;
    std::atomic<bool> works{true};  // cleared when the system cannot open paths as needed
  };
  // A directory read down a chain of single directories, below one taken.
  struct Followed {
    std::string path;
    std::shared_ptr<DirRead> result;
    std::size_t bytes = 0;
    std::shared_ptr<Batch> batch;  // whose held bytes count it
  };
  struct Waiting {
    std::string path;
    EntryId id;
    std::uint32_t work = 0;
  };
  struct Slot {
    std::shared_ptr<Batch> batch;
    std::size_t item = 0;
  };

  /// Lets what was read down the last chain go.
  void drop_followed();
  /// Hands over batches from the waiting directories while what is ahead
  /// stays within bounds.
  void fill(KeptListings* kept);
  /// A batch of the first `count` waiting directories, now expected of it.
  std::shared_ptr<Job> make_batch(std::size_t count, KeptListings* kept);
  /// Reads one directory, `path` below the base or, when `parent_fd` is
  /// open, the one name `path` in that directory, and examines what no
  /// slice examines. Its descriptor is left in `held` when no slice shares
  /// it.
  static std::shared_ptr<DirRead> read(Reading& reading, Scheduler& scheduler, int parent_fd,
                                       const char* path, const EntryId& id, std::optional<KeptListing> kept,
                                       const SearchRequest& request, DirReader& reader, UniqueFd& held);

  std::shared_ptr<LocalTime> local_time_;
  std::shared_ptr<ExaminationPace> pace_ = std::make_shared<ExaminationPace>();
  std::shared_ptr<Reading> reading_;  // once the base is known
  std::string base_path_;

  std::shared_ptr<const RequestCopy> request_;
  std::uint64_t generation_ = 0;
  std::deque<Waiting> waiting_;
  std::size_t urgent_ = 0;  // of the waiting at the front, those to go first
  std::unordered_map<std::string, Slot> slots_;
  std::deque<Followed> followed_;  // below the directory taken last, in the order of the walk
  std::string last_handed_;     // the first path of the latest batch handed over
  std::size_t ahead_work_ = 0;  // of the batches handed over and not taken
  // What they read and is not taken yet, for this kind of search.
  std::shared_ptr<std::atomic<std::size_t>> held_bytes_ = std::make_shared<std::atomic<std::size_t>>(0);

  // Its workers use nothing of the rest: the batches share what they read
  // with, and the slices what they examine.
  Scheduler scheduler_;
};

}  // namespace tallex
