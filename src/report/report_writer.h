// The report file: text mode (every line feed goes out as CR LF), and a
// write error is never lost.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "text/text_sink.h"

namespace tallex {

class ReportWriter final : public TextSink {
 public:
  ReportWriter(std::unique_ptr<ReportSink> sink, std::string name)
      : sink_(std::move(sink)), name_(std::move(name)) {}

  /// Throws FatalError the first time writing fails; later writes are
  /// dropped quietly, so that the Bad End line can still be attempted.
  void write(std::string_view text) override;
  /// Pushes everything written so far out; throws FatalError on failure.
  void flush();
  /// Closes the report; false when any write, the flush or the close failed.
  bool close();
  bool failed() const { return failed_; }
  /// The console text for a failed report.
  std::string failure_text() const;

 private:
  void fail();

  std::unique_ptr<ReportSink> sink_;
  std::string name_;
  bool failed_ = false;
};

}  // namespace tallex
