// The platform of the program on Windows, where the program's notions are
// the system's own: real drives, each with a current directory, searches
// that give every entry's details at once, the system's attribute bits and
// allocation units.
//
// A facade over the rooms of platform/win32/: the drives and their current
// directories (drives), one directory's search (dir_search), the walk's
// listings kept for the pass (kept_listings), local dates
// (local_time), the standard streams, the key read and the interrupts
// (console), the report file and the earlier survey (report_file), the
// worker threads (workers), names between UTF-16 and UTF-8 (wide_text) and
// the system's words for its errors (system_error).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/console.h"
#include "platform/win32/dir_search.h"
#include "platform/win32/drives.h"
#include "platform/win32/kept_listings.h"
#include "platform/win32/local_time.h"
#include "platform/win32/workers.h"

namespace tallex {

class Win32Platform final : public Platform {
 public:
  /// Takes the current drive and directory and the number of threads.
  Win32Platform();
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  /// The command line's words as UTF-8, the program's name left out.
  static std::vector<std::string> arguments();
  /// Catches Ctrl-C, Ctrl-Break and the closing of the console, so that
  /// the next service called throws Interrupted.
  void take_signals();
  /// Ends the process as the interrupt `number` does.
  [[noreturn]] static void end_by_signal(int number);
  /// Holds memory back for the message "Out of memory !!"; false when even
  /// that is not there.
  static bool keep_memory_in_reserve();
  /// Writes "Out of memory !!" on standard error, allocating nothing.
  static void write_out_of_memory();

  unsigned threads() const { return threads_; }

  SearchStatus search_first(const SearchRequest& request, SearchEntry& entry) override;
  SearchStatus search_next(SearchEntry& entry) override;
  std::size_t search_size() const override { return searching_ ? search_.size() : 0; }
  DirStatus change_dir(std::string_view path) override;
  DirStatus enter_dir(std::string_view path, const EntryId& id) override;
  std::string current_dir() override { return drives_.current_dir(); }
  NativePath look_up_native(std::string_view typed) override;
  std::string setting_problem() override { return setting_problem_; }
  const char* edition() const override { return "Windows version"; }
  int current_drive() override { return drives_.current_drive(); }
  void set_drive(int drive) override { drives_.set_drive(drive); }
  std::optional<AllocationInfo> allocation_info() override;
  std::optional<std::uint32_t> path_attributes(std::string_view path) override;
  std::string last_error() override;
  LocalNow local_now() override;
  std::int64_t clock_seconds() override;
  std::int32_t utc_offset_at(std::int64_t seconds) override { return local_time_.offset_at(seconds); }
  std::int64_t monotonic_ms() override;
  int read_key() override { return tallex::read_key(); }
  bool write_console(std::string_view text) override;
  bool write_stdout(std::string_view text) override;
  bool console_is_terminal() override { return stderr_.is_console(); }
  bool stdout_is_terminal() override { return stdout_.is_console(); }
  bool report_exists(std::string_view name) override;
  std::unique_ptr<ReportSink> open_report(std::string_view name) override;
  std::unique_ptr<InputFile> open_input(std::string_view name) override;
  EntryId file_identity(std::string_view name) override;
  std::unique_ptr<Background> start_background(std::function<void()> work) override;

 private:
  SearchStatus search_failure(std::uint32_t error);
  DirStatus dir_failure(std::uint32_t error);
  /// Ends the search under way, keeping its listing for the pass when it
  /// was the walk's.
  void end_search();
  /// "." alone: the current directory looked at, without reading it.
  SearchStatus look_at_itself(const SearchRequest& request, SearchEntry& entry);

  Drives drives_;
  LocalTime local_time_;
  StandardStream stdout_{STD_OUTPUT_HANDLE};
  StandardStream stderr_{STD_ERROR_HANDLE};
  unsigned threads_ = 1;
  std::string setting_problem_;
  std::unique_ptr<Workers> workers_;  // with more than one thread
  std::uint32_t last_code_ = 0;
  std::string last_error_;  // when it says more than the code
  // Whether the current directory was entered as the walk and the pass
  // enter theirs, by a name a search gave: a reparse point found in its
  // place then is never followed.
  bool entered_from_search_ = false;

  KeptListings kept_;

  // The search under way.
  SearchRequest request_;
  DirSearch search_;
  bool searching_ = false;
  std::size_t pattern_ = 0;
  std::size_t next_ = 0;
  bool keep_when_done_ = false;
  FILETIME written_{};  // the directory's, before it was read
  std::string full_;    // scratch
};

}  // namespace tallex
