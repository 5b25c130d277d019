// The JSON line on simdjson's DOM parser.
#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "survey/json_line.h"

namespace tallex {

namespace {

using Element = simdjson::dom::element;

// parse() has simdjson read the line where it lies, past its end too, so the padding promised to
// callers must cover what simdjson asks for.
static_assert(JsonLine::kPadding >= simdjson::SIMDJSON_PADDING);

// The parser's room at first; it grows to the longest line met.
constexpr std::size_t kFirstCapacity = std::size_t{64} * 1024;
// Records are flat, an object holding objects and arrays of strings; the
// room above that is for what later versions may add.
constexpr std::size_t kDeepest = 64;

}  // namespace

struct JsonBackend {
  // The element is carried as raw bytes, so it must be trivially copyable and fit the handle. It
  // refers to the parser's document, which is why the next parse makes it stale.
  static_assert(std::is_trivially_copyable_v<Element> && sizeof(Element) <= sizeof(JsonValue::handle_));

  static Element element(const JsonValue& value) {
    Element element;
    std::memcpy(&element, value.handle_, sizeof element);
    return element;
  }
  static JsonValue value(const Element& element) {
    JsonValue value;
    std::memcpy(value.handle_, &element, sizeof element);
    return value;
  }
};

bool JsonValue::is_null() const { return JsonBackend::element(*this).is_null(); }

bool JsonValue::string(std::string_view& text) const {
  // The view points into the parser's own string buffer, with escapes already resolved, not into
  // the line.
  return JsonBackend::element(*this).get_string().get(text) == simdjson::SUCCESS;
}

bool JsonValue::uint64(std::uint64_t& number) const {
  return JsonBackend::element(*this).get_uint64().get(number) == simdjson::SUCCESS;
}

bool JsonValue::boolean(bool& value) const {
  return JsonBackend::element(*this).get_bool().get(value) == simdjson::SUCCESS;
}

bool JsonValue::fields(std::vector<std::pair<std::string_view, JsonValue>>& out) const {
  // Cleared before the kind is tested, so a false return leaves no fields of an earlier object
  // behind.
  out.clear();
  simdjson::dom::object object;
  if (JsonBackend::element(*this).get_object().get(object) != simdjson::SUCCESS) return false;
  for (const simdjson::dom::key_value_pair field : object)
    out.emplace_back(field.key, JsonBackend::value(field.value));
  return true;
}

bool JsonValue::items(std::vector<JsonValue>& out) const {
  out.clear();
  simdjson::dom::array array;
  if (JsonBackend::element(*this).get_array().get(array) != simdjson::SUCCESS) return false;
  for (const Element item : array) out.push_back(JsonBackend::value(item));
  return true;
}

struct JsonLine::State {
  simdjson::dom::parser parser;
};

JsonLine::JsonLine() = default;
JsonLine::~JsonLine() = default;

bool JsonLine::parse(std::string_view line, JsonValue& root, std::string& error) {
  // Made only when a line is parsed: the reader also builds helpers that merely take the fields of
  // a nested object, and those never pay for a parser.
  if (state_ == nullptr) {
    state_ = std::make_unique<State>();
    if (state_->parser.allocate(kFirstCapacity, kDeepest) != simdjson::SUCCESS) throw std::bad_alloc();
  }
  simdjson::dom::parser& parser = state_->parser;
  // At least doubled, so that slowly lengthening lines do not reallocate each time: 70,000 bytes
  // against a capacity of 65,536 gives 131,072. The depth is passed again because allocate() sets
  // it along with the room.
  if (line.size() > parser.capacity() &&
      parser.allocate(std::max(line.size(), 2 * parser.capacity()), kDeepest) != simdjson::SUCCESS) {
    throw std::bad_alloc();
  }
  Element element;
  // The false tells simdjson not to copy the line into a padded buffer of its own; the caller's
  // padding stands in for it.
  if (const auto failure = parser.parse(line.data(), line.size(), false).get(element);
      failure != simdjson::SUCCESS) {
    error = simdjson::error_message(failure);
    return false;
  }
  root = JsonBackend::value(element);
  return true;
}

}  // namespace tallex
