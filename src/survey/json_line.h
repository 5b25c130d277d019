// One line of JSON, parsed: the little that the reader of earlier surveys
// asks of a JSON parser. Two parsers stand behind it, chosen by the build:
// simdjson where the system ships it (Debian builds it for Linux only), and
// the header-only RapidJSON everywhere else. Both keep an object's keys as
// written (one given twice stays twice), take integers of up to 64 bits
// exactly, refuse larger ones, text that is not UTF-8 and nesting deeper
// than 64, so that a survey is checked alike on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallex {

/// A value of the line last parsed, valid until the next parse. Each
/// getter says false for a value of another kind.
class JsonValue {
 public:
  bool is_null() const;
  bool string(std::string_view& text) const;
  /// A whole number from 0 to 2^64 - 1, written without a fraction.
  bool uint64(std::uint64_t& number) const;
  bool boolean(bool& value) const;
  /// An object's fields in the order written, a key given twice kept.
  bool fields(std::vector<std::pair<std::string_view, JsonValue>>& out) const;
  /// An array's items.
  bool items(std::vector<JsonValue>& out) const;

 private:
  friend struct JsonBackend;
  // The parser's own handle of the value.
  alignas(8) unsigned char handle_[16] = {};
};

class JsonLine {
 public:
  /// Bytes after a line's end that parse() may read (and never changes):
  /// the buffer the line lies in must have them.
  static constexpr std::size_t kPadding = 64;

  JsonLine();
  ~JsonLine();
  JsonLine(const JsonLine&) = delete;
  JsonLine& operator=(const JsonLine&) = delete;

  /// Parses `line`, followed by kPadding readable bytes. On success the
  /// root is in `root`; otherwise `error` says what is wrong, in the
  /// parser's words. Throws std::bad_alloc.
  bool parse(std::string_view line, JsonValue& root, std::string& error);

 private:
  struct State;
  std::unique_ptr<State> state_;  // made at the first parse
};

}  // namespace tallex
