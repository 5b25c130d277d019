// An earlier survey (/C), read back line by line and checked, whatever
// its bytes: what is not a survey this program wrote ends with the line
// and what is wrong with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "survey/survey_format.h"

namespace tallex {

/// What is wrong with a survey, and on which line (0: the file as a whole).
struct SurveyError {
  std::uint64_t line = 0;
  std::string what;
};

class SurveyReader {
 public:
  enum class Record { kHeader, kDirectory, kFile, kSummary, kEnd };

  /// Reads `file`.
  explicit SurveyReader(InputFile& file);
  ~SurveyReader();
  SurveyReader(const SurveyReader&) = delete;
  SurveyReader& operator=(const SurveyReader&) = delete;

  /// Reads the whole survey and checks that it is one: its header first
  /// (of a format and version this program reads), then directories in the
  /// order of a walk, each followed by as many files as it says, holding
  /// the bytes it says, names never twice, then sub-totals, then the
  /// summary, whose figures agree, and nothing after it. Then goes back to
  /// the start and returns the header. Throws SurveyError.
  SurveyHeader check();

  /// Reads the first line alone: the header, checked; so that a survey of
  /// something else is refused before the rest is read. check() then goes
  /// on from there. Throws SurveyError.
  const SurveyHeader& read_header();

  /// Whether the file holds what it held when the reader was made, as far
  /// as the platform can tell: an edit between the check and the second
  /// read shows here, even when it keeps every line in shape.
  bool unchanged() const { return version_ == 0 || file_in_.version() == version_; }

  /// Whether the record read last ended a segment: a run of whole
  /// directories (about 8,192 files, 1,024 directories or 8 MiB of lines),
  /// or the rest up to the summary. On the second reading each segment is,
  /// by then, known to hold the very lines the check read, by their hash:
  /// one that holds others fails, before anything of it is used.
  bool at_segment_end() const { return segment_end_; }

  /// Makes check(), on another thread, end soon with a SurveyError.
  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }

  /// The next record, read into the member of its kind and checked as
  /// check() checks it, against the records before it; kEnd after the
  /// summary. Throws SurveyError.
  Record next();
  const SurveyHeader& header() const { return header_; }
  const SurveyDirectory& directory() const { return directory_; }
  const SurveyFile& file() const { return file_; }
  const SurveySummary& summary() const { return summary_; }
  std::uint64_t line() const { return line_number_; }

 private:
  struct Parser;
  struct Order;
  /// The next line, without its line feed; false at the end.
  bool next_line();
  /// The line read last as a record, into the member of its kind.
  Record parse_record();
  /// Checks `record` against those read before it.
  void check_in_place(Record record);
  void close_directory();
  /// Ends the segment: keeps its hash on the first reading, compares it on
  /// the second.
  void end_segment();
  [[noreturn]] void fail(const std::string& what) const;

  InputFile& file_in_;
  std::uint64_t version_;
  std::unique_ptr<Parser> parser_;
  std::unique_ptr<Order> order_;
  bool checked_ = false;  // check() went through once: checked_header_ holds its header
  std::vector<std::uint64_t> segments_;  // each segment's hash, as the check read it
  std::size_t segment_ = 0;              // the next one to compare
  std::uint64_t running_ = 0;            // the hash of the segment's lines so far
  std::uint64_t segment_files_ = 0;
  std::uint64_t segment_directories_ = 0;
  std::uint64_t segment_bytes_ = 0;
  bool segment_end_ = false;
  SurveyHeader checked_header_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  std::string_view line_;  // in the buffer, until the next line is read
  std::uint64_t line_number_ = 0;
  std::atomic<bool> cancelled_{false};
  bool header_read_ = false;

  SurveyHeader header_;
  SurveyDirectory directory_;
  SurveyFile file_;
  SurveySummary summary_;
};

}  // namespace tallex
