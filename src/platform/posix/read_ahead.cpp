#include "platform/posix/read_ahead.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "text/path_order.h"

namespace tallex {

namespace {

constexpr std::size_t kDirentBuffer = std::size_t{64} * 1024;
// What a directory costs beyond its entries (opening, looking at and
// closing it), in entries; and what one of unknown size is taken to hold.
constexpr std::uint32_t kDirectoryWork = 8;
constexpr std::uint32_t kUnknownEntries = 16;
// Work worth a hand-over to a worker, and the least that is handed over at
// the end of a run of directories: below that, the search does it itself.
constexpr std::size_t kBatchWork = 1024;
constexpr std::size_t kLeastHandedOver = 256;
// What may be read ahead and not yet taken: work, directories and bytes.
constexpr std::size_t kAheadWork = std::size_t{64} * 1024;
constexpr std::size_t kAheadDirectories = 4096;
constexpr std::size_t kAheadBytes = std::size_t{16} * 1024 * 1024;
// A directory that a worker did not read: the search reads it itself.
constexpr int kNotRead = -1;

std::int64_t now_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

RequestCopy::RequestCopy(const SearchRequest& asked)
    : patterns(asked.patterns.begin(), asked.patterns.end()), request(asked) {
  request.patterns = patterns;
}

bool RequestCopy::same_as(const SearchRequest& asked) const {
  return asked.mask == request.mask &&
         asked.details_of_directories_only == request.details_of_directories_only &&
         asked.searched_again == request.searched_again &&
         std::equal(patterns.begin(), patterns.end(), asked.patterns.begin(), asked.patterns.end());
}

void Slice::run() {
  Examination& examination = *examination_;
  for (const std::uint32_t index : entries_) {
    error_ = examine_entry(examination.fd, examination.device, local_time_, examination.listing,
                           examination.listing.entries[index]);
    if (error_ != 0) return;
  }
}

bool examine_in_slices(DirRead& read, const SearchRequest& request, Scheduler& scheduler,
                       LocalTime& local_time, std::size_t keep_here) {
  Examination& examination = *read.examination;
  const Listing& listing = examination.listing;
  if (listing.entries.size() <= keep_here + kSliceEntries) return false;
  std::vector<std::uint32_t> wanted;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    if (needs_examining(listing, listing.entries[i], request))
      wanted.push_back(static_cast<std::uint32_t>(i));
  }
  if (wanted.size() <= keep_here + kSliceEntries) return false;
  // The slices outlive any search that gives up early: they need a
  // descriptor of their own.
  if (!examination.owned_fd) {
    examination.owned_fd.reset(::fcntl(examination.fd, F_DUPFD_CLOEXEC, 0));
    if (!examination.owned_fd) return false;
    examination.fd = examination.owned_fd.get();
  }
  std::vector<std::shared_ptr<Job>> jobs;
  for (std::size_t at = keep_here; at < wanted.size(); at += kSliceEntries) {
    const std::size_t end = at + kSliceEntries < wanted.size() ? at + kSliceEntries : wanted.size();
    auto slice = std::make_shared<Slice>(
        read.examination, local_time,
        std::vector<std::uint32_t>(wanted.begin() + static_cast<std::ptrdiff_t>(at),
                                   wanted.begin() + static_cast<std::ptrdiff_t>(end)));
    read.slices.push_back(slice);
    jobs.push_back(std::move(slice));
  }
  scheduler.hand_over(jobs, Scheduler::Placement::kFirst);
  return true;
}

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
  };

  Batch(ReadAhead& owner, std::shared_ptr<const RequestCopy> request, std::uint64_t generation,
        std::shared_ptr<std::atomic<std::size_t>> held_bytes)
      : owner_(owner),
        request_(std::move(request)),
        generation_(generation),
        held_bytes_(std::move(held_bytes)) {}

  std::vector<Item> items;
  std::uint64_t generation() const { return generation_; }
  std::atomic<std::size_t>& held_bytes() { return *held_bytes_; }

 private:
  void run() override {
    // Left uninitialised on purpose: only what getdents wrote is read.
    const std::unique_ptr<char[]> buffer(new char[kDirentBuffer]);
    Listing scratch;
    std::size_t bytes = 0;
    for (Item& item : items) {
      item.result = std::make_shared<DirRead>();
      owner_.read(item.native, item.id, item.kept, request_->request,
                  std::span<char>(buffer.get(), kDirentBuffer), scratch, *item.result);
      item.kept.reset();
      if (item.result->examination) item.bytes = item.result->examination->listing.bytes();
      bytes += item.bytes;
    }
    held_bytes_->fetch_add(bytes, std::memory_order_relaxed);
  }

  ReadAhead& owner_;
  std::shared_ptr<const RequestCopy> request_;
  std::uint64_t generation_;
  std::shared_ptr<std::atomic<std::size_t>> held_bytes_;
};

ReadAhead::ReadAhead(unsigned most_workers, LocalTime& local_time, KeptListings* kept)
    : local_time_(local_time), kept_(kept), scheduler_(most_workers) {}

ReadAhead::~ReadAhead() = default;

void ReadAhead::set_base(UniqueFd fd, std::string path, std::uint64_t device) {
  base_fd_ = std::move(fd);
  base_path_ = std::move(path);
  base_device_ = device;
}

void ReadAhead::read(const std::string& native, const EntryId& id, std::optional<KeptListing>& kept,
                     const SearchRequest& request, std::span<char> buffer, Listing& scratch, DirRead& out) {
  // Beneath the base, through no link and into no other file system, as
  // the walk that found the path.
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const int fd = static_cast<int>(::syscall(SYS_openat2, base_fd_.get(), native.c_str(), &how, sizeof how));
  if (fd < 0) {
    const int error = errno;
    // Gone, locked, replaced by a file or a link, or covered by a mount:
    // the search says so. Anything else leaves it to the search itself.
    const bool telling = error == ENOENT || error == EACCES || error == ENOTDIR || error == ELOOP ||
                         error == EXDEV || error == ENOMEM;
    out.error = telling ? error : kNotRead;
    if (error == ENOSYS || error == EPERM) works_.store(false, std::memory_order_relaxed);
    return;
  }
  auto examination = std::make_shared<Examination>();
  examination->owned_fd.reset(fd);
  examination->fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.error = errno;
    return;
  }
  out.state = state_of(st);
  out.read_at_ns = now_ns();
  examination->device = st.st_dev;
  if (st.st_dev != base_device_) {
    out.error = EXDEV;
    return;
  }
  if (id.known() && (id.device != st.st_dev || id.inode != st.st_ino)) {
    out.error = ESTALE;
    return;
  }
  if (kept && serves(*kept, out.state)) {
    examination->listing = std::move(kept->listing);
    examination->listing.forget_examined();
  } else if (const int error = read_listing(fd, buffer, scratch, examination->listing); error != 0) {
    out.error = error;
    return;
  }
  out.examination = examination;
  // A wide one is examined in slices by the workers, the first here.
  const bool sliced = examine_in_slices(out, request, scheduler_, local_time_, kSliceEntries);
  Listing& listing = examination->listing;
  const std::size_t end = sliced ? out.slices.front()->first() : listing.entries.size();
  for (std::size_t i = 0; i < end; ++i) {
    ListedEntry& entry = listing.entries[i];
    if (!needs_examining(listing, entry, request)) continue;
    if (const int error = examine_entry(fd, st.st_dev, local_time_, listing, entry); error != 0) {
      out.error = error;
      return;
    }
  }
  if (!sliced) {
    examination->owned_fd.reset();
    examination->fd = -1;
  }
}

void ReadAhead::expect(std::span<const UpcomingSearch> upcoming, const SearchRequest& request) {
  if (!works_.load(std::memory_order_relaxed) || !has_base() || upcoming.empty()) return;
  if (!request_ || !request_->same_as(request)) {
    // Another kind of search: what was read for the last one serves no more.
    request_ = std::make_shared<const RequestCopy>(request);
    ++generation_;
    waiting_.clear();
    urgent_ = 0;
    slots_.clear();
    last_handed_.clear();
    ahead_work_ = 0;
    held_bytes_ = std::make_shared<std::atomic<std::size_t>>(0);
  }
  std::vector<Waiting> run;
  run.reserve(upcoming.size());
  for (const UpcomingSearch& next : upcoming) {
    const std::string_view path = next.path;
    if (path.size() < base_path_.size() || path.substr(0, base_path_.size()) != base_path_) continue;
    if (path.size() > base_path_.size() && base_path_.back() != '\\' && path[base_path_.size()] != '\\')
      continue;
    std::string key(path);
    if (slots_.count(key) != 0) continue;
    const std::uint32_t entries = next.entries != 0 ? next.entries : kUnknownEntries;
    run.push_back(Waiting{std::move(key), next.id, entries + kDirectoryWork});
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
  fill();
}

void ReadAhead::fill() {
  // Batches of the urgent directories go to the workers before all else,
  // in their order; the others after all else.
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
    while (count < region && work < kBatchWork) work += waiting_[count++].work;
    if (work < kLeastHandedOver && count == region) {
      // Too little to be worth a worker: the search does it as it comes.
      // The last of the others may yet join those still to come.
      if (!urgent) break;
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count));
      urgent_ -= count;
      continue;
    }
    jobs.push_back(make_batch(count));
  }
  offer();
}

std::shared_ptr<Job> ReadAhead::make_batch(std::size_t count) {
  auto batch = std::make_shared<Batch>(*this, request_, generation_, held_bytes_);
  batch->items.reserve(count);
  last_handed_ = waiting_.front().path;
  for (std::size_t i = 0; i < count; ++i) {
    Waiting& waiting = waiting_.front();
    Batch::Item item;
    std::string& native = item.native;
    native = waiting.path.size() == base_path_.size() ? "." : waiting.path.substr(base_path_.size());
    if (!native.empty() && native.front() == '\\') native.erase(0, 1);
    for (char& c : native) {
      if (c == '\\') c = '/';
    }
    item.id = waiting.id;
    item.work = waiting.work;
    if (kept_ != nullptr && !request_->request.searched_again)
      item.kept = kept_->take(path_key(waiting.path));
    ahead_work_ += waiting.work;
    slots_.insert_or_assign(std::move(waiting.path), Slot{batch, batch->items.size()});
    batch->items.push_back(std::move(item));
    waiting_.pop_front();
    if (urgent_ > 0) --urgent_;
  }
  return batch;
}

std::shared_ptr<DirRead> ReadAhead::take(const std::string& path, const SearchRequest& request) {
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
  // Topped up in halves, not a directory at a time.
  if (ahead_work_ < kAheadWork / 2) fill();
  if (!result || result->error == kNotRead) return nullptr;
  return result;
}

}  // namespace tallex
