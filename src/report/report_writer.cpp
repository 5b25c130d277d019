#include "report/report_writer.h"

#include "run/fatal.h"
#include "text/columns.h"
#include "text/format.h"

namespace tallex {

void ReportWriter::write(std::string_view text) {
  if (failed_) return;
  std::string crlf;
  crlf.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  if (!sink_->write(crlf)) fail();
}

void ReportWriter::flush() {
  if (!failed_ && !sink_->flush()) fail();
}

bool ReportWriter::close() {
  const bool closed = sink_->close();
  failed_ = failed_ || !closed;
  return !failed_;
}

std::string ReportWriter::failure_text() const {
  return format("\nCannot write to %s\n\a", printable(name_).c_str());
}

void ReportWriter::fail() {
  failed_ = true;
  throw FatalError(failure_text());
}

}  // namespace tallex
