/*
 * Keeps whole drives in memory as trees of nodes and answers searches, directory changes, reads
 * and report writes from them, with faults and hooks that a test can set. A path goes through
 * resolve, which makes it a drive number and a list of names, and then through find, which follows
 * those names from the root to a node or to null. A search gathers its matches at once in results_
 * and search_next hands them out, so a new search drops what was left of the last. Report sinks
 * write back into the nodes, and opened inputs share a write counter with theirs.
 */
#include "platform/fake_platform.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/dos_path.h"
#include "platform/pattern.h"
#include "text/ascii.h"
#include "text/calendar.h"

namespace tallex {

namespace {

// The moment an FDATE and FTIME stand for, taken as UTC: the fake's exact
// times. 0 for no date.
std::int64_t seconds_of(std::uint16_t date, std::uint16_t time) {
  // Zero is no packed date: its month and day would be 0, so it must not reach the calendar
  // arithmetic.
  if (date == 0) return 0;
  const DateFields day = unpack_date(date);
  const TimeFields moment = unpack_time(time);
  const std::int64_t days =
      days_from_civil(static_cast<int>(day.year), static_cast<int>(day.month), static_cast<int>(day.day));
  // A time of 23:59:58 adds 82800 + 3540 + 58 = 86398 seconds to the start of its day.
  return days * 86400 + std::int64_t{moment.hour} * 3600 + std::int64_t{moment.minute} * 60 + moment.second;
}

// Works in one of two ways. Without a settle function, bytes go straight to the target string;
// with one, they gather in pending_ and are handed over once, by close, by commit or by the
// destructor, whichever comes first.
class FakeReportSink final : public ReportSink {
 public:
  /// Where what is written goes at the end when it replaces a file: whole
  /// or not; gives what follows the report's name where an unfinished one
  /// was left.
  using Settle = std::function<std::string(std::string content, bool whole)>;

  // Both pointers are borrowed and must outlive the sink. kept_ tests the member settle_, not the
  // parameter, which has been moved from by then; this relies on settle_ being declared before
  // kept_.
  FakeReportSink(std::string* target, std::size_t* written, std::optional<std::size_t> limit, bool fail_close,
                 Settle settle = {})
      : target_(target),
        written_(written),
        limit_(limit),
        fail_close_(fail_close),
        settle_(std::move(settle)),
        kept_(settle_ ? ".partial" : "") {}
  FakeReportSink(const FakeReportSink&) = delete;
  FakeReportSink& operator=(const FakeReportSink&) = delete;
  ~FakeReportSink() override {
    // A sink dropped without close or commit, as when an exception unwinds the run, still hands
    // over what it gathered, marked as not whole.
    if (settle_) kept_ = settle_(std::move(pending_), false);
  }

  bool write(std::string_view bytes) override {
    // A write that would pass the limit is refused whole, and ok_ then stays false. With a limit
    // of 10 and 8 bytes written, 3 more fail and add nothing, and a later single byte fails too.
    if (!ok_ || (limit_ && *written_ + bytes.size() > *limit_)) return ok_ = false;
    if (settle_) {
      pending_.append(bytes);
    } else if (target_ != nullptr) {
      // With neither a settle function nor a target, the bytes are dropped but still counted
      // towards the limit.
      target_->append(bytes);
    }
    *written_ += bytes.size();
    return true;
  }
  bool flush() override { return ok_; }
  bool close() override {
    // The exchange empties settle_ before the call, so the destructor does not settle a second
    // time. Closing without commit counts as unfinished, even if each write succeeded.
    if (settle_) kept_ = std::exchange(settle_, nullptr)(std::move(pending_), false);
    return ok_ && !fail_close_;
  }
  bool commit() override {
    // Worked out before settling, because it decides whether the content replaces the old report
    // or is left beside it.
    const bool ok = ok_ && !fail_close_;
    if (settle_) kept_ = std::exchange(settle_, nullptr)(std::move(pending_), ok);
    return ok;
  }
  std::string kept_beside() const override { return kept_; }
  std::string failure() const override { return "No space left on device"; }

 private:
  std::string* target_;  // null for NUL
  // The platform's own counter, shared by its sinks and not reset between reports, so a limit
  // covers their sum.
  std::size_t* written_;
  std::optional<std::size_t> limit_;
  bool fail_close_;
  Settle settle_;
  std::string pending_;
  // Until the content is settled this is the suffix an unfinished report would get; afterwards it
  // is what settle returned, which is empty for a whole one.
  std::string kept_;
  bool ok_ = true;
};

// What a file holds, read in pieces of at most 7 bytes, so that lines
// meet the ends of pieces everywhere.
class FakeInputFile final : public InputFile {
 public:
  // Takes its own copy of the content but shares the write counter. A write after opening
  // therefore leaves the bytes read here alone and shows only in version().
  FakeInputFile(std::string content, EntryId id, std::shared_ptr<const std::uint64_t> writes,
                std::function<void(std::string&)> on_read_again)
      : content_(std::move(content)),
        id_(id),
        writes_(std::move(writes)),
        on_read_again_(std::move(on_read_again)) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    // A file of 20 bytes read with a large buffer comes as 7, 7, 6 and then 0, which marks the
    // end.
    const std::size_t n = std::min({size, content_.size() - at_, std::size_t{7}});
    content_.copy(buffer, n, at_);
    at_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  bool rewind() override {
    at_ = 0;
    // The hook edits this copy only and leaves the write counter alone, so the content changes
    // while version() stays the same. It runs on rewind, not before the first read.
    if (on_read_again_) on_read_again_(content_);
    return true;
  }
  std::string failure() const override { return {}; }
  EntryId identity() const override { return id_; }
  // Adding 1 keeps the version from being 0 for a file that write_file has not touched.
  std::uint64_t version() const override { return *writes_ + 1; }

 private:
  std::string content_;
  EntryId id_;
  std::shared_ptr<const std::uint64_t> writes_;
  std::function<void(std::string&)> on_read_again_;
  std::size_t at_ = 0;
};

}  // namespace

FakePlatform::FakePlatform() {
  add_drive('C');
  add_drive('D');
}

// Drives are numbered from A = 1, so 'C' becomes 3; the letter must be a capital. Adding a letter
// again replaces that drive with an empty one.
void FakePlatform::add_drive(char letter) {
  Drive drive;
  drive.root = std::make_unique<Node>();
  drives_[letter - 'A' + 1] = std::move(drive);
}

// Parents are matched by exact name and must be there already; otherwise this throws. The
// reference stays good when siblings are added, since the vector holds pointers to nodes and not
// the nodes themselves.
FakePlatform::Node& FakePlatform::add_entry(const std::string& path) {
  const auto parsed = parse_dos_path(path);
  if (!parsed || parsed->drive == 0 || parsed->components.empty() || !drives_.count(parsed->drive)) {
    throw std::invalid_argument("not a full path on a fake drive: " + path);
  }
  Node* parent = drives_.at(parsed->drive).root.get();
  for (std::size_t i = 0; i + 1 < parsed->components.size(); ++i) {
    const auto child = std::find_if(parent->children.begin(), parent->children.end(),
                                    [&](const auto& node) { return node->name == parsed->components[i]; });
    if (child == parent->children.end()) throw std::invalid_argument("no parent for " + path);
    parent = child->get();
  }
  parent->children.push_back(std::make_unique<Node>());
  Node& node = *parent->children.back();
  node.name = parsed->components.back();
  // Counts from 1 over all drives and is not used again after a removal, so an entry made anew
  // under an old name can be told from the first. Roots keep 0.
  node.serial = ++serials_;
  return node;
}

void FakePlatform::add_dir(const std::string& path, std::uint16_t date, std::uint16_t time,
                           std::uint32_t attributes) {
  Node& node = add_entry(path);
  // The directory bit is forced on here and masked off in add_file, because it alone tells the two
  // kinds apart everywhere else.
  node.attributes = attributes | kAttrDirectory;
  node.date = date;
  node.time = time;
}

void FakePlatform::add_file(const std::string& path, std::uint64_t size, std::uint16_t date,
                            std::uint16_t time, std::uint32_t attributes) {
  Node& node = add_entry(path);
  node.attributes = attributes & ~kAttrDirectory;
  // Only the size is recorded and the content stays empty, so a test can have huge files without
  // holding their bytes.
  node.size = size;
  node.date = date;
  node.time = time;
}

// An existing entry is found whatever the case of the path and keeps its serial, date and
// attributes. A new one needs its parent directory, or add_file throws.
void FakePlatform::write_file(const std::string& path, std::string content) {
  Node* node = find_path(path);
  if (node == nullptr) {
    add_file(path, 0);
    node = find_path(path);
  }
  node->size = content.size();
  node->content = std::move(content);
  // Files already open share this counter and so see that the content has changed.
  ++*node->writes;
}

// Drive 3 with the names A and B gives C:\A\B; with no names it gives C:\, the only form that ends
// in a backslash. The fault sets are compared with this text, so their paths must be spelled the
// same way.
std::string FakePlatform::text_of(int drive, const std::vector<std::string>& names) {
  std::string text(1, static_cast<char>('A' + drive - 1));
  text += ":\\";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += '\\';
    text += names[i];
  }
  return text;
}

// Gives nothing only for a path that does not parse or a drive that is not there. A missing entry
// still gives a Lookup, so callers must ask find whether it exists.
std::optional<FakePlatform::Lookup> FakePlatform::resolve(std::string_view path, Match match) const {
  const auto parsed = parse_dos_path(path);
  if (!parsed) return std::nullopt;
  Lookup lookup;
  lookup.drive = parsed->drive != 0 ? parsed->drive : drive_;
  const auto drive = drives_.find(lookup.drive);
  if (drive == drives_.end()) return std::nullopt;
  // A relative path starts from the current directory of the drive it resolves to, which need not
  // be the current drive.
  if (!parsed->absolute) lookup.names = drive->second.current;
  const Node* node = find(lookup);
  for (std::size_t i = 0; i < parsed->components.size(); ++i) {
    const std::string_view component = parsed->components[i];
    // With kTypedButTheLast, c:\docs\out.txt may find the directory Docs, but its last name does
    // not match an existing OUT.TXT.
    const bool typed =
        match == Match::kTyped || (match == Match::kTypedButTheLast && i + 1 < parsed->components.size());
    if (component == "." || component == "..") {
      // Nodes do not know their parent, so the shortened list is followed again from the root.
      // This also recovers from a missing name: C:\NONE\..\A resolves to C:\A.
      apply_components(lookup.names, {component});
      node = find(lookup);
      continue;
    }
    // Exact first, then the first name in byte order equal but for case.
    const Node* best = nullptr;
    if (node != nullptr) {
      for (const auto& child : node->children) {
        if (child->name == component) {
          best = child.get();
          break;
        }
        // The loop goes on after such a match, as an exact one may follow. For "readme" with
        // Readme and README present, README wins, since 'E' sorts before 'e'.
        if (typed && equal_ignoring_case(child->name, component) &&
            (best == nullptr || child->name < best->name)) {
          best = child.get();
        }
      }
    }
    // A name that is not found is kept as given, and so are the names after it, which lets
    // open_report create a file from the result.
    lookup.names.push_back(best != nullptr ? best->name : std::string(component));
    node = best;
  }
  return lookup;
}

// Matches names exactly, since resolve has already settled their case. No names means the root; a
// drive that does not exist makes at() throw.
FakePlatform::Node* FakePlatform::find(const Lookup& lookup) const {
  Node* node = drives_.at(lookup.drive).root.get();
  for (const std::string& name : lookup.names) {
    const auto child = std::find_if(node->children.begin(), node->children.end(),
                                    [&](const auto& entry) { return entry->name == name; });
    if (child == node->children.end()) return nullptr;
    node = child->get();
  }
  return node;
}

FakePlatform::Node* FakePlatform::find_path(const std::string& path) const {
  const auto lookup = resolve(path, Match::kTyped);
  return lookup ? find(*lookup) : nullptr;
}

void FakePlatform::remove(const std::string& path) {
  auto lookup = resolve(path, Match::kExact);
  if (!lookup || lookup->names.empty() || find(*lookup) == nullptr)
    throw std::invalid_argument("no such entry: " + path);
  // Copied before pop_back destroys it; the shortened lookup then finds the parent, whose child
  // list owns the entry and its whole subtree. A drive's current directory may be left pointing at
  // what was removed, which later searches report as missing.
  const std::string name = lookup->names.back();
  lookup->names.pop_back();
  auto& children = find(*lookup)->children;
  children.erase(
      std::find_if(children.begin(), children.end(), [&](const auto& child) { return child->name == name; }));
}

void FakePlatform::set_current(const std::string& path) {
  const auto lookup = resolve(path, Match::kExact);
  if (!lookup || find(*lookup) == nullptr) throw std::invalid_argument("no such directory: " + path);
  // Changes the current drive as well, which change_dir does not do.
  drive_ = lookup->drive;
  drives_.at(drive_).current = lookup->names;
}

std::string FakePlatform::current_dir_of(char letter) const {
  const int drive = letter - 'A' + 1;
  return text_of(drive, drives_.at(drive).current);
}

std::string FakePlatform::file_content(const std::string& path) const {
  const Node* node = find_path(path);
  return node != nullptr ? node->content : std::string();
}

bool FakePlatform::file_exists(const std::string& path) const { return find_path(path) != nullptr; }

// Stores the reason for last_error and passes the status through, so that a caller can do both in
// its return statement.
SearchStatus FakePlatform::search_fault(std::string reason, SearchStatus status) {
  last_error_ = std::move(reason);
  return status;
}

// The hook runs before the drives are looked at, so the search sees what it changes. The old
// results are cleared before the fault checks, so search_next finds nothing after a failed search.
SearchStatus FakePlatform::search_first(const SearchRequest& request, SearchEntry& entry) {
  ++searches;
  if (on_search) on_search();
  results_.clear();
  next_result_ = 0;
  const Drive& drive = drives_.at(drive_);
  const std::string here = text_of(drive_, drive.current);
  // Checked before the directory is looked up, so a path in failing gives kFailed even when
  // nothing stands there.
  if (failing.count(here) != 0) return search_fault(error_text, SearchStatus::kFailed);
  const Node* dir = find(Lookup{drive_, drive.current});
  if (dir == nullptr) return search_fault("No such file or directory", SearchStatus::kUnreadable);
  if ((dir->attributes & kAttrDirectory) == 0)
    return search_fault("Not a directory", SearchStatus::kUnreadable);
  if (unlistable.count(here) != 0) return search_fault("Permission denied", SearchStatus::kUnreadable);
  std::vector<std::pair<const Node*, std::string>> listing;
  // A root directory holds no "." and ".." entries.
  if (!drive.current.empty()) {
    // The ".." entry carries the parent's own node, so its date, attributes and identity are those
    // of the parent.
    std::vector<std::string> parent_names(drive.current.begin(), drive.current.end() - 1);
    listing.emplace_back(dir, ".");
    listing.emplace_back(find(Lookup{drive_, parent_names}), "..");
  }
  for (const auto& child : dir->children) listing.emplace_back(child.get(), child->name);
  // Results are ordered by pattern first and by the listing within each, so an entry that matches
  // two patterns is given twice.
  for (const std::string& pattern : request.patterns) {
    for (const auto& [node, name] : listing) {
      if (!match_pattern(pattern, name) || !passes_mask(node->attributes, request.mask)) continue;
      std::string full = here;
      if (full.back() != '\\') full += '\\';
      full += name;
      // Tested after pattern and mask, so an entry is reported as vanished only if the search
      // would have named it. Its date, size and identity are not filled in.
      if (name != "." && name != ".." && vanishing.count(full) != 0) {
        results_.push_back({.name = name,
                            .attributes = node->attributes & (kAttrDirectory | kAttrArchive | kAttrHidden),
                            .vanished = true});
        continue;
      }
      SearchEntry found{.name = name,
                        .attributes = node->attributes,
                        .write_date = node->date,
                        .write_time = node->time,
                        .size = node->size,
                        .modified = seconds_of(node->date, node->time)};
      if ((node->attributes & kAttrDirectory) != 0) {
        found.id = EntryId{static_cast<std::uint64_t>(drive_), node->serial};
        // Counts files as well as directories, plus 2 for "." and "..", so an empty directory
        // gives 2.
        found.entries = static_cast<std::uint32_t>(node->children.size() + 2);
        // True is a firm statement, but false is not: it also stands for "not told", as when the
        // link count option is off or the entry is "." or "..".
        found.holds_no_directory =
            links_count_subdirectories && name != "." && name != ".." &&
            std::none_of(node->children.begin(), node->children.end(),
                         [](const auto& child) { return (child->attributes & kAttrDirectory) != 0; });
      }
      results_.push_back(std::move(found));
    }
  }
  return search_next(entry);
}

SearchStatus FakePlatform::search_next(SearchEntry& entry) {
  if (next_result_ >= results_.size()) return SearchStatus::kEnd;
  entry = results_[next_result_++];
  return SearchStatus::kFound;
}

// The order matters: a missing entry or a file is reported as such even when its path is also in
// unenterable.
std::string FakePlatform::entering_fault(const Lookup& lookup, const std::string& text) const {
  const Node* node = find(lookup);
  if (node == nullptr) return "No such file or directory";
  if ((node->attributes & kAttrDirectory) == 0) return "Not a directory";
  if (unenterable.count(text) != 0) return "Permission denied";
  return {};
}

// Sets the current directory of the drive in the path and leaves the current drive as it is. Names
// must match exactly, and a failure leaves the old directory in place.
DirStatus FakePlatform::change_dir(std::string_view path) {
  const auto lookup = resolve(path, Match::kExact);
  if (!lookup) {
    last_error_ = "No such file or directory";
    return DirStatus::kUnreadable;
  }
  const std::string text = text_of(lookup->drive, lookup->names);
  if (failing.count(text) != 0) {
    last_error_ = error_text;
    return DirStatus::kFailed;
  }
  if (std::string fault = entering_fault(*lookup, text); !fault.empty()) {
    last_error_ = std::move(fault);
    return DirStatus::kUnreadable;
  }
  drives_.at(lookup->drive).current = lookup->names;
  return DirStatus::kOk;
}

// The hook comes first, so a test can swap the directory just before it is entered. An unknown id
// skips the identity check.
DirStatus FakePlatform::enter_dir(std::string_view path, const EntryId& id) {
  if (on_enter) on_enter(path);
  if (id.known()) {
    const auto lookup = resolve(path, Match::kExact);
    const Node* node = lookup ? find(*lookup) : nullptr;
    // Something else than a directory there says so when entered.
    if (node != nullptr && (node->attributes & kAttrDirectory) != 0 &&
        (node->serial != id.inode || static_cast<std::uint64_t>(lookup->drive) != id.device)) {
      // If the directory with serial 5 is removed and one of the same name is added, the new one
      // has a higher serial and is refused here.
      last_error_ = "another directory now stands in its place";
      return DirStatus::kUnreadable;
    }
  }
  return change_dir(path);
}

// Names must match in case. A relative path starts at the current directory of C:, and has no
// answer while another drive is current.
NativePath FakePlatform::look_up_native(std::string_view typed) {
  // A Linux path on drive C:, the names between slashes.
  Lookup lookup{kDriveC, {}};
  if (typed.empty() || typed.front() != '/') {
    if (drive_ != kDriveC) return {};
    lookup.names = drives_.at(kDriveC).current;
  }
  std::vector<std::string_view> components;
  // The min turns "not found" into the end of the text, so the last name needs no slash after it.
  // Empty pieces are skipped: /usr//share/ gives usr and share.
  for (std::size_t at = 0; at <= typed.size();) {
    const std::size_t slash = std::min(typed.find('/', at), typed.size());
    if (slash > at) components.push_back(typed.substr(at, slash - at));
    at = slash + 1;
  }
  apply_components(lookup.names, components);
  const Node* node = find(lookup);
  if (node == nullptr) return {};
  if ((node->attributes & kAttrDirectory) == 0) return {NativePath::Kind::kFile, {}};
  return {NativePath::Kind::kDirectory, text_of(kDriveC, lookup.names)};
}

std::string FakePlatform::current_dir() { return text_of(drive_, drives_.at(drive_).current); }

// An unknown drive is ignored without an error; a caller can tell by asking for the current drive
// afterwards.
void FakePlatform::set_drive(int drive) {
  if (drives_.count(drive) != 0) drive_ = drive;
}

std::optional<AllocationInfo> FakePlatform::allocation_info() {
  if (fail_allocation) return std::nullopt;
  return allocation;
}

std::optional<std::uint32_t> FakePlatform::path_attributes(std::string_view path) {
  const auto lookup = resolve(path, Match::kTyped);
  const Node* node = lookup ? find(*lookup) : nullptr;
  if (node == nullptr) return std::nullopt;
  return node->attributes;
}

// With a step of 5, the first call gives 1000000 and the second 1000005. Only this call moves the
// clock; local_now and monotonic_ms just read it.
std::int64_t FakePlatform::clock_seconds() {
  const std::int64_t now = clock;
  clock += clock_step;
  return now;
}

// The hook runs after the count and before the queue is tested, so it can see which read this is
// and still supply the key for it.
int FakePlatform::read_key() {
  ++keys_read;
  if (on_read_key) on_read_key();
  if (keys.empty()) return 'N';
  const int key = keys.front();
  keys.pop_front();
  return key;
}

bool FakePlatform::write_stdout(std::string_view text) {
  if (fail_stdout) {
    last_error_ = "No space left on device";
    return false;
  }
  standard_output.append(text);
  return true;
}

std::unique_ptr<InputFile> FakePlatform::open_input(std::string_view name) {
  const auto lookup = resolve(name, Match::kTypedButTheLast);
  const Node* node = lookup ? find(*lookup) : nullptr;
  if (node == nullptr) {
    last_error_ = "No such file or directory";
    return nullptr;
  }
  if ((node->attributes & kAttrDirectory) != 0) {
    last_error_ = "Is a directory";
    return nullptr;
  }
  return std::make_unique<FakeInputFile>(node->content,
                                         EntryId{static_cast<std::uint64_t>(lookup->drive), node->serial},
                                         node->writes, on_read_again);
}

// The console's identity is set by the test, and other devices have none. A report replaced
// through write_file keeps its node, and with it its identity.
EntryId FakePlatform::file_identity(std::string_view name) {
  if (device_of(name) == Device::kConsole) return standard_output_identity;
  if (device_of(name) != Device::kNone) return {};
  const auto lookup = resolve(name, Match::kTypedButTheLast);
  const Node* node = lookup ? find(*lookup) : nullptr;
  if (node == nullptr) return {};
  return {static_cast<std::uint64_t>(lookup->drive), node->serial};
}

bool FakePlatform::report_exists(std::string_view name) {
  if (device_of(name) != Device::kNone) return false;
  // A directory holds no report to lose: opening it fails.
  const auto lookup = resolve(name, Match::kTypedButTheLast);
  const Node* node = lookup ? find(*lookup) : nullptr;
  return node != nullptr && (node->attributes & kAttrDirectory) == 0;
}

// Foretells what open_report would run into, without creating the file or touching last_error_. A
// set fail_report_open is not foretold, so that fault shows only on opening.
std::string FakePlatform::report_refusal(std::string_view name) {
  if (fail_report_open || device_of(name) != Device::kNone) return {};
  const auto lookup = resolve(name, Match::kTypedButTheLast);
  if (!lookup || lookup->names.empty()) return "No such file or directory";
  if (const Node* node = find(*lookup); node != nullptr)
    return (node->attributes & kAttrDirectory) != 0 ? "Is a directory" : "";
  // A name that does not exist yet is acceptable as long as its parent is a directory.
  Lookup parent = *lookup;
  parent.names.pop_back();
  const Node* dir = find(parent);
  return dir == nullptr || (dir->attributes & kAttrDirectory) == 0 ? "No such file or directory" : "";
}

std::unique_ptr<ReportSink> FakePlatform::open_report(std::string_view name) {
  if (on_open_report) on_open_report();
  // Set beforehand because several of the null returns below share this reason; the others
  // overwrite it.
  last_error_ = "No such file or directory";
  if (fail_report_open) {
    last_error_ = "Permission denied";
    return nullptr;
  }
  switch (device_of(name)) {
    case Device::kNull:
      return std::make_unique<FakeReportSink>(nullptr, &report_bytes_, fail_report_after, fail_report_close);
    case Device::kConsole:
      return std::make_unique<FakeReportSink>(&standard_output, &report_bytes_, fail_report_after,
                                              fail_report_close);
    case Device::kNone:
      break;
    default:
      return nullptr;  // no printer here
  }
  const auto lookup = resolve(name, Match::kTypedButTheLast);
  if (!lookup || lookup->names.empty()) return nullptr;
  Node* node = find(*lookup);
  if (node == nullptr) {
    Lookup parent = *lookup;
    parent.names.pop_back();
    const Node* dir = find(parent);
    if (dir == nullptr || (dir->attributes & kAttrDirectory) == 0) return nullptr;
    // A new report has nothing to protect, so the file is made at once and written directly. If it
    // fails midway, what was written stays under its own name, with no .partial file.
    add_file(text_of(lookup->drive, lookup->names), 0);
    node = find(*lookup);
  } else if ((node->attributes & kAttrDirectory) != 0) {
    last_error_ = "Is a directory";
    return nullptr;
  } else {
    // As on a disk: the old report stays until the new one is whole, and an
    // unfinished one is left beside it.
    const std::string path = text_of(lookup->drive, lookup->names);
    // Captures the path and not the node, which may be removed while the report is being written.
    // It also captures this, so the platform must outlive the sink.
    return std::make_unique<FakeReportSink>(nullptr, &report_bytes_, fail_report_after, fail_report_close,
                                            [this, path](std::string content, bool whole) {
                                              // For C:\OUT.TXT a whole report replaces its
                                              // content, while an unfinished one goes to
                                              // C:\OUT.TXT.partial and the old content stays.
                                              write_file(whole ? path : path + ".partial",
                                                         std::move(content));
                                              return whole ? std::string() : std::string(".partial");
                                            });
  }
  node->content.clear();
  // The sink points into the node, so the file must not be removed while the report is open.
  // Adding other entries does not move it.
  return std::make_unique<FakeReportSink>(&node->content, &report_bytes_, fail_report_after,
                                          fail_report_close);
}

namespace {

class LateWork final : public Background {
 public:
  explicit LateWork(std::function<void()> work) : work_(std::move(work)) {}
  ~LateWork() override {
    // Finishing here makes a job that nobody waited for run as its handle goes. An exception must
    // not leave a destructor, as that would end the program.
    try {
      work_.finish();
    } catch (...) {
      // As a job that threw: done all the same.
    }
  }
  LateWork(const LateWork&) = delete;
  LateWork& operator=(const LateWork&) = delete;
  void finish() override { work_.finish(); }

 private:
  WorkWhenFinished work_;
};

}  // namespace

std::unique_ptr<Background> FakePlatform::start_background(std::function<void()> work) {
  // With the late option, whatever the job refers to must live until the handle is destroyed,
  // because the job may run only then.
  if (background_runs_late) return std::make_unique<LateWork>(std::move(work));
  return std::make_unique<WorkWhenFinished>(std::move(work));
}

}  // namespace tallex
