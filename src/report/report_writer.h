// The report stream: counts the lines it writes, turns line feeds into
// CR LF for a printer, and never loses a write error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "text/text_sink.h"

namespace tallex {

class ReportWriter final : public TextSink {
 public:
  /// `name` is the report's name as the user typed it; `crlf` sends every
  /// line feed as CR LF, the line end printers expect.
  ReportWriter(std::unique_ptr<ReportSink> sink, std::string name, bool crlf)
      : sink_(std::move(sink)), name_(std::move(name)), crlf_(crlf) {}

  /// Throws FatalError the first time writing fails; later writes are
  /// dropped quietly, so that the Bad End line can still be attempted.
  void write(std::string_view text) override;
  /// Pushes everything written so far out; throws FatalError on failure.
  void flush();
  /// Closes the report; false when any write, the flush or the close failed.
  /// A report that was to replace a file is left beside it.
  bool close();
  /// Closes the report, whole, and puts it in its place; false when that
  /// or anything before failed (the file it was to replace is then as it
  /// was, and failure_text says why).
  bool commit();
  /// Where the report is written beside the file it replaces, or an
  /// unfinished one was left, as what follows its name (".partial"); empty
  /// when it is written in place, and once it took the old one's place.
  std::string kept_beside() const { return sink_->kept_beside(); }
  bool failed() const { return failed_; }
  /// Whether a failure was thrown as FatalError, its text said.
  bool told() const { return told_; }
  /// The line feeds written so far: the report's lines.
  std::uint32_t lines() const { return lines_; }
  /// The console text for a failed report.
  std::string failure_text() const;

 private:
  void fail();

  std::unique_ptr<ReportSink> sink_;
  std::string name_;
  bool crlf_;
  bool failed_ = false;
  bool told_ = false;
  bool closed_ = false;
  std::uint32_t lines_ = 0;
};

}  // namespace tallex
