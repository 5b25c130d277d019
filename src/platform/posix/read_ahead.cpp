#include "platform/posix/read_ahead.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>

#include "platform/dos_path.h"
#include "text/path_order.h"

namespace tallex {

namespace {

// What a directory costs beyond its entries (opening, looking at and
// closing it), in entries; and what one of unknown size is taken to hold.
constexpr std::uint32_t kDirectoryWork = 8;
constexpr std::uint32_t kUnknownEntries = 16;
// Work worth a hand-over to a worker, and the least that is handed over at
// the end of a run of directories: below that, the search does it itself.
constexpr std::size_t kBatchWork = 1024;
constexpr std::size_t kLeastHandedOver = 256;
// An entry's work is of the order of a microsecond of the processor. Where
// examining one keeps waiting on the device for longer than this, a batch
// is what the device serves in about kBatchTime instead, down to one
// directory: else one worker waits through a whole batch while the others
// sleep (with 200 us an examination, the walk of 1,885 directories took
// 0.58 s at any number of threads).
constexpr std::uint64_t kSlowEntryNs = 20'000;
constexpr std::uint64_t kBatchTimeNs = 2'000'000;
// What may be read ahead and not yet taken: work, directories and bytes.
constexpr std::size_t kAheadWork = std::size_t{64} * 1024;
constexpr std::size_t kAheadDirectories = 4096;
constexpr std::size_t kAheadBytes = std::size_t{16} * 1024 * 1024;
// A directory that a worker did not read: the search reads it itself.
constexpr int kNotRead = -1;
// Down a chain of single directories, a worker reads at most this many
// levels below a directory it was given; a directory of a walk that may
// begin such a chain (it holds few entries) weighs that much more.
constexpr std::size_t kFollowedLevels = 64;
constexpr std::uint32_t kFewEntries = 16;
constexpr std::uint32_t kChainWork = 256;

// The one sub-directory of an examined directory that the walk would
// search next, when it holds just one: none when it holds more, or one the
// walk leaves out (its name holds a backslash, it could not be examined,
// it lies on another file system, its link count says it holds nothing).
const ListedEntry* only_subdirectory(const Listing& listing, bool links_count_subdirectories) {
  const ListedEntry* only = nullptr;
  for (const ListedEntry& entry : listing.entries) {
    const bool directory = entry.state == EntryState::kExamined
                               ? (entry.attributes & kAttrDirectory) != 0
                               : entry.type == DT_DIR || entry.type == DT_UNKNOWN;
    if (!directory) continue;
    const std::string_view name = listing.name(entry);
    if (name == "." || name == "..") continue;
    if (only != nullptr || entry.state != EntryState::kExamined) return nullptr;
    only = &entry;
  }
  if (only == nullptr || listing.name(*only).find('\\') != std::string_view::npos) return nullptr;
  if (links_count_subdirectories && only->two_links) return nullptr;
  return only;
}

}  // namespace

// Directories read one after the other by one worker, or by the search
// that needs the first of them before any worker began.
class ReadAhead::Batch final : public Job {
 public:
  struct Item {
    std::string native;  // below the base
    EntryId id;
    std::optional<KeptListing> kept;
    std::uint32_t work = 0;
    std::size_t bytes = 0;  // of what it read
    std::shared_ptr<DirRead> result;
    // Below it, down a chain of single directories: each name and read.
    std::vector<std::pair<std::string, std::shared_ptr<DirRead>>> followed;
    std::vector<std::size_t> followed_bytes;
  };

  // Jobs run only within the scheduler's own calls and threads: `scheduler`
  // is there whenever it runs.
  Batch(std::shared_ptr<Reading> reading, Scheduler& scheduler, std::shared_ptr<const RequestCopy> request,
        std::uint64_t generation, std::shared_ptr<std::atomic<std::size_t>> held_bytes)
      : Job(JobKind::kReading),
        reading_(std::move(reading)),
        scheduler_(scheduler),
        request_(std::move(request)),
        generation_(generation),
        held_bytes_(std::move(held_bytes)) {}

  std::vector<Item> items;
  std::uint64_t generation() const { return generation_; }
  std::atomic<std::size_t>& held_bytes() { return *held_bytes_; }

 private:
  void run() override {
    DirReader reader;
    std::size_t bytes = 0;
    // The directory read last, still open while the next may lie right
    // below it (the pass's directories come in the walk's order).
    Open last;
    for (Item& item : items) {
      item.result = read_next(last, child_name(last.native, item.native), std::string(item.native), item.id,
                              std::move(item.kept), reader);
      item.kept.reset();
      if (item.result->examination) item.bytes = item.result->examination->listing.bytes();
      bytes += item.bytes;
      if (request_->request.follows_single_directories) bytes += follow(item, reader, last);
    }
    held_bytes_->fetch_add(bytes, std::memory_order_relaxed);
  }

  // A directory read and still open, by its path below the base, and
  // since when that path is known to lead to it.
  struct Open {
    UniqueFd fd;
    std::string native;
    std::int64_t trusted_since = 0;
  };

  // Reads `native` (below the base), then held as `last`: by `name` in
  // `last` while what lies below it by name still lies at its path, else,
  // past a while or with no name, by its path below the base.
  std::shared_ptr<DirRead> read_next(Open& last, const char* name, std::string native, const EntryId& id,
                                     std::optional<KeptListing> kept, DirReader& reader) {
    const std::int64_t now = steady_ns();
    const bool by_name = name != nullptr && last.fd && now - last.trusted_since <= kPathTrustedNs;
    UniqueFd held;
    std::shared_ptr<DirRead> result =
        read(*reading_, scheduler_, by_name ? last.fd.get() : -1, by_name ? name : native.c_str(), id,
             std::move(kept), request_->request, reader, held);
    last.fd = std::move(held);
    last.native = std::move(native);
    if (!by_name) last.trusted_since = now;
    return result;
  }

  // The name of `native` in `parent` when it lies right below it, else none.
  static const char* child_name(const std::string& parent, const std::string& native) {
    if (parent == ".")
      return native != "." && native.find('/') == std::string::npos ? native.c_str() : nullptr;
    if (native.size() <= parent.size() + 1 || native.compare(0, parent.size(), parent) != 0 ||
        native[parent.size()] != '/')
      return nullptr;
    const char* name = native.c_str() + parent.size() + 1;
    return std::string_view(name).find('/') == std::string_view::npos ? name : nullptr;
  }

  // Reads on down a chain of single directories below `item`, each opened
  // by its name in the level above (`last`, still open) and checked to be
  // the one its parent's examination found, as the walk's search would:
  // the bytes read. `last` is left with the deepest level read.
  std::size_t follow(Item& item, DirReader& reader, Open& last) {
    std::size_t bytes = 0;
    const DirRead* above = item.result.get();
    for (std::size_t level = 0; level < kFollowedLevels; ++level) {
      if (!last.fd || above->error != 0 || !above->slices.empty() || !above->examination) break;
      const Examination& examination = *above->examination;
      const ListedEntry* only = only_subdirectory(examination.listing, reading_->links_count_subdirectories);
      if (only == nullptr) break;
      const std::string_view name = examination.listing.name(*only);
      std::string below = last.native == "." ? std::string(name) : last.native + '/' + std::string(name);
      if (below.size() >= PATH_MAX) break;
      std::shared_ptr<DirRead> read_here =
          read_next(last, examination.listing.c_name(*only), std::move(below),
                    EntryId{examination.device, only->inode}, std::nullopt, reader);
      // What went wrong there, the walk's own search meets and tells.
      if (read_here->error != 0) break;
      const std::size_t size = read_here->examination ? read_here->examination->listing.bytes() : 0;
      bytes += size;
      item.followed.emplace_back(std::string(name), std::move(read_here));
      item.followed_bytes.push_back(size);
      above = item.followed.back().second.get();
    }
    return bytes;
  }

  std::shared_ptr<Reading> reading_;
  Scheduler& scheduler_;
  std::shared_ptr<const RequestCopy> request_;
  std::uint64_t generation_;
  std::shared_ptr<std::atomic<std::size_t>> held_bytes_;
};

ReadAhead::ReadAhead(unsigned most_workers, std::shared_ptr<LocalTime> local_time)
    : local_time_(std::move(local_time)), scheduler_(most_workers) {}

void ReadAhead::set_base(UniqueFd fd, std::string path, std::uint64_t device,
                         bool links_count_subdirectories) {
  auto reading = std::make_shared<Reading>();
  reading->base_fd = std::move(fd);
  reading->base_device = device;
  reading->links_count_subdirectories = links_count_subdirectories;
  reading->local_time = local_time_;
  reading->pace = pace_;
  reading_ = std::move(reading);
  base_path_ = std::move(path);
}

std::size_t ReadAhead::longest_path() const {
  if (!has_base()) return SIZE_MAX;
  return reading_->works.load(std::memory_order_relaxed) ? base_path_.size() + PATH_MAX : 0;
}

std::shared_ptr<DirRead> ReadAhead::read(Reading& reading, Scheduler& scheduler, int parent_fd,
                                         const char* path, const EntryId& id, std::optional<KeptListing> kept,
                                         const SearchRequest& request, DirReader& reader, UniqueFd& held) {
  OpenedDir dir;
  const int error = parent_fd >= 0 ? open_below(parent_fd, reading.base_device, path, id, dir)
                                   : open_beneath(reading.base_fd.get(), reading.base_device, path, id, dir);
  if (error != 0) {
    // Gone, locked, replaced by a file, a link or another directory, or
    // covered by a mount: the search says so. Anything else leaves it to
    // the search itself.
    const bool telling = error == ENOENT || error == EACCES || error == ENOTDIR || error == ELOOP ||
                         error == EXDEV || error == ESTALE || error == ENOMEM;
    if (error == ENOSYS || error == EPERM) reading.works.store(false, std::memory_order_relaxed);
    auto failed = std::make_shared<DirRead>();
    failed->error = telling ? error : kNotRead;
    return failed;
  }
  std::shared_ptr<DirRead> read = reader.read(std::move(dir), std::move(kept));
  if (read->error != 0) return read;
  Examination& examination = *read->examination;
  if (!read->examined_ahead) {
    // A wide one is examined in slices by the workers, the first entries here.
    examine_in_slices(*read, request, scheduler, reading.local_time);
    examine_run(examination.fd.get(), examination, request, *reading.local_time, 0, end_of_run(*read, 0),
                SIZE_MAX, reading.pace.get());
  }
  // Results wait with no descriptor: a thousand of them may be ahead. The
  // reader keeps this one a little longer, for what lies right below it.
  if (read->slices.empty()) held = examination.fd.take_owned();
  return read;
}

void ReadAhead::expect(std::span<const UpcomingSearch> upcoming, const SearchRequest& request,
                       KeptListings* kept) {
  if (!has_base() || !reading_->works.load(std::memory_order_relaxed) || upcoming.empty()) return;
  if (!request_ || !request_->same_as(request)) {
    // Another kind of search: what was read for the last one serves no more.
    request_ = std::make_shared<const RequestCopy>(request);
    ++generation_;
    waiting_.clear();
    urgent_ = 0;
    slots_.clear();
    drop_followed();
    last_handed_.clear();
    ahead_work_ = 0;
    held_bytes_ = std::make_shared<std::atomic<std::size_t>>(0);
  }
  std::vector<Waiting> run;
  run.reserve(upcoming.size());
  for (const UpcomingSearch& next : upcoming) {
    const std::string_view path = next.path;
    if (path != base_path_ && !lies_below(path, base_path_)) continue;
    std::string key(path);
    if (slots_.count(key) != 0) continue;
    // Read already, down the chain it lies on.
    if (std::any_of(followed_.begin(), followed_.end(), [&](const Followed& f) { return f.path == key; }))
      continue;
    const std::uint32_t entries = next.entries != 0 ? next.entries : kUnknownEntries;
    const std::uint32_t chain = request.follows_single_directories && entries <= kFewEntries ? kChainWork : 0;
    run.push_back(Waiting{std::move(key), next.id, entries + kDirectoryWork + chain});
  }
  if (run.empty()) return;
  // The walk comes to what it found below a directory before the
  // directories it found earlier: those go first.
  const std::string_view later =
      !waiting_.empty() ? std::string_view(waiting_.front().path) : std::string_view(last_handed_);
  if (!later.empty() && walks_before(run.front().path, later)) {
    urgent_ += run.size();
    waiting_.insert(waiting_.begin(), std::make_move_iterator(run.begin()),
                    std::make_move_iterator(run.end()));
  } else {
    waiting_.insert(waiting_.end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
  }
  fill(kept);
}

void ReadAhead::fill(KeptListings* kept) {
  // Batches of the urgent directories go to the workers before all else,
  // in their order; the others after all else.
  std::size_t batch_work = kBatchWork;
  std::size_t least_handed_over = kLeastHandedOver;
  if (const std::uint64_t pace = pace_->per_entry(); pace > kSlowEntryNs) {
    batch_work = std::max<std::size_t>(1, static_cast<std::size_t>(kBatchTimeNs / pace));
    least_handed_over = std::min(least_handed_over, batch_work);
  }
  std::vector<std::shared_ptr<Job>> jobs;
  bool urgent = urgent_ > 0;
  const auto offer = [&] {
    scheduler_.hand_over(jobs, urgent ? Scheduler::Placement::kFirst : Scheduler::Placement::kLast);
    jobs.clear();
  };
  while (!waiting_.empty() && ahead_work_ < kAheadWork && slots_.size() < kAheadDirectories &&
         held_bytes_->load(std::memory_order_relaxed) < kAheadBytes) {
    if ((urgent_ > 0) != urgent) {
      offer();
      urgent = !urgent;
    }
    const std::size_t region = urgent ? urgent_ : waiting_.size();
    std::size_t count = 0;
    std::size_t work = 0;
    while (count < region && work < batch_work) work += waiting_[count++].work;
    if (work < least_handed_over && count == region) {
      // Too little to be worth a worker: the search does it as it comes.
      // The last of the others may yet join those still to come.
      if (!urgent) break;
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count));
      urgent_ -= count;
      continue;
    }
    jobs.push_back(make_batch(count, kept));
  }
  offer();
}

std::shared_ptr<Job> ReadAhead::make_batch(std::size_t count, KeptListings* kept) {
  auto batch = std::make_shared<Batch>(reading_, scheduler_, request_, generation_, held_bytes_);
  batch->items.reserve(count);
  last_handed_ = waiting_.front().path;
  for (std::size_t i = 0; i < count; ++i) {
    Waiting& waiting = waiting_.front();
    Batch::Item item;
    std::string_view below = std::string_view(waiting.path).substr(base_path_.size());
    if (!below.empty() && below.front() == '\\') below.remove_prefix(1);
    item.native = below.empty() ? "." : with_slashes(below);
    item.id = waiting.id;
    item.work = waiting.work;
    if (kept != nullptr && !request_->request.searched_again) item.kept = kept->take(path_key(waiting.path));
    ahead_work_ += waiting.work;
    slots_.insert_or_assign(std::move(waiting.path), Slot{batch, batch->items.size()});
    batch->items.push_back(std::move(item));
    waiting_.pop_front();
    if (urgent_ > 0) --urgent_;
  }
  return batch;
}

void ReadAhead::drop_followed() {
  for (const Followed& followed : followed_)
    followed.batch->held_bytes().fetch_sub(followed.bytes, std::memory_order_relaxed);
  followed_.clear();
}

std::shared_ptr<DirRead> ReadAhead::take(const std::string& path, const SearchRequest& request,
                                         KeptListings* kept) {
  if (!followed_.empty()) {
    // The walk searches a directory's only sub-directory next: what was
    // read down the chain serves it, in its turn.
    Followed next = std::move(followed_.front());
    followed_.pop_front();
    next.batch->held_bytes().fetch_sub(next.bytes, std::memory_order_relaxed);
    if (next.path == path && next.batch->generation() == generation_ && request_->same_as(request)) {
      if (!waiting_.empty() && waiting_.front().path == path) {
        waiting_.pop_front();
        if (urgent_ > 0) --urgent_;
      }
      return std::move(next.result);
    }
    drop_followed();
  }
  const auto found = slots_.find(path);
  if (found == slots_.end()) {
    // Searched before it was worth handing over: it waits no longer.
    if (!waiting_.empty() && waiting_.front().path == path) {
      waiting_.pop_front();
      if (urgent_ > 0) --urgent_;
    }
    return nullptr;
  }
  const Slot slot = std::move(found->second);
  slots_.erase(found);
  if (slot.batch->generation() != generation_ || !request_->same_as(request)) return nullptr;
  scheduler_.complete(*slot.batch);
  Batch::Item& item = slot.batch->items[slot.item];
  ahead_work_ -= item.work;
  slot.batch->held_bytes().fetch_sub(item.bytes, std::memory_order_relaxed);
  std::shared_ptr<DirRead> result = std::move(item.result);
  drop_followed();
  if (!item.followed.empty()) {
    std::string below = path;
    for (std::size_t i = 0; i < item.followed.size(); ++i) {
      if (below.empty() || below.back() != '\\') below += '\\';
      below += item.followed[i].first;
      followed_.push_back(
          Followed{below, std::move(item.followed[i].second), item.followed_bytes[i], slot.batch});
    }
    item.followed.clear();
  }
  // Topped up in halves, not a directory at a time.
  if (ahead_work_ < kAheadWork / 2) fill(kept);
  if (!result || result->error == kNotRead) return nullptr;
  return result;
}

}  // namespace tallex
