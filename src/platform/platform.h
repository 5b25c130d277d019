// The operating-system services TALLEX uses, behind one small interface.
//
// The whole program talks to the system only through `Platform`, so that a
// run can be checked exactly in memory (FakePlatform) and the real program
// picks the POSIX implementation in main.cpp. Every service returns its
// result and never prints: turning a failure into a message is the run
// control's job. The one exception is the end of the run that the world
// forces: a signal (`Interrupted`) or a reader that went away
// (`StreamClosed`), thrown from whichever call noticed it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/entry.h"

namespace tallex {

/// Search mask that lets every entry through but volume labels.
inline constexpr std::uint32_t kSearchAll = 0x37;
/// Search mask for files: everything but directories.
inline constexpr std::uint32_t kSearchFiles = kSearchAll & ~kAttrDirectory;

// The only drive of the POSIX platform: C: over the native root.
inline constexpr int kDriveC = 3;

/// One entry found by a directory search.
struct SearchEntry {
  std::string name;            ///< no path
  std::uint32_t attributes = 0;
  std::uint16_t write_date = 0;  ///< FDATE of the last write, 0 when unknown
  std::uint16_t write_time = 0;  ///< FTIME of the last write, 0 when unknown
  std::uint64_t size = 0;        ///< bytes
  /// The last write exactly: seconds since 1970 (UTC), nanoseconds, and the
  /// local time's offset from UTC then, in seconds; all 0 when unknown.
  std::int64_t modified = 0;
  std::uint32_t modified_ns = 0;
  std::int32_t utc_offset = 0;
  EntryId id{};                  ///< a directory's, when it was examined
  /// A directory's likely number of entries, 0 when nothing tells: what
  /// work reading it will be.
  std::uint32_t entries = 0;
  /// A directory known to hold no sub-directory (by its link count, on a
  /// file system that keeps the count so); false when nothing tells.
  bool holds_no_directory = false;
  /// The directory read named it, but it could no longer be examined (gone,
  /// renamed, replaced since): only its name and the kind bits that the
  /// read told (`attributes`) are known, and it must not be taken for gone.
  bool vanished = false;
};

/// A directory that a search will be made in soon.
struct UpcomingSearch {
  std::string_view path;      ///< full path, names exactly as found
  EntryId id{};               ///< as its parent's search found it
  std::uint32_t entries = 0;  ///< how many it holds, or about; 0 when not known
};

/// What a search of the current directory asks for.
struct SearchRequest {
  /// Entries are returned pattern by pattern, each pattern's matches in
  /// the order of the directory read; an entry that matches two patterns
  /// comes twice. The directory is read once, whatever their number.
  std::span<const std::string> patterns;
  /// Hidden, system and directory bits an entry may have.
  std::uint32_t mask = kSearchAll;
  /// Only directories need their dates and sizes: other entries may come
  /// with their name and kind bits alone, which spares examining them.
  bool details_of_directories_only = false;
  /// The directory will be searched again later in the run: a platform may
  /// keep what it read for that search, as long as the directory stays
  /// unchanged meanwhile.
  bool searched_again = false;
  /// Should the directory hold exactly one sub-directory, that one is
  /// searched next for the same, and so on down: a platform may read a
  /// chain of single directories ahead as one piece of work.
  bool follows_single_directories = false;
};

enum class SearchStatus {
  kFound,  ///< `entry` holds the next match
  kEnd,    ///< no more matches
  /// The directory cannot be listed: no permission, gone, or no longer the
  /// one that was found there (see `last_error`).
  kUnreadable,
  kFailed,  ///< any other failure (descriptors, I/O): see `last_error`
};

enum class DirStatus {
  kOk,
  /// No such directory, no permission to enter it, or not the one that was
  /// found there (see `last_error`).
  kUnreadable,
  kFailed,  ///< any other failure: see `last_error`
};

/// Where the program was started, as far as it can be named.
enum class WorkingDir {
  kOk,
  kRemoved,    ///< the directory no longer exists
  kUnnamable,  ///< a name in its path holds a backslash
};

/// What a path typed in the Linux manner names.
struct NativePath {
  enum class Kind {
    kNothing,    ///< nothing there
    kDirectory,  ///< a directory; `path` names it in the program's notation
    kFile,       ///< anything but a directory
    kUnnamable,  ///< a directory, but a name in its path holds a backslash
  };
  Kind kind = Kind::kNothing;
  std::string path;  ///< `C:\...`, links on the way resolved
};

/// A moment as the local clock shows it.
struct LocalNow {
  std::int64_t seconds = 0;     ///< since 1970, UTC
  std::int32_t utc_offset = 0;  ///< of the local time then, in seconds
  int year = 1970;
  int month = 1;  ///< 1 to 12
  int day = 1;    ///< 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct AllocationInfo {
  std::uint32_t sectors_per_unit = 0;
  std::uint32_t bytes_per_sector = 0;
};

/// A signal asked the run to stop; the driver marks the report, restores
/// everything and ends by the same signal.
struct Interrupted {
  int signal_number;
};

/// Standard output or standard error lost its reader: the run stops at
/// once, writes nothing more and ends as a closed pipe ends a filter.
struct StreamClosed {};
/// The signal a run that StreamClosed ended reports, as SIGPIPE ends a
/// filter on a POSIX system (which is its number there); Windows has none.
inline constexpr int kStreamClosedSignal = 13;

/// A report opened for writing. Bytes go out as given (binary).
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  /// Writes (possibly buffered); false once anything failed.
  virtual bool write(std::string_view bytes) = 0;
  /// Pushes buffered bytes out; false on failure.
  virtual bool flush() = 0;
  /// Flushes and closes; false when anything failed. Called once, or
  /// commit instead. A report that was to replace a file is then left
  /// beside it, unfinished, and the file as it was.
  virtual bool close() = 0;
  /// Flushes, closes and puts the report in its place: a report that
  /// replaces a file is written as a new file beside it and takes the old
  /// one's place only here, whole. False when anything failed; the old file
  /// is then as it was.
  virtual bool commit() { return close(); }
  /// Where the report is written beside the file it replaces, as what
  /// follows the report's name (".partial"): while it is written, and
  /// after close or a failed commit where the unfinished one was left;
  /// empty when it is written in its place, and once committed.
  virtual std::string kept_beside() const { return {}; }
  /// Why writing, flushing or closing failed, in the system's words.
  virtual std::string failure() const = 0;
};

/// A file opened for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  /// Up to `size` bytes into `buffer`: how many, 0 at the end, -1 when
  /// reading fails (`failure` says why).
  virtual std::ptrdiff_t read(char* buffer, std::size_t size) = 0;
  /// Back to the start; false when that fails.
  virtual bool rewind() = 0;
  virtual std::string failure() const = 0;
  /// Which file it is.
  virtual EntryId identity() const = 0;
  /// A number that changes whenever what the file holds may have (its
  /// size and change time, or the like); 0 when it cannot be told.
  virtual std::uint64_t version() const = 0;
};

/// Work that may go on beside the caller's until it is finished.
class Background {
 public:
  /// Unfinished work is withdrawn when nobody has begun it, else waited for.
  virtual ~Background() = default;
  /// Makes sure the work is done, here when nobody has begun it; throws
  /// what it threw.
  virtual void finish() = 0;
};

/// Background work with nobody beside: done when it is finished, and not
/// at all when it never is.
class WorkWhenFinished final : public Background {
 public:
  explicit WorkWhenFinished(std::function<void()> work) : work_(std::move(work)) {}
  void finish() override {
    if (!work_) return;
    auto work = std::move(work_);
    work_ = nullptr;
    work();
  }

 private:
  std::function<void()> work_;
};

class Platform {
 public:
  virtual ~Platform() = default;

  /// Starts a search of the current directory; ends any earlier search.
  virtual SearchStatus search_first(const SearchRequest& request, SearchEntry& entry) = 0;
  /// The next match of the search.
  virtual SearchStatus search_next(SearchEntry& entry) = 0;
  /// How many entries the directory of the search under way holds, when
  /// that is known (0 when not): room to make for what it gives.
  virtual std::size_t search_size() const { return 0; }
  /// A hint: the directories `upcoming` will be searched for `request`
  /// soon, in this order, each entered with `enter_dir` first. A platform
  /// may read them ahead, keeping copies of what it needs; what the
  /// searches give stays the same whether it does or not.
  virtual void expect_searches(std::span<const UpcomingSearch> /*upcoming*/,
                               const SearchRequest& /*request*/) {}
  /// A hint, before the walk: once it is done, each directory will be
  /// searched for `request`. A platform may examine for it what the walk
  /// reads of the directory that ends the walk, as the walk reads it (the
  /// pass comes to that one next, at once); what the searches give stays
  /// the same whether it does or not.
  virtual void expect_pass(const SearchRequest& /*request*/) {}
  /// A hint: the `size` bytes from `begin` are about to be written, in
  /// order. A platform may have the system back them with memory
  /// meanwhile, on another thread, so that the writer meets fewer page
  /// faults; nothing in them changes, and they may be let go at any time.
  virtual void expect_writes(void* /*begin*/, std::size_t /*size*/) {}
  /// The longest path, in bytes, that `expect_searches` can make anything
  /// of: a directory with a longer one need not be told.
  virtual std::size_t longest_expected_path() const { return SIZE_MAX; }

  /// Makes `path` (`X:\...`, `\...` or relative) the current directory of
  /// its drive. Names are taken exactly as they come from a listing.
  virtual DirStatus change_dir(std::string_view path) = 0;
  /// Makes the directory that a search found (its full path, and the `id`
  /// that search gave, or an unknown one) current, to be searched next: the
  /// walk and the pass enter their directories so. A directory there that
  /// is not the one found is unreadable. A platform may open it only when
  /// it is searched, and the search then tells what entering would have.
  virtual DirStatus enter_dir(std::string_view path, const EntryId& /*id*/) { return change_dir(path); }
  /// `X:\` and the current directory of the current drive, no trailing `\`.
  virtual std::string current_dir() = 0;
  /// Whether the directory the program started in can be surveyed.
  virtual WorkingDir working_dir_state() { return WorkingDir::kOk; }
  /// What `typed`, a path in the Linux manner (absolute, or relative to
  /// where the program started, with `/` between names), names.
  virtual NativePath look_up_native(std::string_view typed) = 0;
  /// What is wrong with the settings the environment gives the platform
  /// (TALLEX_THREADS); empty when nothing is.
  virtual std::string setting_problem() { return {}; }
  /// Which edition of the program this is, as the banner and the report's
  /// first line name it: "Linux version", "Windows version".
  virtual const char* edition() const = 0;
  /// Drive number, 1 = A.
  virtual int current_drive() = 0;
  /// Makes a drive current; a drive that does not exist changes nothing.
  virtual void set_drive(int drive) = 0;
  /// Allocation unit of the current drive; nothing when the query fails.
  virtual std::optional<AllocationInfo> allocation_info() = 0;
  /// Attribute bits of the entry `path` names; nothing when it cannot be read.
  virtual std::optional<std::uint32_t> path_attributes(std::string_view path) = 0;
  /// Why the last search, change of directory, opening of a report or
  /// write to standard output that did not succeed did not, in the
  /// system's words.
  virtual std::string last_error() = 0;

  /// The local date and time now, of one reading of the clock.
  virtual LocalNow local_now() = 0;
  /// Calendar time in seconds; only differences are used.
  virtual std::int64_t clock_seconds() = 0;
  /// The local time's offset from UTC, in seconds, at `seconds` since 1970.
  virtual std::int32_t utc_offset_at(std::int64_t /*seconds*/) { return 0; }
  /// A clock in milliseconds that never goes back; only differences are used.
  virtual std::int64_t monotonic_ms() = 0;

  /// One key, without echo. End of input counts as 'N'.
  virtual int read_key() = 0;

  /// Standard error, unbuffered. False when the text could not be written
  /// (a full disk, a stream closed from the start).
  virtual bool write_console(std::string_view text) = 0;
  /// Standard output. False when the text could not be written, as above;
  /// `last_error` then tells why.
  virtual bool write_stdout(std::string_view text) = 0;
  /// Whether someone watches standard error, or standard output, on a terminal.
  virtual bool console_is_terminal() = 0;
  virtual bool stdout_is_terminal() = 0;

  /// Whether `name` (in the case typed) names an existing file that writing
  /// a report would destroy: devices, FIFOs and links hold nothing to lose
  /// (a link is refused when opened).
  virtual bool report_exists(std::string_view name) = 0;
  /// Opens the regular file `name` (typed, as a report name is) for
  /// reading. Nothing when it cannot be, and `last_error` says why.
  virtual std::unique_ptr<InputFile> open_input(std::string_view name) = 0;
  /// Which file the report name `name` names (its last name never
  /// followed), for CON the file standard output is; unknown when none.
  virtual EntryId file_identity(std::string_view name) = 0;
  /// Why a report named `name` (typed, as for `open_report`) could not be
  /// opened, as far as that can be told without making or changing
  /// anything: a directory there, a folder on the way that is missing or
  /// cannot be written in, a link, a socket; empty when nothing tells.
  virtual std::string report_refusal(std::string_view /*name*/) { return {}; }

  /// Offers `work` to a worker thread, when there are any; it is done
  /// where it is finished otherwise.
  virtual std::unique_ptr<Background> start_background(std::function<void()> work) = 0;
  /// Opens `name` for writing, created or emptied; a device name is opened
  /// without creating anything. Nothing when it cannot be opened, and
  /// `last_error` then tells why.
  virtual std::unique_ptr<ReportSink> open_report(std::string_view name) = 0;
};

}  // namespace tallex
