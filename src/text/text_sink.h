// Where lines of text go: the console, the report, or a string.
#pragma once

#include <string>
#include <string_view>

namespace tallex {

class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void write(std::string_view text) = 0;
  /// Whether progress texts (those that end in a carriage return) are
  /// shown at all; when not, they need not be made.
  virtual bool shows_progress() const { return true; }
};

/// Collects everything written, for texts that are built before they are
/// shown, and for tests.
class StringSink final : public TextSink {
 public:
  void write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace tallex
