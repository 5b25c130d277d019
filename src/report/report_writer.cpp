#include "report/report_writer.h"

#include <algorithm>

#include "core/fatal.h"
#include "text/columns.h"
#include "text/format.h"

namespace tallex {

void ReportWriter::write(std::string_view text) {
  if (failed_ || closed_) return;
  lines_ += static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
  bool ok = true;
  if (!crlf_) {
    ok = sink_->write(text);
  } else {
    // Each line as it stands, then CR LF in place of its line feed: no copy
    // of the text is made.
    for (std::size_t end = text.find('\n'); ok && end != std::string_view::npos; end = text.find('\n')) {
      ok = sink_->write(text.substr(0, end)) && sink_->write("\r\n");
      text.remove_prefix(end + 1);
    }
    if (ok && !text.empty()) ok = sink_->write(text);
  }
  if (!ok) fail();
}

void ReportWriter::flush() {
  if (!failed_ && !closed_ && !sink_->flush()) fail();
}

bool ReportWriter::close() {
  if (!closed_) {
    closed_ = true;
    const bool ok = sink_->close();
    failed_ = failed_ || !ok;
  }
  return !failed_;
}

std::string ReportWriter::failure_text() const {
  return format("\nCannot write to %s: %s\n\a", printable(name_).c_str(), sink_->failure().c_str());
}

void ReportWriter::fail() {
  failed_ = true;
  throw FatalError(failure_text());
}

}  // namespace tallex
