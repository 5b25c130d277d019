#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/pattern.h"
#include "platform/posix/file_systems.h"
#include "platform/posix/memory_reserve.h"
#include "platform/posix/report_file.h"
#include "platform/posix/signals.h"
#include "platform/posix/typed_path.h"
#include "platform/thread_setting.h"

namespace tallex {

namespace {

// Memory that listings kept from the walk for the pass may take.
constexpr std::size_t kKeptBudget = std::size_t{32} * 1024 * 1024;
// Bytes of a directory's size that a name takes at least, about (ext4 and
// xfs take more, tmpfs 20): room for its size over this many entries is
// made when its entries are examined as it is read. Room that nothing
// fills is never backed by memory.
constexpr std::size_t kNameBytes = 16;

// Descriptors that the walk may keep open for the pass: half of those the
// process may open beyond a reserve for all else, 16,384 at most.
std::size_t descriptors_to_keep() {
  constexpr rlim_t kReserved = 64;
  constexpr rlim_t kMost = 16384;
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0) return 0;
  if (descriptors.rlim_cur == RLIM_INFINITY) return kMost;
  if (descriptors.rlim_cur <= kReserved) return 0;
  return static_cast<std::size_t>(std::min((descriptors.rlim_cur - kReserved) / 2, kMost));
}

// Work handed to the read-ahead's workers.
class BackgroundJob final : public Background {
 public:
  BackgroundJob(Scheduler& scheduler, std::function<void()> work)
      : scheduler_(scheduler), job_(std::make_shared<WorkJob>(std::move(work))) {
    const std::shared_ptr<Job> jobs[] = {job_};
    scheduler_.hand_over(jobs, Scheduler::Placement::kFirst);
  }
  ~BackgroundJob() override {
    if (!finished_) scheduler_.withdraw(*job_);
  }
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;
  void finish() override {
    finished_ = true;
    try {
      scheduler_.complete(*job_);
    } catch (...) {
      // Work that an interrupt stopped failed for it: the signal is taken
      // here, on the main thread, rather than the failure reported.
      Signals::check();
      throw;
    }
  }

 private:
  Scheduler& scheduler_;
  std::shared_ptr<WorkJob> job_;
  bool finished_ = false;
};

// A directory whose name could not be used: gone, locked, no longer a
// directory, no longer the one found there, or covered by a mount.
bool means_unreadable(int error) {
  return error == ENOENT || error == EACCES || error == EPERM || error == ENOTDIR || error == ELOOP ||
         error == ESTALE || error == EXDEV;
}

// The threads to work with: the cores this process may run on (not all
// the machine's), at most 16, or what TALLEX_THREADS says; fewer when the
// descriptors would not do, since each worker holds two while it reads
// (a directory, and the one above it that it was opened in).
// `problem` says what is wrong with a TALLEX_THREADS that says nothing
// usable.
unsigned threads_to_use(std::string& problem) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const long cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed)
                                                                           : ::sysconf(_SC_NPROCESSORS_ONLN);
  unsigned threads = threads_wanted(cores, problem);
  // The main thread keeps the descriptors it needs (its levels, the
  // report, a lookup) under any limit.
  constexpr rlim_t kKeptForTheMainThread = 24;
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY) {
    const rlim_t spare =
        descriptors.rlim_cur > kKeptForTheMainThread ? descriptors.rlim_cur - kKeptForTheMainThread : 1;
    threads = static_cast<unsigned>(std::min<rlim_t>(threads, std::max<rlim_t>(spare / 2, 1)));
  }
  return threads;
}

}  // namespace

PosixPlatform::StandardStreams::StandardStreams() {
  // A closed descriptor gets /dev/null, so that nothing else (a directory,
  // a report) can take its number; what should have gone there is lost,
  // and says so.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (fd == STDOUT_FILENO) stdout_closed = true;
      if (fd == STDERR_FILENO) stderr_closed = true;
    }
  }
}

PosixPlatform::PosixPlatform() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  console_terminal_ = ::isatty(STDERR_FILENO) == 1;
  stdout_terminal_ = ::isatty(STDOUT_FILENO) == 1;
  reuse_freed_blocks();
  threads_ = threads_to_use(setting_problem_);
  chain_.set_hand_over([this](std::uint64_t key, const EntryId& id, UniqueFd fd) {
    if (kept_) kept_->attach(key, id, std::move(fd));
  });
  if (threads_ > 1) {
    fit_heaps_to_address_limit(threads_);
    read_ahead_ = std::make_unique<ReadAhead>(threads_ - 1, local_time_);
  }
}

PosixPlatform::~PosixPlatform() {
  try {
    end_search();
  } catch (...) {
    // Nothing is kept at the end of the run.
  }
}

void PosixPlatform::take_signals() { Signals::take(); }

void PosixPlatform::end_by_signal(int signal_number) { Signals::end_by(signal_number); }

bool PosixPlatform::keep_memory_in_reserve() { return tallex::keep_memory_in_reserve(); }

void PosixPlatform::write_out_of_memory() { tallex::write_out_of_memory(); }

bool PosixPlatform::names_of(std::string_view path) {
  // Views, not copies: a deep tree enters paths of thousands of names.
  if (!parse_dos_path(path, parsed_) || (parsed_.drive != 0 && parsed_.drive != kDriveC)) return false;
  names_.clear();
  if (!parsed_.absolute) {
    for (std::size_t level = 1; level <= chain_.depth(); ++level) names_.emplace_back(chain_.name(level));
  }
  apply_components(names_, parsed_.components);
  return true;
}

DirStatus PosixPlatform::dir_failure(int error) {
  if (error == ENOMEM) throw_no_memory();
  last_errno_ = error;
  last_error_.clear();
  return means_unreadable(error) ? DirStatus::kUnreadable : DirStatus::kFailed;
}

DirStatus PosixPlatform::change_dir(std::string_view path) {
  end_search();
  Signals::check();
  if (!names_of(path)) return dir_failure(ENOENT);
  if (const int error = chain_.change_to(names_); error != 0) return dir_failure(error);
  return DirStatus::kOk;
}

DirStatus PosixPlatform::enter_dir(std::string_view path, const EntryId& id) {
  end_search();
  Signals::check();
  if (!names_of(path)) return dir_failure(ENOENT);
  chain_.enter(names_, id);
  return DirStatus::kOk;
}

NativePath PosixPlatform::look_up_native(std::string_view typed) {
  const std::string path(typed);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    if (errno == ENOMEM) throw_no_memory();
    return {};
  }
  struct stat st {};
  if (::stat(resolved.get(), &st) != 0) return {};
  if (!S_ISDIR(st.st_mode)) return {NativePath::Kind::kFile, {}};
  NativePath found{NativePath::Kind::kDirectory, "C:\\"};
  const std::string_view names = resolved.get() + 1;
  if (names.find('\\') != std::string_view::npos) return {NativePath::Kind::kUnnamable, {}};
  for (const char c : names) found.path.push_back(c == '/' ? '\\' : c);
  return found;
}

std::string PosixPlatform::current_dir() {
  std::string text;
  chain_.path_into(text);
  return text;
}

std::string PosixPlatform::last_error() {
  if (!last_error_.empty()) return last_error_;
  switch (last_errno_) {
    case ESTALE:
      return "another directory now stands in its place";
    case EXDEV:
      return "something else is mounted there";
    case ELOOP:
      return "a symbolic link now stands in its place";
    default:
      return std::strerror(last_errno_);
  }
}

SearchStatus PosixPlatform::search_failure(int error) {
  if (error == ENOMEM) throw_no_memory();
  // A directory that could only be passed through, never read.
  if (error == EBADF) error = EACCES;
  last_errno_ = error;
  last_error_.clear();
  searching_ = false;
  read_.reset();
  return means_unreadable(error) ? SearchStatus::kUnreadable : SearchStatus::kFailed;
}

void PosixPlatform::learn_file_system(int fd) {
  file_system_known_ = true;
  // Only where directory times tell every change; every directory
  // surveyed lies on this one file system.
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return;
  const auto type = static_cast<std::int64_t>(info.f_type);
  links_count_subdirectories_ = links_count_subdirectories(type);
  if (!keeps_directory_times(type)) return;
  // With one thread the pass reads where the walk did, and may take the
  // walk's descriptor; with more, workers open what the pass reads.
  kept_.emplace(kKeptBudget, read_ahead_ ? 0 : descriptors_to_keep());
  if (kept_->keeps_descriptors()) mounts_.emplace();
}

void PosixPlatform::set_read_ahead_base(int fd, const struct stat& st) {
  // Everything read ahead lies below the start of the walk, on its file
  // system, wherever the run was started and whatever is current when the
  // first directories are told.
  if (!read_ahead_ || read_ahead_->has_base()) return;
  UniqueFd base(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!base) return;
  std::string path;
  chain_.path_into(path);
  read_ahead_->set_base(std::move(base), std::move(path), st.st_dev, links_count_subdirectories_);
}

void PosixPlatform::end_search() {
  const std::shared_ptr<DirRead> read = std::move(read_);
  const bool keep = keep_when_done_ && ran_to_end_ && read && kept_;
  searching_ = false;
  ran_to_end_ = false;
  keep_when_done_ = false;
  if (!keep) return;
  // The listing is handed back only once every slice is done with it.
  for (const auto& slice : read->slices) read_ahead_->scheduler().complete(*slice);
  // Read here from the chain's descriptor: the chain hands that over, when
  // it would close it, to be kept beside the listing.
  const bool chain_descriptor = read->listed && !read->examination->fd.owned() && read->examination->fd;
  // A listing examined ahead is the last the walk reads, and the pass's
  // next: kept whatever its size, as the pass would hold as much.
  Listing& listing = read->examination->listing;
  if (kept_->keep(keep_key_, read->state, read->read_at_ns, listing, listing.examined_ahead_ns != 0) &&
      kept_->keeps_descriptors() && chain_descriptor) {
    chain_.hand_over_when_closed(keep_key_);
  }
}

bool PosixPlatform::open_kept(KeptListing& kept, OpenedDir& out) {
  // The walk's descriptor serves while the name in the parent still leads
  // to that same directory, as an open by the name would find it now, and
  // while the directory is unchanged since the walk read it: the open and
  // its check are then spared. Anything else opens it anew, as ever.
  UniqueFd fd = std::move(kept.fd);
  const std::string& name = chain_.name(chain_.depth());
  if (chain_.depth() == 0 || name.find('/') != std::string::npos) return false;
  if (!name_leads_to(kept.state)) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || state_of(st) != kept.state) return false;
  return chain_.adopt_current(std::move(fd), kept.state, out);
}

bool PosixPlatform::name_leads_to(const DirState& state) {
  // A parent whose entries are still those the walk read names what the
  // walk found there: no entry came, went or was renamed. Only a mount on
  // top would hide it, and none came since the walk began.
  if (mounts_ && !mounts_->changed() && chain_.parent_as_walked()) return true;
  // Else what the name leads to now, through a mount, no link followed.
  const int parent = chain_.parent_fd();
  struct statx there {};
  const std::string& name = chain_.name(chain_.depth());
  if (parent < 0 || ::statx(parent, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                            STATX_TYPE | STATX_INO, &there) != 0)
    return false;
  return !is_mount_root(there) && S_ISDIR(there.stx_mode) && there.stx_ino == state.inode &&
         makedev(there.stx_dev_major, there.stx_dev_minor) == state.device;
}

bool PosixPlatform::examines_start_ahead(const struct stat& st) const {
  // A start that holds no directory is all there is: the walk ends with
  // it, and the pass searches it next, at once. Its entries are examined
  // while it is read, by workers that would wait for the pass meanwhile,
  // where its listing will be kept for the pass: settled, and wide enough.
  if (!read_ahead_ || !kept_ || !pass_request_ || !links_count_subdirectories_ || st.st_nlink != 2)
    return false;
  return static_cast<std::size_t>(st.st_size) / kNameBytes > 4 * kSliceEntries &&
         settled(state_of(st), now_ns());
}

std::shared_ptr<DirRead> PosixPlatform::read_here(const SearchRequest& request, const ExamineAhead* ahead) {
  std::optional<KeptListing> kept;
  if (!request.searched_again && kept_ && !kept_->empty()) kept = kept_->take(path_key(path_));
  OpenedDir dir;
  if (!(kept && kept->fd && open_kept(*kept, dir))) {
    if (const int error = chain_.open_current(dir); error != 0) {
      auto failed = std::make_shared<DirRead>();
      failed->error = error;
      return failed;
    }
  }
  const DirReader::Lister lister = [ahead](int fd, std::span<char> buffer, DirRead& read) {
    return list_examining(fd, buffer, *ahead, read);
  };
  std::shared_ptr<DirRead> read = reader_.read(std::move(dir), std::move(kept), ahead ? &lister : nullptr);
  if (read->listed) chain_.mark_read();
  if (read->error == 0 && !read->listed) chain_.note_walked(read->state);
  if (read->error == 0 && read_ahead_ && !read->examined_ahead)
    examine_in_slices(*read, request, read_ahead_->scheduler(), local_time_);
  return read;
}

int PosixPlatform::examine_from(std::size_t from) {
  // A run of entries rather than one per entry found: the calls come one
  // after the other, and so does the work on what they give, while the
  // run is short enough for the progress shown to keep moving.
  constexpr std::size_t kRun = 256;
  Examination& examination = *read_->examination;
  const int fd = examination.fd ? examination.fd.get() : chain_.fd();
  if (fd < 0) return errno;
  return examine_run(fd, examination, request_, *local_time_, from, end_of_run(*read_, next_slice_), kRun,
                     read_ahead_ ? &read_ahead_->pace() : nullptr);
}

SearchStatus PosixPlatform::look_at_itself(const SearchRequest& request, SearchEntry& entry) {
  const int fd = chain_.fd();
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return search_failure(errno);
  entry.name = ".";
  entry.attributes = attributes_of(st.st_mode, {});
  local_time_->pack(st.st_mtim.tv_sec, entry.write_date, entry.write_time, entry.utc_offset);
  entry.modified = st.st_mtim.tv_sec;
  entry.modified_ns = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  entry.size = static_cast<std::uint64_t>(st.st_size);
  entry.id = identity_of(st);
  entry.entries = 0;
  entry.holds_no_directory = false;
  return passes_mask(entry.attributes, request.mask) ? SearchStatus::kFound : SearchStatus::kEnd;
}

SearchStatus PosixPlatform::search_first(const SearchRequest& request, SearchEntry& entry) {
  end_search();
  Signals::check();
  request_ = request;
  // "." matches only itself, which every directory holds: looked at
  // without reading a directory that may be wide.
  if (request.patterns.size() == 1 && request.patterns.front() == ".") return look_at_itself(request, entry);
  std::optional<ExamineAhead> ahead;
  if (request.searched_again && !file_system_known_) {
    // The walk's first search: of its start.
    const int fd = chain_.fd();
    if (fd < 0) return search_failure(errno);
    // Paths below the start are followed again from it, as the workers'
    // are: it is the directory the run surveys wherever it is moved.
    chain_.anchor_here();
    learn_file_system(fd);
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      set_read_ahead_base(fd, st);
      if (examines_start_ahead(st)) {
        const auto size = static_cast<std::size_t>(st.st_size);
        ahead = ExamineAhead{.scheduler = &read_ahead_->scheduler(),
                             .local_time = local_time_,
                             .request = pass_request_,
                             .entries = size / kNameBytes,
                             .name_bytes = size};
      }
    }
  }
  const bool keep = request.searched_again && kept_;
  if (read_ahead_ || keep || (kept_ && !kept_->empty())) chain_.path_into(path_);
  std::shared_ptr<DirRead> read;
  if (read_ahead_) read = read_ahead_->take(path_, request, kept_ ? &*kept_ : nullptr);
  if (!read) read = read_here(request, ahead ? &*ahead : nullptr);
  if (read->error != 0) return search_failure(read->error);
  read_ = std::move(read);
  keep_when_done_ = keep;
  keep_key_ = keep ? path_key(path_) : 0;
  searching_ = true;
  pattern_ = 0;
  next_ = 0;
  next_slice_ = 0;
  return search_next(entry);
}

SearchStatus PosixPlatform::search_next(SearchEntry& entry) {
  Signals::check();
  if (!searching_) return SearchStatus::kEnd;
  Examination& examination = *read_->examination;
  Listing& listing = examination.listing;
  while (pattern_ < request_.patterns.size()) {
    const std::string& pattern = request_.patterns[pattern_];
    if (next_ >= listing.entries.size()) {
      ++pattern_;
      next_ = 0;
      continue;
    }
    const std::size_t index = next_++;
    // Workers may be examining it in a slice: nothing of it is read before
    // the slice is done.
    const auto& slices = read_->slices;
    while (next_slice_ < slices.size() && index >= slices[next_slice_]->first()) {
      read_ahead_->scheduler().complete(*slices[next_slice_++]);
    }
    ListedEntry& item = listing.entries[index];
    if (item.state == EntryState::kGone) continue;
    const std::string_view name = listing.name(item);
    if (!match_pattern(pattern, name)) continue;
    if (item.state == EntryState::kUnexamined) {
      const Unexamined verdict = judge_unexamined(listing, item, request_);
      if (verdict == Unexamined::kLeaveOut) continue;
      if (verdict == Unexamined::kKindAlone) {
        entry.name.assign(name);
        entry.attributes = attributes_of_type(item.type, name);
        entry.write_date = 0;
        entry.write_time = 0;
        entry.size = 0;
        entry.modified = 0;
        entry.modified_ns = 0;
        entry.utc_offset = 0;
        entry.id = EntryId{};
        entry.entries = 0;
        entry.holds_no_directory = false;
        return SearchStatus::kFound;
      }
      if (item.state == EntryState::kUnexamined) {
        if (const int error = examine_from(index); error != 0) return search_failure(error);
      }
      if (item.state == EntryState::kGone) continue;
    }
    if (item.state == EntryState::kVanished) {
      const std::uint32_t kind = attributes_of_type(item.type, name);
      if (!passes_mask(kind, request_.mask)) continue;
      entry = SearchEntry{};
      entry.name.assign(name);
      entry.attributes = kind;
      entry.vanished = true;
      return SearchStatus::kFound;
    }
    if (!passes_mask(item.attributes, request_.mask)) continue;
    entry.name.assign(name);
    entry.attributes = item.attributes;
    entry.write_date = item.write_date;
    entry.write_time = item.write_time;
    entry.size = item.size;
    entry.modified = item.modified;
    entry.modified_ns = item.modified_ns;
    entry.utc_offset = item.utc_offset;
    entry.id = item.inode != 0 ? EntryId{examination.device, item.inode} : EntryId{};
    entry.entries = item.entries;
    entry.holds_no_directory = links_count_subdirectories_ && item.two_links;
    return SearchStatus::kFound;
  }
  searching_ = false;
  ran_to_end_ = true;
  return SearchStatus::kEnd;
}

std::size_t PosixPlatform::search_size() const {
  return searching_ ? read_->examination->listing.entries.size() : 0;
}

void PosixPlatform::expect_searches(std::span<const UpcomingSearch> upcoming, const SearchRequest& request) {
  end_search();
  if (!read_ahead_) return;
  try {
    read_ahead_->expect(upcoming, request, kept_ ? &*kept_ : nullptr);
  } catch (const std::bad_alloc&) {
    // Only a hint: the searches read what was not read ahead.
  }
}

void PosixPlatform::expect_pass(const SearchRequest& request) {
  if (read_ahead_) pass_request_ = std::make_shared<const RequestCopy>(request);
}

void PosixPlatform::expect_writes(void* begin, std::size_t size) {
  // Worth it for the room of a wide directory's files, in pieces that the
  // workers back one after the other, as the writer comes to them.
  constexpr std::size_t kLeast = std::size_t{1} << 20;
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  if (!read_ahead_ || size < kLeast) return;
  std::vector<std::shared_ptr<Job>> jobs;
  char* const at = static_cast<char*>(begin);
  for (std::size_t from = 0; from < size; from += kPiece) {
    const Room room{at + from, std::min(kPiece, size - from)};
    jobs.push_back(std::make_shared<WorkJob>([room] { back_room(room); }));
  }
  read_ahead_->scheduler().hand_over(jobs, Scheduler::Placement::kLast);
}

std::size_t PosixPlatform::longest_expected_path() const {
  return read_ahead_ ? read_ahead_->longest_path() : 0;
}

std::optional<AllocationInfo> PosixPlatform::allocation_info() {
  const int current = chain_.fd();
  struct statvfs info {};
  if (current < 0 || ::fstatvfs(current, &info) != 0) return std::nullopt;
  const unsigned long unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  if (unit == 0 || unit > 0xFFFFFFFFul) return std::nullopt;
  if (unit % 512 == 0) return AllocationInfo{static_cast<std::uint32_t>(unit / 512), 512};
  return AllocationInfo{1, static_cast<std::uint32_t>(unit)};
}

std::optional<std::uint32_t> PosixPlatform::path_attributes(std::string_view path) {
  TypedPath resolved;
  struct stat st {};
  if (!resolve_typed_path(path, chain_.root_fd(), chain_.fd(), resolved) ||
      ::fstatat(resolved.dir_fd.get(), resolved.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return attributes_of(st.st_mode, resolved.name == "." ? std::string_view() : resolved.name);
}

LocalNow PosixPlatform::local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return {.seconds = static_cast<std::int64_t>(now),
          .utc_offset = static_cast<std::int32_t>(local.tm_gmtoff),
          .year = local.tm_year + 1900,
          .month = local.tm_mon + 1,
          .day = local.tm_mday,
          .hour = local.tm_hour,
          .minute = local.tm_min,
          .second = local.tm_sec};
}

std::int64_t PosixPlatform::clock_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int32_t PosixPlatform::utc_offset_at(std::int64_t seconds) {
  const auto when = static_cast<std::time_t>(seconds);
  std::tm local{};
  return ::localtime_r(&when, &local) != nullptr ? static_cast<std::int32_t>(local.tm_gmtoff) : 0;
}

std::int64_t PosixPlatform::monotonic_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

int PosixPlatform::read_key() {
  // A question waits on the user for as long as it takes: what was
  // examined before it is examined again, as one thread would.
  if (kept_) kept_->forget_examined_ahead();
  return Signals::read_key();
}

bool PosixPlatform::write_console(std::string_view text) {
  Signals::check();
  if (streams_.stderr_closed) return false;
  const int error = write_all(STDERR_FILENO, text);
  if (error == EPIPE) throw StreamClosed{};
  return error == 0;
}

bool PosixPlatform::write_stdout(std::string_view text) {
  Signals::check();
  if (streams_.stdout_closed) {
    last_error_ = "standard output was closed when the program started";
    return false;
  }
  const int error = write_all(STDOUT_FILENO, text);
  if (error == EPIPE) throw StreamClosed{};
  if (error == 0) return true;
  last_errno_ = error;
  last_error_.clear();
  return false;
}

bool PosixPlatform::report_exists(std::string_view name) {
  return report_file_exists(name, chain_.root_fd(), chain_.fd());
}

std::unique_ptr<ReportSink> PosixPlatform::open_report(std::string_view name) {
  return open_report_file(name, chain_.root_fd(), chain_.fd(), !streams_.stdout_closed, last_error_);
}

std::unique_ptr<InputFile> PosixPlatform::open_input(std::string_view name) {
  return open_input_file(name, chain_.root_fd(), chain_.fd(), last_error_);
}

std::unique_ptr<Background> PosixPlatform::start_background(std::function<void()> work) {
  if (!read_ahead_) {
    return std::make_unique<WorkWhenFinished>([work = std::move(work)] {
      try {
        work();
      } catch (...) {
        Signals::check();  // as a job's failure above
        throw;
      }
    });
  }
  return std::make_unique<BackgroundJob>(read_ahead_->scheduler(), std::move(work));
}

EntryId PosixPlatform::file_identity(std::string_view name) {
  return file_identity_of(name, chain_.root_fd(), chain_.fd());
}

std::string PosixPlatform::report_refusal(std::string_view name) {
  return report_refusal_of(name, chain_.root_fd(), chain_.fd());
}

}  // namespace tallex
