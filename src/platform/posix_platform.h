// The platform of the real program: one drive C: over the native root.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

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
  // One entry of the directory being searched.
  struct Listed {
    std::uint32_t name_at = 0;  // offset of its name in names_
    std::uint32_t name_size = 0;
    unsigned char type = 0;        // d_type
    std::uint8_t state = 0;        // kUnexamined, kExamined or kGone
    std::uint32_t attributes = 0;  // once examined
    std::uint16_t write_date = 0;
    std::uint16_t write_time = 0;
    std::uint64_t size = 0;
  };
  struct Resolved;

  int level_fd(std::size_t index);
  static std::size_t checkpoint_stride(std::size_t size);
  void trim_open_levels();
  bool resolve_parent(std::string_view path, Resolved& out);
  DirStatus dir_failure(int error);
  SearchStatus search_failure(int error);
  SearchStatus read_listing(int fd, bool rewind);
  std::string_view listed_name(const Listed& item) const {
    return std::string_view(names_).substr(item.name_at, item.name_size);
  }

  std::vector<Level> chain_;
  WorkingDir working_dir_ = WorkingDir::kOk;
  bool console_terminal_ = false;
  bool stdout_terminal_ = false;
  int last_errno_ = 0;

  // The search under way.
  SearchRequest request_;
  int search_fd_ = -1;  // the current level's descriptor, not owned
  std::string names_;
  std::vector<Listed> listing_;
  std::size_t pattern_ = 0;
  std::size_t next_ = 0;
  bool have_dir_dev_ = false;
  dev_t dir_dev_ = 0;
  std::vector<char> dirent_buffer_;
};

}  // namespace tallex
