// The platform of the real program: one drive C: over the native root.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/directory_reader.h"
#include "platform/dos_path.h"
#include "platform/platform.h"
#include "platform/unique_fd.h"

namespace tallex {

class PosixPlatform final : public Platform {
 public:
  /// Makes sure descriptors 0, 1 and 2 are open and that a closed pipe or
  /// a file-size limit shows as a write error, then takes the process's
  /// working directory.
  PosixPlatform();
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  /// Catches SIGINT, SIGTERM and SIGHUP, so that the next service called
  /// throws Interrupted. Only the program proper asks for this.
  void take_signals();
  /// Ends the process by `signal_number`, as if it had never been caught.
  [[noreturn]] static void end_by_signal(int signal_number);
  /// Holds some memory back from the start, given up when an allocation
  /// fails, so that running out of memory is always reported. False when
  /// even that memory is not there.
  static bool keep_memory_in_reserve();
  /// Writes "Out of memory !!" on standard error, allocating nothing.
  static void write_out_of_memory();

  SearchStatus search_first(const SearchRequest& request, SearchEntry& entry) override;
  SearchStatus search_next(SearchEntry& entry) override;
  std::size_t search_size() const override { return searching_ ? listing_.entries.size() : 0; }
  DirStatus change_dir(std::string_view path) override;
  std::string current_dir() override;
  WorkingDir working_dir_state() override { return working_dir_; }
  int current_drive() override { return kDriveC; }
  void set_drive(int) override {}
  std::optional<AllocationInfo> allocation_info() override;
  std::optional<std::uint32_t> path_attributes(std::string_view path) override;
  std::string last_error() override;
  std::string current_date_text() override;
  std::string current_time_text() override;
  std::int64_t clock_seconds() override;
  std::int64_t monotonic_ms() override;
  int read_key() override;
  void write_console(std::string_view text) override;
  void write_stdout(std::string_view text) override;
  bool console_is_terminal() override { return console_terminal_; }
  bool stdout_is_terminal() override { return stdout_terminal_; }
  bool report_exists(std::string_view name) override;
  std::unique_ptr<ReportSink> open_report(std::string_view name) override;
  void expect_searches(std::span<const std::string_view> paths, const SearchRequest& request) override;

 private:
  // The current directory as one level per path component. Only a few
  // levels keep a descriptor (the root, the deepest ones, and checkpoints
  // spaced along the way); any other is reopened when it is needed again,
  // through ".." of its open child (checked to be the same directory) or
  // else from the nearest open ancestor. Entering or leaving a directory then
  // costs one open or one close, any depth works with few descriptors, and
  // no path is ever handed whole to the kernel (no PATH_MAX limit).
  struct Level {
    std::string name;  // exact native name; empty for the root
    UniqueFd fd;       // a directory descriptor, or none while closed
    bool listed = false;  // read once already: rewind before reading again
  };
  // A directory read ahead by a worker, for the search the walk or the pass
  // will make there.
  struct Prefetch {
    /// Whoever claims it first does it: a worker, or the search itself.
    bool claim() { return !claimed.exchange(true); }
    std::shared_ptr<const std::vector<std::string>> patterns;
    const std::string* asked_with = nullptr;  // the caller's patterns, to recognise its search
    SearchRequest request;                    // over `patterns`
    std::string native;                       // the path below the root
    std::atomic<bool> claimed{false};
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    bool no_openat2 = false;
    int error = 0;
    /// Not 0 when `listing` came with the job, kept from the walk: it
    /// serves if the directory still has this stamp.
    std::uint64_t kept_stamp = 0;
    /// For a search that will come again: the directory as its parent's
    /// search saw it, when that is known.
    std::optional<SeenDir> seen;
    Listing listing;
  };
  // A listing that the walk read, kept for the pass's search there.
  struct Kept {
    std::uint64_t path = 0;  // the hash of its path
    std::uint64_t stamp = 0;
    Listing listing;
  };
  struct Resolved;
  struct Slices;

  int level_fd(std::size_t index);
  void current_dir_into(std::string& text) const;
  static std::size_t checkpoint_stride(std::size_t size);
  void trim_open_levels();
  bool resolve_parent(std::string_view path, Resolved& out);
  DirStatus dir_failure(int error);
  SearchStatus search_failure(int error);
  WorkerPool* workers();
  /// What a worker read of `path` for this request; nothing when no worker
  /// read it, and the search must read the directory itself.
  std::optional<SearchStatus> take_prefetched(const std::string& path, const SearchRequest& request);
  /// Starts examining a wide current directory in slices.
  SearchStatus examine_in_slices(int fd);
  /// Waits for the slices that hold the entries up to `index`: 0, or the
  /// errno of a slice that failed.
  int await_slices(std::size_t index);
  /// Waits for every slice still being examined.
  void finish_slices();
  /// Keeps the listing of the search that just ended, if it was to be kept.
  void keep_finished_listing();
  /// Takes out what was kept for `path` (its hash); nothing when nothing was.
  std::optional<Kept> take_kept(std::uint64_t path);
  /// The directory `path` (its hash) as its parent's search saw it, if it did.
  std::optional<SeenDir> take_seen(std::uint64_t path);
  /// Makes `path` the one whose listing is kept once its search ends.
  void set_keep_path(std::string_view path);
  static void run_prefetch(Prefetch& job, int root);

  std::vector<Level> chain_;
  // Scratch of change_dir, kept for its memory.
  DosPath change_path_;
  std::vector<std::string_view> change_names_;
  std::string change_key_;
  std::string search_path_;  // the current directory's, while a search starts
  WorkingDir working_dir_ = WorkingDir::kOk;
  bool console_terminal_ = false;
  bool stdout_terminal_ = false;
  int last_errno_ = 0;

  // The search under way.
  SearchRequest request_;
  bool searching_ = false;
  int search_fd_ = -1;  // the current level's descriptor once needed, not owned
  Listing listing_;
  std::size_t pattern_ = 0;
  std::size_t next_ = 0;
  std::vector<char> dirent_buffer_;
  std::shared_ptr<Slices> slices_;  // a wide directory still being examined

  // Listings of the walk kept for the pass, by path, within a budget; the
  // search under way is kept once it ends when `keep_stamp_` is set. The
  // stamps of directories found but not searched yet wait in `dir_stamps_`
  // (the start has none: its stamp is taken when it is searched). Both go
  // by a hash of the path: should two paths share one, the stamp, which
  // names the directory itself, tells them apart. The pass searches in the
  // walk's order, so kept listings wait in that order.
  std::deque<Kept> kept_;
  std::unordered_map<std::uint64_t, SeenDir> dir_stamps_;
  std::size_t kept_bytes_ = 0;
  std::uint64_t keep_path_ = 0;      // the hash of its path
  std::uint64_t keep_children_ = 0;  // the same with the separator before a sub-directory's name
  std::uint64_t keep_stamp_ = 0;     // 0: the listing under way is not to be kept
  bool walk_listing_ = false;        // the listing under way is the walk's
  bool walk_started_ = false;

  // Examining in parallel: the workers, made when first needed, and what
  // they read ahead, by the path that will be searched.
  unsigned threads_ = 1;
  bool prefetch_works_ = true;
  std::unique_ptr<WorkerPool> pool_;
  std::unordered_map<std::string, std::shared_ptr<Prefetch>> prefetched_;
  std::shared_ptr<const std::vector<std::string>> prefetch_patterns_;
  const std::string* prefetch_patterns_asked_with_ = nullptr;
};

}  // namespace tallex
