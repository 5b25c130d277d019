// An in-memory platform for whole runs in tests: drives of fake entries, a
// fixed clock, scripted keys, captured output and injectable faults.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tallex {

class FakePlatform final : public Platform {
 public:
  struct Node {
    std::string name;
    std::uint32_t attributes = kAttrDirectory;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint64_t size = 0;
    std::vector<std::unique_ptr<Node>> children;  // in search order
    std::string content;                          // what a report wrote
    std::uint64_t serial = 0;                     // which entry it is: its inode
    // Bumped by write_file, for files opened to be read.
    std::shared_ptr<std::uint64_t> writes = std::make_shared<std::uint64_t>(0);
  };

  /// Drives C: (current, at its root) and D:, both empty.
  FakePlatform();

  // --- Building the drives. Paths are full: "C:\DIR\FILE.TXT".
  void add_drive(char letter);
  /// Adds a directory; its parents must exist.
  void add_dir(const std::string& path, std::uint16_t date = kDefaultDate,
               std::uint16_t time = kDefaultTime, std::uint32_t attributes = kAttrDirectory);
  /// Adds any other entry (archive bit: a regular file).
  void add_file(const std::string& path, std::uint64_t size, std::uint16_t date = kDefaultDate,
                std::uint16_t time = kDefaultTime, std::uint32_t attributes = kAttrArchive);
  /// Adds a file that holds `content`, or gives an existing one that content.
  void write_file(const std::string& path, std::string content);
  /// Removes the entry at `path` (exact names) with everything below it.
  void remove(const std::string& path);
  /// Makes `path` ("D:\X") the current directory of its drive and the drive current.
  void set_current(const std::string& path);
  /// The current directory of a drive, as current_dir would give it.
  std::string current_dir_of(char letter) const;
  /// What was written to the file at `path`; empty when there is none.
  std::string file_content(const std::string& path) const;
  bool file_exists(const std::string& path) const;

  // --- Scripted input and captured output.
  std::deque<int> keys;       ///< read_key takes from the front; empty means 'N'
  std::string console;        ///< everything written to standard error
  std::string standard_output;
  int keys_read = 0;

  // --- The clock: clock_seconds gives `clock` and then adds `clock_step`.
  std::int64_t clock = 1'000'000;
  std::int64_t clock_step = 0;
  /// What local_now gives: 2026-12-21 10:30:00, with `clock` as its seconds.
  LocalNow local = {.year = 2026, .month = 12, .day = 21, .hour = 10, .minute = 30, .second = 0};

  // --- Faults.
  std::set<std::string> unenterable;               ///< full paths that change_dir refuses as unreadable
  std::set<std::string> unlistable;                ///< full paths whose search finds them unreadable
  std::set<std::string> failing;                   ///< full paths whose entering or search fails
  /// Full paths of entries that a search names but can no longer examine
  /// (gone or renamed between the read and the look): given as vanished.
  std::set<std::string> vanishing;
  std::string error_text = "Too many open files";  ///< last_error after a failure
  WorkingDir working_dir = WorkingDir::kOk;
  std::string setting_problem_text;
  bool console_terminal = true;
  bool stdout_terminal = false;
  int searches = 0;  ///< directory searches started
  /// Every directory `expect_searches` was told of, in order.
  std::vector<std::string> told;
  /// Directories found say whether they hold no directory, as link counts
  /// tell on most Linux file systems.
  bool links_count_subdirectories = false;
  bool fail_allocation = false;
  AllocationInfo allocation{4, 512};
  bool fail_report_open = false;
  /// A report write fails once this many bytes have been written.
  std::optional<std::size_t> fail_report_after;
  /// Closing the report fails (as a full disk can show only then).
  bool fail_report_close = false;
  /// Writing to standard output fails, as on a full disk.
  bool fail_stdout = false;
  /// Called at the start of every search, of every entering of a
  /// directory the walk or the pass found, and before a report is opened:
  /// a test can change the drives mid-run or throw from here.
  std::function<void()> on_search;
  std::function<void(std::string_view path)> on_enter;
  std::function<void()> on_open_report;
  /// Called at every key read, before the key is taken.
  std::function<void()> on_read_key;
  /// Which file standard output is, as file_identity("CON") gives it: a
  /// test can make it a file of the drives.
  EntryId standard_output_identity;
  /// Changes what a file opened for reading holds when it is read again
  /// from its start, as a write through a shared mapping does: no version
  /// shows it.
  std::function<void(std::string& content)> on_read_again;
  /// Background work is done as by a worker that took it up and is still
  /// at it when its owner lets go: work never finished runs when its
  /// handle goes, so that what it reads must still be there.
  bool background_runs_late = false;

  // FDATE 1994-12-31 and FTIME 23:59:58 unless a test says otherwise.
  static constexpr std::uint16_t kDefaultDate = (14 << 9) | (12 << 5) | 31;
  static constexpr std::uint16_t kDefaultTime = (23 << 11) | (59 << 5) | 29;

  SearchStatus search_first(const SearchRequest& request, SearchEntry& entry) override;
  SearchStatus search_next(SearchEntry& entry) override;
  void expect_searches(std::span<const UpcomingSearch> upcoming, const SearchRequest& /*request*/) override {
    for (const UpcomingSearch& search : upcoming) told.emplace_back(search.path);
  }
  DirStatus change_dir(std::string_view path) override;
  DirStatus enter_dir(std::string_view path, const EntryId& id) override;
  std::string current_dir() override;
  WorkingDir working_dir_state() override { return working_dir; }
  NativePath look_up_native(std::string_view typed) override;
  std::string setting_problem() override { return setting_problem_text; }
  const char* edition() const override { return "Linux version"; }
  std::string last_error() override { return last_error_; }
  std::int64_t monotonic_ms() override { return clock * 1000; }
  bool console_is_terminal() override { return console_terminal; }
  bool stdout_is_terminal() override { return stdout_terminal; }
  int current_drive() override { return drive_; }
  void set_drive(int drive) override;
  std::optional<AllocationInfo> allocation_info() override;
  std::optional<std::uint32_t> path_attributes(std::string_view path) override;
  LocalNow local_now() override {
    LocalNow now = local;
    now.seconds = clock;
    return now;
  }
  std::int64_t clock_seconds() override;
  int read_key() override;
  bool write_console(std::string_view text) override {
    console.append(text);
    return true;
  }
  bool write_stdout(std::string_view text) override;
  bool report_exists(std::string_view name) override;
  std::unique_ptr<ReportSink> open_report(std::string_view name) override;
  std::unique_ptr<InputFile> open_input(std::string_view name) override;
  EntryId file_identity(std::string_view name) override;
  std::string report_refusal(std::string_view name) override;
  std::unique_ptr<Background> start_background(std::function<void()> work) override;

 private:
  struct Drive {
    std::unique_ptr<Node> root;
    std::vector<std::string> current;  // names below the root
  };
  struct Lookup {
    int drive = 0;
    std::vector<std::string> names;  // exact names where they exist
  };

  /// How names are matched: exactly, as names from a listing; whatever
  /// their case, as names the user typed; or so but for the last, a
  /// report's own name.
  enum class Match { kExact, kTyped, kTypedButTheLast };
  std::optional<Lookup> resolve(std::string_view path, Match match) const;
  Node* find(const Lookup& lookup) const;
  Node* find_path(const std::string& path) const;
  Node& add_entry(const std::string& path);
  /// Why `path` cannot be entered, as the system would say; empty when it can.
  std::string entering_fault(const Lookup& lookup, const std::string& text) const;
  SearchStatus search_fault(std::string reason, SearchStatus status);
  static std::string text_of(int drive, const std::vector<std::string>& names);

  std::map<int, Drive> drives_;
  int drive_ = kDriveC;
  std::vector<SearchEntry> results_;
  std::size_t next_result_ = 0;
  std::size_t report_bytes_ = 0;
  std::uint64_t serials_ = 0;
  std::string last_error_;
};

}  // namespace tallex
