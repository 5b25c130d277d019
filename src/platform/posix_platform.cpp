#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <new>

#include "platform/directory_reader.h"
#include "platform/dos_path.h"
#include "platform/pattern.h"
#include "text/ascii.h"

namespace tallex {

namespace {

// The deepest levels of the current directory that keep their descriptor,
// and how many checkpoints further up may keep one too.
constexpr std::size_t kDeepLevels = 4;
constexpr std::size_t kCheckpoints = 4;
constexpr std::size_t kReportBuffer = std::size_t{256} * 1024;
constexpr std::size_t kDirentBuffer = std::size_t{64} * 1024;
// Entries examined by one task in a wide directory.
constexpr std::size_t kSlice = 512;
// A prefetch that could not open its directory: the main thread reads it.
constexpr int kNotPrefetched = -1;
constexpr unsigned kMostThreads = 16;
// Memory that listings kept from the walk for the pass may take.
constexpr std::size_t kKeptBudget = std::size_t{32} * 1024 * 1024;

// FNV-1a over a path, which can go on from a parent's to a child's.
constexpr std::uint64_t kPathHashStart = 0xCBF29CE484222325ull;
std::uint64_t hash_path(std::string_view text, std::uint64_t hash = kPathHashStart) {
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  return hash;
}

// "C:\" and the names joined by backslashes: the notation of the paths
// that the walk and the pass name directories by.
template <typename Iterator, typename NameOf>
void dos_path_of(Iterator begin, Iterator end, NameOf name_of, std::string& out) {
  out.assign("C:\\");
  for (Iterator at = begin; at != end; ++at) {
    if (at != begin) out += '\\';
    out.append(name_of(*at));
  }
}

std::size_t bytes_of(const Listing& listing) {
  return listing.names.capacity() + listing.entries.capacity() * sizeof(ListedEntry);
}

// Interrupting signals noted by the handler, taken by the next service.
volatile sig_atomic_t g_pending_signal = 0;
bool g_signal_taken = false;

void note_signal(int signal_number) {
  if (g_pending_signal == 0) g_pending_signal = signal_number;
}

void check_interrupt() {
  if (g_pending_signal != 0 && !g_signal_taken) {
    g_signal_taken = true;
    throw Interrupted{g_pending_signal};
  }
}

// Writes all of `bytes`; the errno of a failure, 0 on success.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        check_interrupt();
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// A directory a name of which could not be used: gone, no permission, or
// not a directory (any more).
bool means_unreadable(int error) {
  return error == ENOENT || error == EACCES || error == EPERM || error == ENOTDIR || error == ELOOP;
}

// Memory held back from the start, given up when an allocation fails, so
// that the failure can still be thrown, caught and reported.
// Any thread may run short, and only one may give it up.
std::atomic<void*> g_reserve{nullptr};
constexpr std::size_t kReserve = std::size_t{512} * 1024;

void release_reserve() { std::free(g_reserve.exchange(nullptr)); }

[[noreturn]] void throw_no_memory() {
  release_reserve();
  throw std::bad_alloc();
}

void on_no_memory() {
  std::set_new_handler(nullptr);
  throw_no_memory();
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The exact name of the entry of `dir_fd` that the typed `name` means:
// `name` itself when it exists, else the first entry in byte order that
// equals it but for ASCII case. Empty when there is none.
std::string find_entry(int dir_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  if (errno == ENOMEM) throw_no_memory();
  UniqueFd fd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOMEM) throw_no_memory();
    return {};
  }
  DirHandle dir(::fdopendir(fd.get()));
  if (!dir) {
    if (errno == ENOMEM) throw_no_memory();
    return {};
  }
  fd.release();
  std::string best;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view candidate = entry->d_name;
    if (!equal_ignoring_case(candidate, name)) continue;
    if (best.empty() || candidate < best) best = candidate;
  }
  return best;
}

// Opens the directory `name` below `dir_fd`, the name taken exactly and a
// link never followed. A descriptor that can be read, or where reading is
// not allowed, one that can only be passed through; -1 with errno set
// when it cannot be entered at all.
int open_level(int dir_fd, const char* name) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  const int path_fd = ::openat(dir_fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (path_fd < 0) return -1;
  // Passing through needs search permission, as a real change of directory does.
  struct stat st {};
  if (::fstatat(path_fd, ".", &st, 0) != 0) {
    const int error = errno;
    ::close(path_fd);
    errno = error;
    return -1;
  }
  return path_fd;
}

class FdReportSink final : public ReportSink {
 public:
  /// `fd` is owned unless it is standard output.
  explicit FdReportSink(UniqueFd fd) : owned_(std::move(fd)), fd_(owned_.get()) {
    buffer_.reserve(kReportBuffer);
  }
  FdReportSink() : fd_(STDOUT_FILENO) { buffer_.reserve(kReportBuffer); }

  bool write(std::string_view bytes) override {
    buffer_.append(bytes);
    if (buffer_.size() >= kReportBuffer) flush();
    return ok_;
  }
  bool flush() override {
    check_interrupt();
    if (ok_) {
      const int error = write_all(fd_, buffer_);
      buffer_.clear();
      // A report on standard output whose reader went away ends the run
      // quietly; a file that cannot be written is a failure to report.
      if (error == EPIPE && fd_ == STDOUT_FILENO) throw StreamClosed{};
      if (error != 0) ok_ = false;
    }
    buffer_.clear();
    return ok_;
  }
  bool close() override {
    flush();
    if (owned_) {
      if (::close(owned_.release()) != 0 && errno != EINTR) ok_ = false;
    }
    return ok_;
  }

 private:
  UniqueFd owned_;
  int fd_;
  bool ok_ = true;
  std::string buffer_;
};

// The terminal state that the key read must put back, also from a signal.
struct termios g_saved_terminal;
volatile sig_atomic_t g_terminal_raw = 0;
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

void set_raw_mode() {
  struct termios raw = g_saved_terminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void on_stop(int);

void catch_stop() {
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl-Z at the prompt: the terminal as it was, then stop as usual.
void on_stop(int) {
  const int saved_errno = errno;
  if (g_terminal_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);  // delivered once this handler returns
  errno = saved_errno;
}

// After a stop and continue, the read goes on in raw mode, ready for the
// next stop.
void on_continue(int) {
  const int saved_errno = errno;
  if (g_terminal_raw) {
    set_raw_mode();
    catch_stop();
  }
  errno = saved_errno;
}

// Interrupts while the terminal is raw: put it back first.
void on_interrupt(int signal_number) {
  const int saved_errno = errno;
  if (g_terminal_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  note_signal(signal_number);
  errno = saved_errno;
}

std::time_t seconds_now() { return std::time(nullptr); }

}  // namespace

struct PosixPlatform::Resolved {
  UniqueFd dir_fd;   // the directory holding the final component
  std::string name;  // the final component, exact when it exists
};

PosixPlatform::PosixPlatform() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  console_terminal_ = ::isatty(STDERR_FILENO) == 1;
  stdout_terminal_ = ::isatty(STDOUT_FILENO) == 1;
  dirent_buffer_.resize(kDirentBuffer);
  // The cores this process may run on, not all the machine's.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const long cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed)
                                                                           : ::sysconf(_SC_NPROCESSORS_ONLN);
  threads_ = static_cast<unsigned>(std::clamp(cores, 1L, static_cast<long>(kMostThreads)));
  if (const char* wanted = std::getenv("TALLEX_THREADS")) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(wanted, &end, 10);
    if (end != wanted && *end == '\0' && value >= 1 && value <= 256) threads_ = static_cast<unsigned>(value);
  }
  // Each worker holds a descriptor while it reads; the main thread keeps
  // the ones it needs (its levels, the report, a lookup) under any limit.
  constexpr rlim_t kKeptForTheMainThread = 24;
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY) {
    const rlim_t spare =
        descriptors.rlim_cur > kKeptForTheMainThread ? descriptors.rlim_cur - kKeptForTheMainThread : 1;
    threads_ = static_cast<unsigned>(std::min<rlim_t>(threads_, std::max<rlim_t>(spare, 1)));
  }

  chain_.push_back({"", UniqueFd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), false});
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) {
    if (errno == ENOMEM) throw_no_memory();
    working_dir_ = WorkingDir::kRemoved;
    return;
  }
  std::string_view rest = cwd.get();
  // A directory outside the process's root shows as "(unreachable)/...".
  if (rest.empty() || rest.front() != '/') {
    working_dir_ = WorkingDir::kRemoved;
    return;
  }
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (!part.empty()) {
      if (part.find('\\') != std::string_view::npos) working_dir_ = WorkingDir::kUnnamable;
      chain_.push_back({std::string(part), UniqueFd(), false});
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (chain_.size() > 1) chain_.back().fd.reset(open_level(AT_FDCWD, "."));
}

PosixPlatform::~PosixPlatform() {
  // Workers may still be reading ahead: let them finish first.
  finish_slices();
  pool_.reset();
}

void PosixPlatform::take_signals() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocked read or write returns, and the run notices.
  for (const int signal_number : kInterruptSignals) ::sigaction(signal_number, &action, nullptr);
}

void PosixPlatform::end_by_signal(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal_number);
  ::_exit(128 + signal_number);
}

bool PosixPlatform::keep_memory_in_reserve() {
  void* const reserve = std::malloc(kReserve);
  g_reserve = reserve;
  std::set_new_handler(on_no_memory);
  return reserve != nullptr;
}

void PosixPlatform::write_out_of_memory() {
  static constexpr char kMessage[] = "\nOut of memory !!\n\a";
  write_all(STDERR_FILENO, std::string_view(kMessage, sizeof kMessage - 1));
}

int PosixPlatform::level_fd(std::size_t index) {
  if (chain_[index].fd) return chain_[index].fd.get();
  // Going up from an open child: its parent, if it is still the directory
  // of that name (nothing was moved meanwhile).
  if (index + 1 < chain_.size() && chain_[index + 1].fd) {
    UniqueFd parent(::openat(chain_[index + 1].fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat child {};
    struct stat named {};
    if (parent && ::fstat(chain_[index + 1].fd.get(), &child) == 0 &&
        ::fstatat(parent.get(), chain_[index + 1].name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        child.st_dev == named.st_dev && child.st_ino == named.st_ino) {
      chain_[index].fd = std::move(parent);
      chain_[index].listed = false;
      return chain_[index].fd.get();
    }
  }
  std::size_t open = index;
  while (open > 0 && !chain_[open].fd) --open;
  const std::size_t stride = checkpoint_stride(index + 1);
  for (std::size_t level = open + 1; level <= index; ++level) {
    chain_[level].fd.reset(open_level(chain_[level - 1].fd.get(), chain_[level].name.c_str()));
    chain_[level].listed = false;
    if (!chain_[level].fd) return -1;
    // On the way down, only what will be kept stays open.
    const std::size_t above = level - 1;
    if (above > open && above % stride != 0 && above + kDeepLevels <= index) chain_[above].fd.reset();
  }
  return chain_[index].fd.get();
}

std::size_t PosixPlatform::checkpoint_stride(std::size_t size) {
  // Checkpoints spaced wider as the tree goes deeper, so that their number
  // stays bounded and reopening a level never starts far above it.
  std::size_t stride = 16;
  while (size / stride > kCheckpoints) stride *= 2;
  return stride;
}

void PosixPlatform::trim_open_levels() {
  const std::size_t size = chain_.size();
  if (size <= kDeepLevels + 1) return;
  const std::size_t stride = checkpoint_stride(size);
  for (std::size_t level = 1; level + kDeepLevels < size; ++level) {
    if (level % stride != 0 && chain_[level].fd) chain_[level].fd.reset();
  }
}

DirStatus PosixPlatform::dir_failure(int error) {
  if (error == ENOMEM) throw_no_memory();
  last_errno_ = error;
  return means_unreadable(error) ? DirStatus::kUnreadable : DirStatus::kFailed;
}

DirStatus PosixPlatform::change_dir(std::string_view path) {
  // Workers may still examine the current directory through its descriptor.
  finish_slices();
  check_interrupt();
  // Views, not copies: a deep tree enters paths of thousands of names. The
  // scratch lists keep their memory from one change to the next.
  DosPath& parsed = change_path_;
  if (!parse_dos_path(path, parsed) || (parsed.drive != 0 && parsed.drive != kDriveC))
    return DirStatus::kUnreadable;
  std::vector<std::string_view>& names = change_names_;
  names.clear();
  if (!parsed.absolute) {
    for (std::size_t level = 1; level < chain_.size(); ++level) names.emplace_back(chain_[level].name);
  }
  apply_components(names, parsed.components);

  std::size_t common = 0;
  while (common < names.size() && common + 1 < chain_.size() && names[common] == chain_[common + 1].name) {
    ++common;
  }
  if (common + 1 == chain_.size() && common == names.size()) return DirStatus::kOk;
  std::vector<Level> added;
  if (!prefetched_.empty() && common < names.size()) {
    // A worker has read this directory already: entered without opening
    // it. Should it be needed after all, it is opened then, and a failure
    // shows in the search.
    std::string& key = change_key_;
    dos_path_of(
        names.begin(), names.end(), [](std::string_view name) { return name; }, key);
    if (prefetched_.count(key) != 0) {
      for (std::size_t i = common; i < names.size(); ++i)
        added.push_back({std::string(names[i]), UniqueFd(), false});
      chain_.resize(common + 1);
      for (Level& level : added) chain_.push_back(std::move(level));
      trim_open_levels();
      return DirStatus::kOk;
    }
  }
  int fd = level_fd(common);
  if (fd < 0) return dir_failure(errno);

  for (std::size_t i = common; i < names.size(); ++i) {
    if (names[i].find('/') != std::string_view::npos) return dir_failure(ENOENT);
    std::string name(names[i]);
    UniqueFd next(open_level(fd, name.c_str()));
    if (!next) return dir_failure(errno);
    fd = next.get();
    added.push_back({std::move(name), std::move(next), false});
  }
  chain_.resize(common + 1);
  for (Level& level : added) chain_.push_back(std::move(level));
  trim_open_levels();
  return DirStatus::kOk;
}

std::string PosixPlatform::current_dir() {
  std::string text;
  current_dir_into(text);
  return text;
}

void PosixPlatform::current_dir_into(std::string& text) const {
  dos_path_of(
      chain_.begin() + 1, chain_.end(), [](const Level& level) -> const std::string& { return level.name; },
      text);
}

std::string PosixPlatform::last_error() { return std::strerror(last_errno_); }

SearchStatus PosixPlatform::search_failure(int error) {
  if (error == ENOMEM) throw_no_memory();
  // A directory that could only be passed through, never read.
  if (error == EBADF) error = EACCES;
  last_errno_ = error;
  searching_ = false;
  finish_slices();
  keep_stamp_ = 0;
  walk_listing_ = false;
  return means_unreadable(error) ? SearchStatus::kUnreadable : SearchStatus::kFailed;
}

void PosixPlatform::run_prefetch(Prefetch& job, int root) {
  int error = 0;
  try {
    // Left uninitialised on purpose: only what getdents wrote is read. (A
    // thread_local buffer would register a destructor, and glibc aborts
    // when that registration finds no memory.)
    const std::unique_ptr<char[]> buffer(new char[kDirentBuffer]);
    // Never through a link, as the walk that found the path.
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int fd = static_cast<int>(::syscall(SYS_openat2, root, job.native.c_str(), &how, sizeof how));
    if (fd < 0) {
      // Gone or locked: the search says so. Anything else (no openat2, a
      // link on the way) leaves the directory to the main thread.
      error = means_unreadable(errno) && errno != ELOOP ? errno : kNotPrefetched;
      job.no_openat2 = errno == ENOSYS;
    } else {
      // A listing kept from the walk serves while the directory is as it was.
      if (job.kept_stamp == 0 || !still_stamped(fd, job.kept_stamp)) {
        error = read_listing(fd, std::span<char>(buffer.get(), kDirentBuffer), job.listing);
        if (job.seen) job.listing.dev = job.seen->dev;
      }
      // Of a wide directory, what is left is examined in slices by the
      // main thread's search.
      std::size_t examined = 0;
      for (ListedEntry& entry : job.listing.entries) {
        if (error != 0 || examined == 2 * kSlice) break;
        if (!needs_examining(job.listing, entry, job.request)) continue;
        error = examine_entry(fd, job.listing, entry);
        ++examined;
      }
      ::close(fd);
    }
  } catch (const std::bad_alloc&) {
    error = ENOMEM;  // told on the main thread, like any failure
  }
  std::lock_guard lock(job.mutex);
  job.error = error;
  job.done = true;
  job.ready.notify_all();
}

void PosixPlatform::expect_searches(std::span<const std::string_view> paths, const SearchRequest& request) {
  finish_slices();
  keep_finished_listing();
  if (threads_ <= 1 || !prefetch_works_) return;
  WorkerPool* pool = workers();
  if (pool == nullptr) return;
  // The jobs keep patterns of their own: a run that ends early must not
  // leave a worker reading the caller's.
  if (!prefetch_patterns_ || prefetch_patterns_asked_with_ != request.patterns.data() ||
      prefetch_patterns_->size() != request.patterns.size()) {
    prefetch_patterns_ =
        std::make_shared<const std::vector<std::string>>(request.patterns.begin(), request.patterns.end());
    prefetch_patterns_asked_with_ = request.patterns.data();
  }
  const std::shared_ptr<const std::vector<std::string>> patterns = prefetch_patterns_;
  std::vector<std::function<void()>> tasks;
  tasks.reserve(paths.size());
  const int root = chain_[0].fd.get();
  for (const std::string_view path : paths) {
    // Only whole paths on drive C: that name a directory below the root.
    if (path.size() < 3 || path.substr(0, 3) != "C:\\") continue;
    const std::string_view below = path.substr(3);
    std::string native = below.empty() ? std::string(".") : std::string(below);
    if (native.size() >= PATH_MAX || native.find('/') != std::string::npos) continue;
    for (char& c : native) {
      if (c == '\\') c = '/';
    }
    auto job = std::make_shared<Prefetch>();
    job->patterns = patterns;
    job->asked_with = request.patterns.data();
    job->request =
        SearchRequest{*patterns, request.mask, request.details_of_directories_only, request.searched_again};
    job->native = std::move(native);
    std::string key(path);
    if (request.searched_again) {
      job->seen = take_seen(hash_path(key));
    } else if (!kept_.empty()) {
      if (std::optional<Kept> kept = take_kept(hash_path(key))) {
        job->listing = std::move(kept->listing);
        job->kept_stamp = kept->stamp;
      }
    }
    if (!prefetched_.emplace(std::move(key), job).second) continue;
    tasks.emplace_back([job, root] {
      if (job->claim()) run_prefetch(*job, root);
    });
  }
  pool->submit_all(std::move(tasks));
}

WorkerPool* PosixPlatform::workers() {
  if (!pool_ && threads_ > 1) {
    pool_ = std::make_unique<WorkerPool>(threads_);
    // No thread to be had: the work stays on this one.
    if (pool_->size() == 0) {
      pool_.reset();
      threads_ = 1;
    }
  }
  return pool_.get();
}

std::optional<SearchStatus> PosixPlatform::take_prefetched(const std::string& path,
                                                           const SearchRequest& request) {
  const auto found = prefetched_.find(path);
  if (found == prefetched_.end()) return std::nullopt;
  const std::shared_ptr<Prefetch> job = found->second;
  prefetched_.erase(found);
  // Not started yet: quicker done here than waited for.
  if (job->claim()) run_prefetch(*job, chain_[0].fd.get());
  {
    std::unique_lock lock(job->mutex);
    job->ready.wait(lock, [&job] { return job->done; });
  }
  if (job->error == kNotPrefetched || job->request.mask != request.mask ||
      job->request.details_of_directories_only != request.details_of_directories_only ||
      job->asked_with != request.patterns.data()) {
    if (job->no_openat2) prefetch_works_ = false;
    return std::nullopt;
  }
  if (job->error != 0) return search_failure(job->error);
  std::swap(listing_, job->listing);
  if (job->request.searched_again) {
    set_keep_path(path);
    keep_stamp_ = job->seen ? job->seen->stamp : 0;
    walk_listing_ = true;
  }
  return SearchStatus::kFound;
}

void PosixPlatform::keep_finished_listing() {
  const std::uint64_t stamp = keep_stamp_;
  keep_stamp_ = 0;
  const bool walked = walk_listing_;
  walk_listing_ = false;
  // Only a search that ran to its end leaves a whole listing.
  if (!walked || searching_) return;
  const std::size_t bytes = bytes_of(listing_);
  if (kept_bytes_ + bytes > kKeptBudget) return;
  // The stamps of its sub-directories, for when the walk reads them: they
  // count even when this directory changed too lately to be kept itself.
  for (ListedEntry& entry : listing_.entries) {
    if (entry.state != kExamined) continue;
    entry.state = kUnexamined;  // examined again when the pass needs it
    if (entry.dir_stamp == 0 || !listing_.dev) continue;
    // On the same device: any other was left out.
    dir_stamps_.insert_or_assign(hash_path(listing_.name(entry), keep_children_),
                                 SeenDir{*listing_.dev, entry.dir_stamp});
  }
  if (stamp == 0) return;
  kept_bytes_ += bytes;
  kept_.push_back(Kept{keep_path_, stamp, std::move(listing_)});
  listing_ = Listing{};
}

void PosixPlatform::set_keep_path(std::string_view path) {
  keep_path_ = hash_path(path);
  // Only the root's path ends in a backslash.
  keep_children_ = !path.empty() && path.back() == '\\' ? keep_path_ : hash_path("\\", keep_path_);
}

std::optional<SeenDir> PosixPlatform::take_seen(std::uint64_t path) {
  const auto found = dir_stamps_.find(path);
  if (found == dir_stamps_.end()) return std::nullopt;
  const SeenDir seen = found->second;
  dir_stamps_.erase(found);
  return seen;
}

std::optional<PosixPlatform::Kept> PosixPlatform::take_kept(std::uint64_t path) {
  // The pass searches in the order the walk did, so what it asks for is
  // at the front, or a little further when a directory went away since
  // (what comes before it will never be asked for). A directory that was
  // not kept is not found, and nothing is dropped.
  constexpr std::size_t kLookAhead = 8;
  std::size_t at = 0;
  while (at < kept_.size() && at < kLookAhead && kept_[at].path != path) ++at;
  if (at == kept_.size() || at == kLookAhead) return std::nullopt;
  for (std::size_t i = 0; i < at; ++i) {
    kept_bytes_ -= bytes_of(kept_.front().listing);
    kept_.pop_front();
  }
  std::optional<Kept> kept(std::move(kept_.front()));
  kept_.pop_front();
  kept_bytes_ -= bytes_of(kept->listing);
  return kept;
}

// Slices of a wide directory that workers examine while the search gives
// what is done already, in order.
struct PosixPlatform::Slices {
  std::vector<std::size_t> wanted;  // indexes of the entries to examine
  std::vector<int> errors;          // each slice's, once done
  std::vector<char> done;           // under `mutex`
  std::mutex mutex;
  std::condition_variable finished;
  // The main thread's: slices taken, and the entries below this index are
  // examined (or need no examining).
  std::size_t taken = 0;
  std::size_t ready_below = 0;

  void examine(std::size_t slice, int fd, Listing& listing) {
    const std::size_t end = std::min(wanted.size(), (slice + 1) * kSlice);
    int error = 0;
    for (std::size_t i = slice * kSlice; i < end && error == 0; ++i) {
      error = examine_entry(fd, listing, listing.entries[wanted[i]]);
    }
    std::lock_guard lock(mutex);
    errors[slice] = error;
    done[slice] = 1;
    finished.notify_all();
  }
};

SearchStatus PosixPlatform::examine_in_slices(int fd) {
  // A wide directory: slices of it examined by the workers, the main thread
  // taking the first, and the search goes on as soon as that is done.
  // Known before the slices start, which would all want it at once.
  if (const int error = learn_device(fd, listing_); error != 0) return search_failure(error);
  std::vector<std::size_t> wanted;
  for (std::size_t i = 0; i < listing_.entries.size(); ++i) {
    if (needs_examining(listing_, listing_.entries[i], request_)) wanted.push_back(i);
  }
  const std::size_t count = (wanted.size() + kSlice - 1) / kSlice;
  WorkerPool* pool = count < 2 ? nullptr : workers();
  if (pool == nullptr) return SearchStatus::kFound;
  auto slices = std::make_shared<Slices>();
  slices->wanted = std::move(wanted);
  slices->errors.assign(count, 0);
  slices->done.assign(count, 0);
  slices->ready_below = slices->wanted.front();
  slices_ = slices;
  Listing* const listing = &listing_;
  std::size_t handed_out = 1;
  try {
    std::vector<std::function<void()>> tasks;
    tasks.reserve(count - 1);
    for (std::size_t slice = 1; slice < count; ++slice)
      tasks.emplace_back([slices, slice, fd, listing] { slices->examine(slice, fd, *listing); });
    pool->submit_all(std::move(tasks));
    handed_out = count;
  } catch (const std::bad_alloc&) {
    // No memory to hand them out: they are done here.
  }
  slices->examine(0, fd, listing_);
  for (std::size_t slice = handed_out; slice < count; ++slice) slices->examine(slice, fd, listing_);
  return SearchStatus::kFound;
}

int PosixPlatform::await_slices(std::size_t index) {
  Slices& slices = *slices_;
  while (slices.taken < slices.done.size() && index >= slices.ready_below) {
    {
      std::unique_lock lock(slices.mutex);
      slices.finished.wait(lock, [&slices] { return slices.done[slices.taken] != 0; });
    }
    if (const int error = slices.errors[slices.taken]; error != 0) return error;
    ++slices.taken;
    slices.ready_below = slices.taken < slices.done.size() ? slices.wanted[slices.taken * kSlice] : SIZE_MAX;
  }
  return 0;
}

void PosixPlatform::finish_slices() {
  if (!slices_) return;
  Slices& slices = *slices_;
  {
    std::unique_lock lock(slices.mutex);
    slices.finished.wait(lock, [&slices] {
      return std::all_of(slices.done.begin(), slices.done.end(), [](char done) { return done != 0; });
    });
  }
  slices_.reset();
}

SearchStatus PosixPlatform::search_first(const SearchRequest& request, SearchEntry& entry) {
  finish_slices();
  check_interrupt();
  keep_finished_listing();
  searching_ = false;
  search_fd_ = -1;
  const std::size_t current = chain_.size() - 1;
  request_ = request;
  const bool look_up = !prefetched_.empty() || !kept_.empty() || request.searched_again;
  std::string& here = search_path_;
  here.clear();
  if (look_up) current_dir_into(here);
  std::optional<SearchStatus> taken;
  if (!prefetched_.empty()) taken = take_prefetched(here, request);
  if (taken && *taken != SearchStatus::kFound) return *taken;
  if (!taken && request.patterns.size() == 1 && request.patterns.front() == ".") {
    // "." matches only itself, which every directory holds: looked at
    // without reading a directory that may be wide.
    const int fd = level_fd(current);
    if (fd < 0) return search_failure(errno);
    listing_.clear();
    listing_.names.assign(".", 2);
    ListedEntry dot;
    dot.name_size = 1;
    dot.type = DT_DIR;
    listing_.entries.push_back(dot);
    search_fd_ = fd;
    taken = SearchStatus::kFound;
  }
  if (!taken) {
    const int fd = level_fd(current);
    if (fd < 0) return search_failure(errno);
    std::optional<Kept> kept;
    if (!request.searched_again && !kept_.empty()) kept = take_kept(hash_path(here));
    if (kept && still_stamped(fd, kept->stamp)) {
      listing_ = std::move(kept->listing);
    } else {
      // The start of the walk is looked at; any other directory was seen
      // by its parent's search.
      std::optional<SeenDir> seen;
      if (request.searched_again) {
        set_keep_path(here);
        seen = walk_started_ ? take_seen(keep_path_) : look_at_directory(fd, true);
        keep_stamp_ = seen ? seen->stamp : 0;
        walk_started_ = true;
        walk_listing_ = true;
      }
      if (chain_[current].listed && ::lseek(fd, 0, SEEK_SET) != 0) return search_failure(errno);
      chain_[current].listed = true;
      if (const int error = read_listing(fd, dirent_buffer_, listing_); error != 0)
        return search_failure(error);
      if (seen) listing_.dev = seen->dev;
    }
    search_fd_ = fd;
  }
  if (threads_ > 1 && listing_.entries.size() >= 2 * kSlice) {
    if (search_fd_ < 0) search_fd_ = level_fd(current);
    if (search_fd_ < 0) return search_failure(errno);
    if (const SearchStatus sliced = examine_in_slices(search_fd_); sliced != SearchStatus::kFound)
      return sliced;
  }
  searching_ = true;
  pattern_ = 0;
  next_ = 0;
  return search_next(entry);
}

SearchStatus PosixPlatform::search_next(SearchEntry& entry) {
  check_interrupt();
  if (!searching_) return SearchStatus::kEnd;
  while (pattern_ < request_.patterns.size()) {
    const std::string& pattern = request_.patterns[pattern_];
    if (next_ >= listing_.entries.size()) {
      ++pattern_;
      next_ = 0;
      continue;
    }
    if (slices_) {
      if (const int error = await_slices(next_); error != 0) return search_failure(error);
    }
    ListedEntry& item = listing_.entries[next_++];
    if (item.state == kGone) continue;
    const std::string_view name = listing_.name(item);
    if (!match_pattern(pattern, name)) continue;
    if (item.state == kUnexamined) {
      const Unexamined verdict = judge_unexamined(listing_, item, request_);
      if (verdict == Unexamined::kLeaveOut) continue;
      if (verdict == Unexamined::kKindAlone) {
        entry.name.assign(name);
        entry.attributes = attributes_of_type(item.type, name);
        entry.write_date = 0;
        entry.write_time = 0;
        entry.size = 0;
        return SearchStatus::kFound;
      }
    }
    if (item.state == kUnexamined) {
      if (search_fd_ < 0) search_fd_ = level_fd(chain_.size() - 1);
      if (search_fd_ < 0) return search_failure(errno);
      if (const int error = examine_entry(search_fd_, listing_, item); error != 0)
        return search_failure(error);
      if (item.state == kGone) continue;
    }
    if (!passes_mask(item.attributes, request_.mask)) continue;
    entry.name.assign(name);
    entry.attributes = item.attributes;
    entry.write_date = item.write_date;
    entry.write_time = item.write_time;
    entry.size = item.size;
    return SearchStatus::kFound;
  }
  searching_ = false;
  finish_slices();
  return SearchStatus::kEnd;
}

std::optional<AllocationInfo> PosixPlatform::allocation_info() {
  const int current = level_fd(chain_.size() - 1);
  struct statvfs info {};
  if (current < 0 || ::fstatvfs(current, &info) != 0) return std::nullopt;
  const unsigned long unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  if (unit == 0 || unit > 0xFFFFFFFFul) return std::nullopt;
  if (unit % 512 == 0) return AllocationInfo{static_cast<std::uint32_t>(unit / 512), 512};
  return AllocationInfo{1, static_cast<std::uint32_t>(unit)};
}

bool PosixPlatform::resolve_parent(std::string_view path, Resolved& out) {
  const auto parsed = parse_dos_path(path);
  if (!parsed || (parsed->drive != 0 && parsed->drive != kDriveC)) return false;
  std::vector<std::string_view> components = parsed->components;
  std::string last;
  if (!components.empty() && components.back() != "." && components.back() != "..") {
    last = components.back();
    components.pop_back();
  }
  const int start = parsed->absolute ? level_fd(0) : level_fd(chain_.size() - 1);
  if (start < 0) return false;
  UniqueFd fd(::openat(start, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (const std::string_view component : components) {
    if (!fd) break;
    if (component.find('/') != std::string_view::npos) return false;
    // A typed path may pass through a linked directory, and its names
    // match whatever their case.
    const std::string name(component);
    const std::string exact = component == "." || component == ".." ? name : find_entry(fd.get(), name);
    if (exact.empty()) return false;
    fd.reset(::openat(fd.get(), exact.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!fd) {
    if (errno == ENOMEM) throw_no_memory();
    return false;
  }
  if (last.find('/') != std::string::npos) return false;
  out.name = last.empty() ? "." : find_entry(fd.get(), last);
  if (out.name.empty()) out.name = last;
  out.dir_fd = std::move(fd);
  return true;
}

std::optional<std::uint32_t> PosixPlatform::path_attributes(std::string_view path) {
  Resolved resolved;
  struct stat st {};
  if (!resolve_parent(path, resolved) ||
      ::fstatat(resolved.dir_fd.get(), resolved.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return attributes_of(st.st_mode, resolved.name == "." ? std::string_view() : resolved.name);
}

std::string PosixPlatform::current_date_text() {
  const std::time_t now = seconds_now();
  std::tm local {};
  ::localtime_r(&now, &local);
  char text[48];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday,
                local.tm_year % 100);
  return text;
}

std::string PosixPlatform::current_time_text() {
  const std::time_t now = seconds_now();
  std::tm local {};
  ::localtime_r(&now, &local);
  char text[48];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::int64_t PosixPlatform::clock_seconds() { return static_cast<std::int64_t>(seconds_now()); }

std::int64_t PosixPlatform::monotonic_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

int PosixPlatform::read_key() {
  check_interrupt();
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &g_saved_terminal) == 0;
  struct sigaction previous[std::size(kInterruptSignals)]{};
  struct sigaction previous_stop {};
  struct sigaction previous_continue {};
  if (terminal) {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i) {
      ::sigaction(kInterruptSignals[i], &action, &previous[i]);
    }
    ::sigaction(SIGTSTP, nullptr, &previous_stop);
    catch_stop();
    action.sa_handler = on_continue;
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGCONT, &action, &previous_continue);
    g_terminal_raw = 1;
    set_raw_mode();
  }
  unsigned char key = 0;
  ssize_t n = 0;
  for (;;) {
    n = ::read(STDIN_FILENO, &key, 1);
    if (n >= 0 || errno != EINTR || g_pending_signal != 0) break;
  }
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    g_terminal_raw = 0;
    for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i) {
      ::sigaction(kInterruptSignals[i], &previous[i], nullptr);
    }
    ::sigaction(SIGTSTP, &previous_stop, nullptr);
    ::sigaction(SIGCONT, &previous_continue, nullptr);
  }
  check_interrupt();
  // A signal whose handler was not ours ended the read: the program's
  // default reaction to it.
  if (n < 0 && errno == EINTR && g_pending_signal != 0) end_by_signal(g_pending_signal);
  return n == 1 ? key : 'N';
}

void PosixPlatform::write_console(std::string_view text) {
  check_interrupt();
  if (write_all(STDERR_FILENO, text) == EPIPE) throw StreamClosed{};
}

void PosixPlatform::write_stdout(std::string_view text) {
  check_interrupt();
  if (write_all(STDOUT_FILENO, text) == EPIPE) throw StreamClosed{};
}

bool PosixPlatform::report_exists(std::string_view name) {
  if (device_of(name) != Device::kNone) return false;
  Resolved resolved;
  struct stat st {};
  if (!resolve_parent(name, resolved) ||
      ::fstatat(resolved.dir_fd.get(), resolved.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  // Devices and FIFOs hold nothing to lose; a link is refused when opened.
  return !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISLNK(st.st_mode);
}

std::unique_ptr<ReportSink> PosixPlatform::open_report(std::string_view name) {
  const int device_flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  UniqueFd fd;
  switch (device_of(name)) {
    case Device::kConsole:
      return std::make_unique<FdReportSink>();
    case Device::kNull:
      fd.reset(::open("/dev/null", device_flags));
      break;
    case Device::kPrinter1:
      fd.reset(::open("/dev/lp0", device_flags));
      break;
    case Device::kPrinter2:
      fd.reset(::open("/dev/lp1", device_flags));
      break;
    case Device::kPrinter3:
      fd.reset(::open("/dev/lp2", device_flags));
      break;
    case Device::kNone: {
      Resolved resolved;
      if (!resolve_parent(name, resolved) || resolved.name == ".") return nullptr;
      // The last name is never followed when it is a link, and a FIFO that
      // nobody reads fails at once instead of waiting for ever.
      fd.reset(::openat(resolved.dir_fd.get(), resolved.name.c_str(),
                        device_flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666));
      if (!fd) break;
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0) return nullptr;
      if (S_ISREG(st.st_mode)) {
        // A report that another run is writing is left alone; only then is
        // the old one emptied.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd.get(), 0) != 0) return nullptr;
      }
      const int flags = ::fcntl(fd.get(), F_GETFL);
      if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
      break;
    }
  }
  if (!fd) {
    if (errno == ENOMEM) throw_no_memory();
    return nullptr;
  }
  return std::make_unique<FdReportSink>(std::move(fd));
}

}  // namespace tallex
