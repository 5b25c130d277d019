// The platform of the real program: one drive C: over the native root.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tallex {

class PosixPlatform final : public Platform {
 public:
  /// Makes sure descriptors 0, 1 and 2 are open and that a closed pipe
  /// shows as a write error, then takes the process's working directory.
  PosixPlatform();
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  bool search_first(std::string_view pattern, std::uint32_t mask,
                    SearchEntry& entry) override;
  bool search_next(SearchEntry& entry) override;
  bool change_dir(std::string_view path) override;
  std::string current_dir() override;
  int current_drive() override { return kDriveC; }
  void set_drive(int) override {}
  std::optional<AllocationInfo> allocation_info() override;
  std::optional<std::uint32_t> path_attributes(std::string_view path) override;
  std::string current_date_text() override;
  std::string current_time_text() override;
  std::int64_t clock_seconds() override;
  int read_key() override;
  void write_console(std::string_view text) override;
  void write_stdout(std::string_view text) override;
  bool report_exists(std::string_view name) override;
  std::unique_ptr<ReportSink> open_report(std::string_view name) override;

 private:
  // The current directory as one level per path component, each with a
  // descriptor opened lazily from the nearest open ancestor. Entering and
  // leaving a directory then costs one open, whatever the path's length,
  // and no path is ever handed whole to the kernel (no PATH_MAX limit).
  struct Level {
    std::string name;  // exact native name; empty for the root
    int fd = -1;       // O_PATH descriptor, -1 while closed
  };
  struct Resolved;

  int level_fd(std::size_t index);
  void close_levels_from(std::size_t index);
  void limit_open_levels();
  bool resolve_parent(std::string_view path, Resolved& out);
  void end_search();

  std::vector<Level> chain_;
  DIR* search_dir_ = nullptr;
  dev_t search_dev_ = 0;
  std::string search_pattern_;
  std::uint32_t search_mask_ = 0;
};

}  // namespace tallex
