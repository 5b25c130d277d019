// The operating-system services TALLEX uses, behind one small interface.
//
// The whole program talks to the system only through `Platform`, so that a
// run can be checked exactly in memory (FakePlatform) and the real program
// picks the POSIX implementation in main.cpp. Every service returns its
// result and never prints: turning a failure into a message is the run
// control's job.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tallex {

// Attribute bits of a directory entry.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrVolume = 0x08;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
/// Search mask that lets every entry through but volume labels.
inline constexpr std::uint32_t kSearchAll = 0x37;

// The only drive of the POSIX platform: C: over the native root.
inline constexpr int kDriveC = 3;

/// One entry found by a directory search.
struct SearchEntry {
  std::string name;            ///< no path
  std::uint32_t attributes = 0;
  std::uint16_t write_date = 0;  ///< FDATE of the last write, 0 when unknown
  std::uint16_t write_time = 0;  ///< FTIME of the last write, 0 when unknown
  std::uint64_t size = 0;        ///< bytes
};

struct AllocationInfo {
  std::uint32_t sectors_per_unit = 0;
  std::uint32_t bytes_per_sector = 0;
};

/// A report opened for writing. Bytes go out as given (binary).
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  /// Writes (possibly buffered); false once anything failed.
  virtual bool write(std::string_view bytes) = 0;
  /// Pushes buffered bytes out; false on failure.
  virtual bool flush() = 0;
  /// Flushes and closes; false when anything failed. Called once.
  virtual bool close() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  /// Starts a search of the current directory for entries whose names match
  /// `pattern` and whose hidden, system and directory bits are all in `mask`.
  /// Ends any earlier search. Returns false when nothing matches or the
  /// directory cannot be read.
  virtual bool search_first(std::string_view pattern, std::uint32_t mask,
                            SearchEntry& entry) = 0;
  /// The next match of the search; false at its end.
  virtual bool search_next(SearchEntry& entry) = 0;

  /// Makes `path` (`X:\...`, `\...` or relative) the current directory of
  /// its drive. False when it cannot be entered.
  virtual bool change_dir(std::string_view path) = 0;
  /// `X:\` and the current directory of the current drive, no trailing `\`.
  virtual std::string current_dir() = 0;
  /// Drive number, 1 = A.
  virtual int current_drive() = 0;
  /// Makes a drive current; a drive that does not exist changes nothing.
  virtual void set_drive(int drive) = 0;
  /// Allocation unit of the current drive; nothing when the query fails.
  virtual std::optional<AllocationInfo> allocation_info() = 0;
  /// Attribute bits of the entry `path` names; nothing when it cannot be read.
  virtual std::optional<std::uint32_t> path_attributes(std::string_view path) = 0;

  /// "mm/dd/yy" for today.
  virtual std::string current_date_text() = 0;
  /// "hh:mm:ss" for now, 24-hour clock.
  virtual std::string current_time_text() = 0;
  /// Calendar time in seconds; only differences are used.
  virtual std::int64_t clock_seconds() = 0;

  /// One key, without echo. End of input counts as 'N'.
  virtual int read_key() = 0;

  /// Standard error, unbuffered.
  virtual void write_console(std::string_view text) = 0;
  /// Standard output.
  virtual void write_stdout(std::string_view text) = 0;

  /// Whether `name` names an existing file that writing a report would
  /// destroy (devices and FIFOs hold nothing to lose).
  virtual bool report_exists(std::string_view name) = 0;
  /// Opens `name` for writing, created or emptied; a device name is opened
  /// without creating anything. Nothing when it cannot be opened.
  virtual std::unique_ptr<ReportSink> open_report(std::string_view name) = 0;
};

}  // namespace tallex
