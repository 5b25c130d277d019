// The JSON line on RapidJSON, header-only, for systems without simdjson.
// Its reader is driven here through a handler of our own, which builds the
// document as RapidJSON's own does but counts the depth, and takes numbers
// as their text, so that an integer past 64 bits is refused rather than
// rounded to a double, as simdjson refuses it.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "survey/json_line.h"

namespace tallex {

namespace {

// Memory that cannot be had ends the run as it does elsewhere, rather
// than as a null pointer deep in the parser.
struct ThrowingAllocator {
  static void* Malloc(std::size_t size) {
    if (size == 0) return nullptr;
    void* const memory = std::malloc(size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
  static void* Realloc(void* old, std::size_t /*old_size*/, std::size_t size) {
    if (size == 0) {
      std::free(old);
      return nullptr;
    }
    void* const memory = std::realloc(old, size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
  static void Free(void* memory) { std::free(memory); }
};

using Pool = rapidjson::MemoryPoolAllocator<ThrowingAllocator>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Pool, ThrowingAllocator>;
using Value = Document::ValueType;
using Reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, ThrowingAllocator>;

// As simdjson is told: records are flat, the rest is room for later
// versions.
constexpr int kDeepest = 64;
// What the document's pool keeps from line to line; longer lines take
// chunks of their own, given back after the line.
constexpr std::size_t kPool = std::size_t{64} * 1024;
constexpr unsigned kFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag |
                            rapidjson::kParseNumbersAsStringsFlag;

// RapidJSON's document builder, with the depth counted and numbers made
// from their text.
class Builder {
 public:
  explicit Builder(Document& document) : document_(document) {}
  const char* refusal() const { return refusal_; }

  bool Null() { return document_.Null(); }
  bool Bool(bool b) { return document_.Bool(b); }
  bool Int(int i) { return document_.Int(i); }
  bool Uint(unsigned i) { return document_.Uint(i); }
  bool Int64(std::int64_t i) { return document_.Int64(i); }
  bool Uint64(std::uint64_t i) { return document_.Uint64(i); }
  bool Double(double d) { return document_.Double(d); }
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    return document_.String(text, length, copy);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    return document_.Key(text, length, copy);
  }
  bool StartObject() { return deeper() && document_.StartObject(); }
  bool EndObject(rapidjson::SizeType count) {
    --depth_;
    return document_.EndObject(count);
  }
  bool StartArray() { return deeper() && document_.StartArray(); }
  bool EndArray(rapidjson::SizeType count) {
    --depth_;
    return document_.EndArray(count);
  }

  // The reader has checked the number's grammar already.
  bool RawNumber(const char* text, rapidjson::SizeType length, bool /*copy*/) {
    const char* const end = text + length;
    if (std::memchr(text, '.', length) == nullptr && std::memchr(text, 'e', length) == nullptr &&
        std::memchr(text, 'E', length) == nullptr) {
      if (*text == '-') {
        std::int64_t number = 0;
        if (std::from_chars(text, end, number).ec == std::errc()) return document_.Int64(number);
      } else {
        std::uint64_t number = 0;
        if (std::from_chars(text, end, number).ec == std::errc()) return document_.Uint64(number);
      }
      refusal_ = "an integer beyond 64 bits";
      return false;
    }
    double number = 0;
    if (std::from_chars(text, end, number).ec != std::errc()) {
      refusal_ = "a number beyond the range of a double";
      return false;
    }
    return document_.Double(number);
  }

 private:
  bool deeper() {
    if (++depth_ <= kDeepest) return true;
    refusal_ = "nesting deeper than 64";
    return false;
  }

  Document& document_;
  int depth_ = 0;
  const char* refusal_ = nullptr;
};

}  // namespace

struct JsonBackend {
  struct Handle {
    const Value* node;
  };
  static_assert(std::is_trivially_copyable_v<Handle> && sizeof(Handle) <= sizeof(JsonValue::handle_));

  static const Value& node(const JsonValue& value) {
    Handle handle{};
    std::memcpy(&handle, value.handle_, sizeof handle);
    return *handle.node;
  }
  static JsonValue value(const Value& node) {
    JsonValue value;
    const Handle handle{&node};
    std::memcpy(value.handle_, &handle, sizeof handle);
    return value;
  }
};

bool JsonValue::is_null() const { return JsonBackend::node(*this).IsNull(); }

bool JsonValue::string(std::string_view& text) const {
  const Value& node = JsonBackend::node(*this);
  if (!node.IsString()) return false;
  text = std::string_view(node.GetString(), node.GetStringLength());
  return true;
}

bool JsonValue::uint64(std::uint64_t& number) const {
  const Value& node = JsonBackend::node(*this);
  if (!node.IsUint64()) return false;
  number = node.GetUint64();
  return true;
}

bool JsonValue::boolean(bool& value) const {
  const Value& node = JsonBackend::node(*this);
  if (!node.IsBool()) return false;
  value = node.GetBool();
  return true;
}

bool JsonValue::fields(std::vector<std::pair<std::string_view, JsonValue>>& out) const {
  out.clear();
  const Value& node = JsonBackend::node(*this);
  if (!node.IsObject()) return false;
  for (auto field = node.MemberBegin(); field != node.MemberEnd(); ++field) {
    out.emplace_back(std::string_view(field->name.GetString(), field->name.GetStringLength()),
                     JsonBackend::value(field->value));
  }
  return true;
}

bool JsonValue::items(std::vector<JsonValue>& out) const {
  out.clear();
  const Value& node = JsonBackend::node(*this);
  if (!node.IsArray()) return false;
  for (auto item = node.Begin(); item != node.End(); ++item) out.push_back(JsonBackend::value(*item));
  return true;
}

struct JsonLine::State {
  State() : pool(kept, sizeof kept), document(&pool) {}
  alignas(8) char kept[kPool];
  Pool pool;
  Document document;
  Reader reader;
};

JsonLine::JsonLine() = default;
JsonLine::~JsonLine() = default;

bool JsonLine::parse(std::string_view line, JsonValue& root, std::string& error) {
  if (state_ == nullptr) state_ = std::make_unique<State>();
  State& state = *state_;
  state.document.SetNull();
  state.pool.Clear();
  rapidjson::MemoryStream stream(line.data(), line.size());
  const char* refusal = nullptr;
  bool parsed = false;
  auto generate = [&](Document& document) {
    Builder builder(document);
    parsed = !state.reader.Parse<kFlags>(stream, builder).IsError();
    refusal = builder.refusal();
    return parsed;
  };
  state.document.Populate(generate);
  if (!parsed) {
    error = refusal != nullptr ? refusal : rapidjson::GetParseError_En(state.reader.GetParseErrorCode());
    return false;
  }
  root = JsonBackend::value(state.document);
  return true;
}

}  // namespace tallex
