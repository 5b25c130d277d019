#include "report/report_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/fatal.h"
#include "text/columns.h"
#include "text/format.h"

namespace tallex {

namespace {

// The line feeds in `text`, eight bytes at a time: a report is mostly
// long runs of lines.
std::uint32_t line_feeds(std::string_view text) {
  constexpr std::uint64_t kFeeds = 0x0A0A0A0A0A0A0A0A;
  constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7F;
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  std::uint32_t count = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    // A byte's top bit set where the byte is a line feed, and only there;
    // those bits summed into the top byte by one multiplication, which
    // every processor has (a popcount without the instruction is a call).
    const std::uint64_t zeros = word ^ kFeeds;
    const std::uint64_t feeds = ~(((zeros & kLow) + kLow) | zeros | kLow);
    count += static_cast<std::uint32_t>(((feeds >> 7) * kOnes) >> 56);
  }
  return count + static_cast<std::uint32_t>(
                     std::count(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), '\n'));
}

}  // namespace

void ReportWriter::write(std::string_view text) {
  if (failed_ || closed_) return;
  lines_ += line_feeds(text);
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

bool ReportWriter::commit() {
  if (!closed_) {
    closed_ = true;
    if (failed_) {
      sink_->close();
    } else if (!sink_->commit()) {
      failed_ = true;
    }
  }
  return !failed_;
}

std::string ReportWriter::failure_text() const {
  return format("\nCannot write to %s: %s\n\a", printable(name_).c_str(), sink_->failure().c_str());
}

void ReportWriter::fail() {
  failed_ = true;
  told_ = true;
  throw FatalError(failure_text());
}

}  // namespace tallex
