#include "survey/survey_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string_view>

#include "core/entry.h"
#include "platform/dos_path.h"
#include "survey/json_line.h"
#include "text/base64.h"
#include "text/date_time_text.h"
#include "text/format.h"
#include "text/path_order.h"

namespace tallex {

namespace {

// A segment of the survey, whose lines' hash the check keeps, ends after
// the directory that brings it to this many files, directories or bytes of
// lines: the comparison holds two segments at a time, whose paths may be
// long (a deep tree's are hundreds of kilobytes each).
constexpr std::uint64_t kSegmentFiles = 8192;
constexpr std::uint64_t kSegmentDirectories = 1024;
constexpr std::uint64_t kSegmentBytes = std::uint64_t{8} * 1024 * 1024;
constexpr std::size_t kMostLine = std::size_t{8} * 1024 * 1024;
constexpr std::size_t kChunk = std::size_t{256} * 1024;
// Keys of an object up to this many are checked against each other;
// beyond it, sorted.
constexpr std::size_t kFewKeys = 16;

using Element = JsonValue;

std::string shown_key(std::string_view text) {
  std::string shown = "\"";
  for (const char c : text.substr(0, 40)) shown.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  if (text.size() > 40) shown += "...";
  return shown + "\"";
}

// Keys are short: compared here, without a call.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

// One line's object, its fields taken out by name.
struct SurveyReader::Parser {
  JsonLine json;
  std::vector<std::pair<std::string_view, Element>> fields;
  mutable std::vector<Element> items;  // of the array last asked for
  std::vector<std::string_view> keys;  // sorted, to find one given twice
  mutable std::size_t cursor = 0;      // where the next field is looked for first
  const SurveyReader* reader = nullptr;

  [[noreturn]] void fail(const std::string& what) const { reader->fail(what); }

  /// Takes the fields of `object`, each key once; false if it is no object.
  bool take(const Element& object) {
    cursor = 0;
    if (!object.fields(fields)) return false;
    const std::size_t count = fields.size();
    if (count <= kFewKeys) {
      for (std::size_t i = 1; i < count; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          if (same_key(fields[i].first, fields[j].first))
            fail("the key " + shown_key(fields[i].first) + " is given twice");
        }
      }
      return true;
    }
    keys.clear();
    for (const auto& field : fields) keys.push_back(field.first);
    std::sort(keys.begin(), keys.end());
    if (const auto twice = std::adjacent_find(keys.begin(), keys.end()); twice != keys.end())
      fail("the key " + shown_key(*twice) + " is given twice");
    return true;
  }

  /// Parses `line`, which is followed by at least JsonLine::kPadding
  /// bytes that may be read.
  void parse(std::string_view line) {
    Element root;
    std::string error;
    if (!json.parse(line, root, error)) fail("not JSON: " + error);
    if (!take(root)) fail("not a JSON object");
  }
  /// The items of the array `value`, or null if it is none.
  const std::vector<Element>* array(const Element& value) const {
    return value.items(items) ? &items : nullptr;
  }

  /// The field `key`. Asked for in the order they are written, each is
  /// found at the first look.
  const Element* find(std::string_view key) const {
    const std::size_t count = fields.size();
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = cursor + i < count ? cursor + i : cursor + i - count;
      if (same_key(fields[at].first, key)) {
        cursor = at + 1 < count ? at + 1 : 0;
        return &fields[at].second;
      }
    }
    return nullptr;
  }
  const Element& need(std::string_view key) const {
    const Element* value = find(key);
    if (value == nullptr) fail(shown_key(key) + " is missing");
    return *value;
  }
  bool has(std::string_view key) const { return find(key) != nullptr; }

  std::string_view string_of(const Element& value, std::string_view key) const {
    std::string_view text;
    if (!value.string(text)) fail(shown_key(key) + " must be a string");
    return text;
  }
  std::string_view string(std::string_view key) const { return string_of(need(key), key); }
  std::uint64_t number(std::string_view key, std::uint64_t most = UINT64_MAX) const {
    std::uint64_t value = 0;
    if (!need(key).uint64(value) || value > most)
      fail(shown_key(key) + " must be a whole number from 0 to " + std::to_string(most));
    return value;
  }
  std::uint64_t number_or(std::string_view key, std::uint64_t otherwise) const {
    return has(key) ? number(key) : otherwise;
  }
  bool boolean(std::string_view key) const {
    bool value = false;
    if (!need(key).boolean(value)) fail(shown_key(key) + " must be true or false");
    return value;
  }
  /// A name that `key` gives as a string, or `key`_base64 as its bytes,
  /// into `text`.
  void name_into(std::string_view key, std::string& text) const {
    char spelled[32];  // key_base64, without allocating
    const std::size_t length = std::min(key.size(), sizeof spelled - 7);
    constexpr std::string_view kSuffix = "_base64";
    std::copy_n(key.data(), length, spelled);
    std::copy(kSuffix.begin(), kSuffix.end(), spelled + length);
    const std::string_view encoded(spelled, length + 7);
    const Element* plain = find(key);
    const Element* bytes = find(encoded);
    if ((plain == nullptr) == (bytes == nullptr))
      fail("one of " + shown_key(key) + " and " + shown_key(encoded) + " must be there");
    if (plain != nullptr) {
      text.assign(string_of(*plain, key));
    } else if (!decode_base64(string_of(*bytes, encoded), text)) {
      fail(shown_key(encoded) + " is not base64");
    }
    if (text.find('\0') != std::string::npos) fail(shown_key(key) + " holds a NUL byte, which no name can");
  }
  std::string name(std::string_view key) const {
    std::string text;
    name_into(key, text);
    return text;
  }
  /// The time `key` gives, or nothing for null.
  void modified(std::int64_t& seconds, std::uint32_t& nanoseconds, std::int32_t& offset) const {
    seconds = 0;
    nanoseconds = 0;
    offset = 0;
    const Element& value = need("modified");
    if (value.is_null()) return;
    if (!parse_iso_time(string_of(value, "modified"), seconds, nanoseconds, offset))
      fail("\"modified\" is no time as a survey writes one");
  }
  std::uint32_t attributes() const {
    const std::vector<Element>* words = array(need("attributes"));
    if (words == nullptr) fail("\"attributes\" must be a list");
    std::uint32_t bits = 0;
    for (const Element& word : *words) {
      const std::string_view text = string_of(word, "attributes");
      std::uint32_t bit = 0;
      for (const AttributeWord& known : kAttributeWords) {
        if (text == known.word) bit = known.bit;
      }
      if (bit == 0) fail(shown_key(text) + " is no attribute");
      if ((bits & bit) != 0) fail(shown_key(text) + " is given twice in \"attributes\"");
      bits |= bit;
    }
    return bits;
  }
  /// A whole number of any size, as its digits: a JSON number, or beyond
  /// 64 bits a string of the digits.
  std::string digits(std::string_view key) const {
    const Element& value = need(key);
    std::uint64_t number = 0;
    if (value.uint64(number)) return std::to_string(number);
    std::string_view text;
    if (!value.string(text) || text.size() < 20 || text.size() > 4096 || text.front() == '0' ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      fail(shown_key(key) + " must be a whole number");
    }
    return std::string(text);
  }
  /// The same, as a figure of up to 128 bits.
  WideCount wide(std::string_view key) const {
    std::uint64_t number = 0;
    if (need(key).uint64(number)) return number;
    WideCount value = 0;
    if (!parse_wide(digits(key), value)) fail(shown_key(key) + " is larger than any figure a survey holds");
    return value;
  }
};

// What the records read so far say, to check the next against: the same
// whichever reading it is, so that the second is as strict as the first.
struct SurveyReader::Order {
  bool summary = false;  // read: only the end may follow
  bool any_directory = false;
  std::string previous;  // the directory before, and its depth
  std::int32_t previous_depth = 0;
  std::uint64_t directories = 0;
  std::uint64_t files = 0;
  std::uint64_t files_due = 0;
  WideCount bytes_due = 0;
  WideCount bytes = 0;  // of all directories
  // The names of the directory's files, one after another, and where each
  // ends; sorted when it is closed, so that one named twice shows.
  std::string names;
  std::vector<std::size_t> name_ends;
  std::vector<std::string_view> sorted;
  // The directories above the one read last: the path of the deepest, of
  // which each one's is the beginning, and where each ends (a deep tree's
  // paths are held once, not once a level).
  std::string open_path;
  std::vector<std::size_t> open_ends;
};

SurveyReader::SurveyReader(InputFile& file)
    : file_in_(file),
      version_(file.version()),
      parser_(std::make_unique<Parser>()),
      order_(std::make_unique<Order>()) {
  parser_->reader = this;
  buffer_.resize(kChunk + JsonLine::kPadding);
}

SurveyReader::~SurveyReader() = default;

void SurveyReader::fail(const std::string& what) const { throw SurveyError{line_number_, what}; }

bool SurveyReader::next_line() {
  std::size_t scanned = begin_;  // no line feed before this
  for (;;) {
    if (const void* feed = std::memchr(buffer_.data() + scanned, '\n', end_ - scanned)) {
      const char* const start = buffer_.data() + begin_;
      const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
      if (length > kMostLine) {
        ++line_number_;
        fail("a line longer than 8 MiB");
      }
      line_ = std::string_view(start, length);
      begin_ += length + 1;
      ++line_number_;
      if (std::memchr(start, '\0', length) != nullptr) fail("a NUL byte");
      return true;
    }
    if (end_ - begin_ > kMostLine) {
      ++line_number_;
      fail("a line longer than 8 MiB");
    }
    if (at_end_) {
      if (begin_ == end_) return false;
      ++line_number_;
      fail("the last line has no line end: the survey was cut short");
    }
    // What is left of a line goes to the front, and more is read after it.
    if (begin_ != 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    scanned = end_;
    // The parser reads a little past a line's end: that room is never filled.
    constexpr std::size_t kPadding = JsonLine::kPadding;
    if (buffer_.size() - kPadding - end_ < kChunk / 2)
      buffer_.resize(std::max(buffer_.size() * 2, end_ + kChunk + kPadding));
    if (cancelled_.load(std::memory_order_relaxed)) throw SurveyError{0, "no longer wanted"};
    const std::ptrdiff_t got = file_in_.read(buffer_.data() + end_, buffer_.size() - kPadding - end_);
    if (got < 0) throw SurveyError{0, "it cannot be read: " + file_in_.failure()};
    if (got == 0) at_end_ = true;
    end_ += static_cast<std::size_t>(got);
  }
}

SurveyReader::Record SurveyReader::next() {
  if (order_->summary) {
    if (next_line()) fail("more after the summary");
    return Record::kEnd;
  }
  segment_end_ = false;
  const bool line = next_line();
  if (line) {
    running_ = (running_ ^ std::hash<std::string_view>{}(line_)) * 0x100000001B3ULL + line_number_;
    segment_bytes_ += line_.size();
  }
  const Record record = line ? parse_record() : Record::kEnd;
  check_in_place(record);
  // A directory is whole once its last file is read, or at once when it
  // holds none: segments end there, and at the summary.
  const bool directory_whole =
      (record == Record::kDirectory || record == Record::kFile) && order_->files_due == 0;
  if (directory_whole) {
    ++segment_directories_;
    segment_files_ += directory_.files;
  }
  if (record == Record::kSummary ||
      (directory_whole && (segment_files_ >= kSegmentFiles || segment_directories_ >= kSegmentDirectories ||
                           segment_bytes_ >= kSegmentBytes)))
    end_segment();
  return record;
}

void SurveyReader::end_segment() {
  if (!checked_) {
    segments_.push_back(running_);
  } else if (segment_ >= segments_.size() || segments_[segment_++] != running_) {
    // Whatever the records say, they are not those that were checked.
    fail("it holds other records than when it was checked");
  }
  running_ = 0;
  segment_files_ = 0;
  segment_directories_ = 0;
  segment_bytes_ = 0;
  segment_end_ = true;
}

SurveyReader::Record SurveyReader::parse_record() {
  Parser& p = *parser_;
  // A first line that is no JSON object at all: most likely a text report
  // given for its survey; what the JSON parser would say does not help.
  if (line_number_ == 1 &&
      line_.substr(std::min(line_.find_first_not_of(" \t"), line_.size())).substr(0, 1) != "{")
    fail("not a survey of this program (a text report?)");
  p.parse(line_);
  if (line_number_ == 1) {
    if (!p.has("format") || p.string("format") != kSurveyFormat) {
      fail(std::string("not a survey of this program: its first line names no format \"") + kSurveyFormat +
           "\"");
    }
    header_ = SurveyHeader{};
    header_.version = static_cast<std::int64_t>(p.number("version", INT32_MAX));
    if (header_.version != kFormatVersion) {
      fail(format("a survey of version %lld, which this program cannot read (it reads version %lld)",
                  static_cast<long long>(header_.version), static_cast<long long>(kFormatVersion)));
    }
    header_.program = std::string(p.string("program"));
    std::uint32_t nanoseconds = 0;
    if (!parse_iso_time(p.string("made"), header_.made, nanoseconds, header_.made_offset))
      fail("\"made\" is no time as a survey writes one");
    {
      Parser inner;
      inner.reader = this;
      if (!inner.take(p.need("start"))) fail("\"start\" must be an object");
      header_.start_shown = inner.name("shown");
      const Element* linux = inner.find("linux");
      if (linux == nullptr || !linux->is_null()) header_.start_path = inner.name("linux");
    }
    const auto read_patterns = [this, &p](const std::string& key, std::vector<std::string>& into) {
      const std::string encoded_key = key + "_base64";
      const bool encoded = p.has(encoded_key);
      if (encoded && p.has(key)) fail(shown_key(key) + " and " + shown_key(encoded_key) + " are both given");
      const std::string& used = encoded ? encoded_key : key;
      const std::vector<Element>* patterns = p.array(p.need(used));
      if (patterns == nullptr) fail(shown_key(used) + " must be a list");
      for (const Element& pattern : *patterns) {
        std::string text(p.string_of(pattern, used));
        if (encoded && !decode_base64(std::string(text), text)) fail(shown_key(used) + " holds no base64");
        into.push_back(std::move(text));
      }
    };
    read_patterns("patterns", header_.patterns);
    // A survey that left nothing out has no "exclude".
    if (p.has("exclude") || p.has("exclude_base64")) read_patterns("exclude", header_.exclusions);
    const auto range = [this, &p](std::string_view key, auto parse, auto& from, auto& to) {
      const Element& value = p.need(key);
      if (value.is_null()) return;
      Parser inner;
      inner.reader = this;
      if (!inner.take(value)) p.fail(shown_key(key) + " must be null or an object");
      const Element* first_value = inner.find("from");
      const Element* last_value = inner.find("to");
      std::string_view first;
      std::string_view last;
      if (first_value == nullptr || last_value == nullptr || !first_value->string(first) ||
          !last_value->string(last) || !parse(first, from) || !parse(last, to)) {
        p.fail(shown_key(key) + " must hold \"from\" and \"to\" as a survey writes them");
      }
    };
    range("dates", parse_packed_date, header_.date_from, header_.date_to);
    range("times", parse_packed_minute, header_.time_from, header_.time_to);
    const std::string_view sort = p.string("sort");
    if (sort.size() != 1 || std::string_view("DEFNS").find(sort.front()) == std::string_view::npos)
      fail("\"sort\" must be one of D, E, F, N and S");
    header_.sort = sort.front();
    header_.totals_only = p.boolean("totals_only");
    header_.subtotal_levels = static_cast<std::int32_t>(p.number("subtotal_levels", INT32_MAX));
    header_.root = p.boolean("root");
    header_.width = static_cast<std::int32_t>(p.number("width", 2048));
    if (!p.need("block_size").is_null())
      header_.block_size = static_cast<std::uint32_t>(p.number("block_size", UINT32_MAX));
    return Record::kHeader;
  }
  const std::string_view type = p.string("type");
  if (type == "file") {
    p.name_into("name", file_.name);
    if (file_.name.empty() || file_.name == "." || file_.name == ".." ||
        file_.name.find('/') != std::string::npos)
      fail("\"name\" is no file name");
    file_.size = p.number("size");
    p.modified(file_.modified, file_.modified_ns, file_.utc_offset);
    file_.attributes = p.attributes();
    file_.blocks = p.number_or("blocks", 0);
    return Record::kFile;
  }
  if (type == "directory") {
    p.name_into("path", directory_.path);
    directory_.depth = static_cast<std::int32_t>(p.number("depth", INT32_MAX));
    p.modified(directory_.modified, directory_.modified_ns, directory_.utc_offset);
    directory_.attributes = p.attributes();
    directory_.files = p.number("files");
    directory_.bytes = p.wide("bytes");
    directory_.blocks = p.number_or("blocks", 0);
    directory_.block_bytes = p.has("block_bytes") ? p.wide("block_bytes") : 0;
    directory_.left_out = p.boolean("left_out");
    // A path names one directory a level: more backslashes than its depth
    // gives are in its own name.
    const std::string& start = header_.start_shown;
    const auto backslashes = [](const std::string& text) {
      return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\\'));
    };
    const bool root = !start.empty() && start.back() == '\\';
    const std::size_t expected = backslashes(start) + static_cast<std::size_t>(directory_.depth) -
                                 (root && directory_.depth > 0 ? 1 : 0);
    directory_.unnamable = backslashes(directory_.path) > expected;
    return Record::kDirectory;
  }
  if (type == "summary") {
    summary_.files = p.number("files");
    summary_.directories = p.number("directories");
    summary_.bytes = p.digits("bytes");
    summary_.depth = static_cast<std::int32_t>(p.number("depth", INT32_MAX));
    summary_.longest_name = p.number("longest_name");
    summary_.longest_path = p.number("longest_path");
    summary_.left_out = p.number("left_out");
    summary_.used_bytes = p.has("used_bytes") ? p.digits("used_bytes") : std::string();
    summary_.blocks = p.number_or("blocks", 0);
    return Record::kSummary;
  }
  fail(shown_key(type) + " is no record of a survey");
}

const SurveyHeader& SurveyReader::read_header() {
  if (!header_read_) {
    if (next() != Record::kHeader) fail("the survey is empty");
    header_read_ = true;
  }
  return header_;
}

void SurveyReader::close_directory() {
  Order& o = *order_;
  if (o.files_due != 0) {
    fail(format("the directory above holds %llu file%s fewer than it says",
                static_cast<unsigned long long>(o.files_due), o.files_due == 1 ? "" : "s"));
  }
  if (o.bytes_due != 0) fail("the files of the directory above hold other bytes than it says");
  o.sorted.clear();
  std::size_t start = 0;
  for (const std::size_t end : o.name_ends) {
    o.sorted.emplace_back(o.names.data() + start, end - start);
    start = end;
  }
  std::sort(o.sorted.begin(), o.sorted.end());
  if (std::adjacent_find(o.sorted.begin(), o.sorted.end()) != o.sorted.end())
    fail("the directory above names a file twice");
  o.names.clear();
  o.name_ends.clear();
}

void SurveyReader::check_in_place(Record record) {
  Order& o = *order_;
  if (o.summary) fail("more after the summary");
  switch (record) {
    case Record::kHeader:
      if (line_number_ != 1) fail("a second header");
      // Read again, the header must be the one checked.
      if (checked_ && !(header_ == checked_header_)) fail("the header is not the one that was checked");
      // Both start paths name one directory.
      if (!header_.start_path.empty() && header_.start_path != linux_path_of(header_.start_shown))
        fail("\"shown\" and \"linux\" of \"start\" name two directories");
      return;
    case Record::kDirectory: {
      close_directory();
      // The comparison meets directories by this rule: the check holds
      // every one to it, those named with a backslash too.
      if (o.any_directory && !walks_before(o.previous, o.previous_depth, directory_.path, directory_.depth,
                                           header_.start_shown.size())) {
        fail("the directories are not in the order of a walk");
      }
      // Each directory lies in the one above it on the way down from
      // the start directory, whose own record comes first.
      const auto depth = static_cast<std::size_t>(directory_.depth);
      if (!o.any_directory) {
        if (depth != 0 || directory_.path != header_.start_shown)
          fail("the first directory is not the start directory");
      } else {
        if (depth == 0 || depth > o.open_ends.size()) fail("a directory whose parent is not above it");
        o.open_ends.resize(depth);
        const std::string_view parent = std::string_view(o.open_path).substr(0, o.open_ends.back());
        const std::size_t name_at = parent.size() + (parent.back() == '\\' ? 0 : 1);
        if (directory_.path.size() <= name_at || !lies_below(directory_.path, parent) ||
            (!directory_.unnamable && directory_.path.find('\\', name_at) != std::string::npos)) {
          fail("a directory whose parent is not above it");
        }
        // A directory's own name is held to a file name's rule.
        const std::string_view name = std::string_view(directory_.path).substr(name_at);
        if (name == "." || name == ".." || name.find('/') != std::string_view::npos)
          fail("\"path\" ends in no directory name");
      }
      o.previous = directory_.path;
      o.previous_depth = directory_.depth;
      o.any_directory = true;
      ++o.directories;
      if (directory_.unnamable) {
        // Left out where its parent's listing put it, between siblings
        // and their subtrees: it is no parent.
        if (!directory_.left_out || directory_.files != 0 || directory_.bytes != 0)
          fail("a directory whose name holds a backslash, yet not left out");
        o.files_due = 0;
        o.bytes_due = 0;
        return;
      }
      o.open_path = directory_.path;
      o.open_ends.push_back(directory_.path.size());
      o.files_due = directory_.files;
      o.bytes_due = directory_.bytes;
      o.bytes += directory_.bytes;
      return;
    }
    case Record::kFile:
      if (o.files_due == 0) fail("a file that no directory above says it holds");
      --o.files_due;
      if (file_.size > o.bytes_due) fail("the files of the directory above hold other bytes than it says");
      o.bytes_due -= file_.size;
      o.names += file_.name;
      o.name_ends.push_back(o.names.size());
      ++o.files;
      return;
    case Record::kSummary:
      close_directory();
      if (!o.any_directory) fail("the survey holds no directory");
      if (summary_.files != o.files || summary_.directories != o.directories ||
          summary_.bytes != wide_digits(o.bytes)) {
        fail("the summary's figures are not those of the directories above");
      }
      o.summary = true;
      return;
    case Record::kEnd:
      fail(line_number_ == 0 ? "the survey is empty"
                             : "the survey ends before its summary: it was cut short");
  }
}

SurveyHeader SurveyReader::check() {
  read_header();
  // Every record is checked as it is read.
  while (next() != Record::kSummary) {
  }
  if (next_line()) fail("more after the summary");
  // Back to the start, for the records to be read again.
  if (!file_in_.rewind()) throw SurveyError{0, "it cannot be read again: " + file_in_.failure()};
  begin_ = end_ = 0;
  at_end_ = false;
  line_number_ = 0;
  header_read_ = false;
  *order_ = Order{};
  running_ = 0;
  segment_ = 0;
  segment_files_ = 0;
  segment_directories_ = 0;
  segment_bytes_ = 0;
  checked_ = true;
  checked_header_ = header_;
  return header_;
}

}  // namespace tallex
