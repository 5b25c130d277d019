// The platform of the real program: one drive C: over the native root.
//
// A facade over the rooms of platform/posix/: the chain of directory
// descriptors (dir_chain), one directory's listing and the examination of
// an entry (listing), the one directory reader (dir_reader) and the one
// examiner (examiner) that the search and the workers share, the listings
// kept from the walk for the pass (kept_listings), read-ahead on worker
// threads in batches (read_ahead, over the scheduler), local dates
// (local_time), typed paths and the report file (typed_path, report_file),
// signals and the raw terminal (signals), and the memory reserve
// (memory_reserve).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/platform.h"
#include "platform/posix/dir_chain.h"
#include "platform/posix/dir_reader.h"
#include "platform/posix/examiner.h"
#include "platform/posix/kept_listings.h"
#include "platform/posix/local_time.h"
#include "platform/posix/mount_watch.h"
#include "platform/posix/read_ahead.h"

namespace tallex {

class PosixPlatform final : public Platform {
 public:
  /// Makes sure descriptors 0, 1 and 2 are open and that a closed pipe or
  /// a file-size limit shows as a write error, then takes the process's
  /// working directory and the number of threads to use.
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

  /// Threads that work on a run, the main one included.
  unsigned threads() const { return threads_; }

  SearchStatus search_first(const SearchRequest& request, SearchEntry& entry) override;
  SearchStatus search_next(SearchEntry& entry) override;
  std::size_t search_size() const override;
  void expect_searches(std::span<const UpcomingSearch> upcoming, const SearchRequest& request) override;
  void expect_pass(const SearchRequest& request) override;
  void expect_writes(void* begin, std::size_t size) override;
  std::size_t longest_expected_path() const override;
  DirStatus change_dir(std::string_view path) override;
  DirStatus enter_dir(std::string_view path, const EntryId& id) override;
  std::string current_dir() override;
  WorkingDir working_dir_state() override { return chain_.working_dir(); }
  NativePath look_up_native(std::string_view typed) override;
  std::string setting_problem() override { return setting_problem_; }
  const char* edition() const override { return "Linux version"; }
  int current_drive() override { return kDriveC; }
  void set_drive(int) override {}
  std::optional<AllocationInfo> allocation_info() override;
  std::optional<std::uint32_t> path_attributes(std::string_view path) override;
  std::string last_error() override;
  LocalNow local_now() override;
  std::int64_t clock_seconds() override;
  std::int32_t utc_offset_at(std::int64_t seconds) override;
  std::int64_t monotonic_ms() override;
  int read_key() override;
  bool write_console(std::string_view text) override;
  bool write_stdout(std::string_view text) override;
  bool console_is_terminal() override { return console_terminal_; }
  bool stdout_is_terminal() override { return stdout_terminal_; }
  bool report_exists(std::string_view name) override;
  std::unique_ptr<ReportSink> open_report(std::string_view name) override;
  std::unique_ptr<InputFile> open_input(std::string_view name) override;
  EntryId file_identity(std::string_view name) override;
  std::string report_refusal(std::string_view name) override;
  std::unique_ptr<Background> start_background(std::function<void()> work) override;

 private:
  /// The names below the root that `path` leads to from here; false when
  /// it names no path of drive C:.
  bool names_of(std::string_view path);
  /// Makes the directory `fd` (current), whose status is `st`, the one
  /// below which directories are read ahead.
  void set_read_ahead_base(int fd, const struct stat& st);
  /// Whether the start, whose status is `st`, is read with its entries
  /// examined for the pass as they come: it ends the walk, holding no
  /// directory, and is wide, and its listing can be kept for the pass.
  bool examines_start_ahead(const struct stat& st) const;
  /// Reads the current directory for `request` on this thread, examining
  /// its entries for the pass as they come when `ahead` is given.
  std::shared_ptr<DirRead> read_here(const SearchRequest& request, const ExamineAhead* ahead = nullptr);
  /// Opens the current directory by the walk's descriptor kept beside
  /// `kept`, when that still serves: false when it does not.
  bool open_kept(KeptListing& kept, OpenedDir& out);
  /// Whether the current directory's name in its parent leads now to the
  /// directory in `state`.
  bool name_leads_to(const DirState& state);
  /// Examines entry `from` of the search under way and a run of those
  /// after it that the search needs and no slice examines: 0, or the errno
  /// of examining `from`.
  int examine_from(std::size_t from);
  /// "." alone: the current directory looked at, without reading it.
  SearchStatus look_at_itself(const SearchRequest& request, SearchEntry& entry);
  /// Ends the search under way, keeping its listing for the pass when it
  /// was the walk's and ran to its end.
  void end_search();
  SearchStatus search_failure(int error);
  DirStatus dir_failure(int error);
  /// Learns, at the walk's first search, what the start's file system
  /// allows: keeping listings, trusting link counts.
  void learn_file_system(int fd);

  // Descriptors 0, 1 and 2, made sure of before anything else opens one.
  struct StandardStreams {
    StandardStreams();
    bool stdout_closed = false;  // when the program started
    bool stderr_closed = false;
  };

  StandardStreams streams_;  // first: before any descriptor is opened
  DirChain chain_;
  // Shared with the workers' jobs, which may outlive any order of members.
  std::shared_ptr<LocalTime> local_time_ = std::make_shared<LocalTime>();
  std::optional<KeptListings> kept_;
  // Watched from the walk's first search where the walk's descriptors are kept.
  std::optional<MountWatch> mounts_;
  bool file_system_known_ = false;
  // Whether a directory's link count tells that it holds no sub-directory.
  bool links_count_subdirectories_ = false;
  unsigned threads_ = 1;
  std::string setting_problem_;
  std::unique_ptr<ReadAhead> read_ahead_;  // with more than one thread; its jobs own what they use
  // What the pass will search for, once told; shared with the slices.
  std::shared_ptr<const RequestCopy> pass_request_;
  bool console_terminal_ = false;
  bool stdout_terminal_ = false;
  int last_errno_ = 0;
  std::string last_error_;  // when it says more than the errno

  // Scratch, kept for its memory.
  DosPath parsed_;
  std::vector<std::string_view> names_;
  std::string path_;
  DirReader reader_;

  // The search under way.
  SearchRequest request_;
  std::shared_ptr<DirRead> read_;
  bool searching_ = false;
  bool ran_to_end_ = false;
  bool keep_when_done_ = false;
  std::uint64_t keep_key_ = 0;
  std::size_t pattern_ = 0;
  std::size_t next_ = 0;
  std::size_t next_slice_ = 0;
};

}  // namespace tallex
