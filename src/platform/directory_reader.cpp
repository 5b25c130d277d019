#include "platform/directory_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>

#include "platform/pattern.h"

namespace tallex {

namespace {

bool is_dot_or_dotdot(std::string_view name) { return name == "." || name == ".."; }

// Names that begin with a dot are hidden, but for "." and "..".
std::uint32_t hidden_bit(std::string_view name) {
  return !name.empty() && name.front() == '.' && !is_dot_or_dotdot(name) ? kAttrHidden : 0;
}

}  // namespace

std::uint32_t attributes_of(mode_t mode, std::string_view name) {
  std::uint32_t attributes = 0;
  if (S_ISDIR(mode)) {
    attributes |= kAttrDirectory;
  } else if (S_ISREG(mode)) {
    attributes |= kAttrArchive;
  } else {
    attributes |= kAttrSystem;
  }
  if ((mode & S_IWUSR) == 0 && !S_ISLNK(mode)) attributes |= kAttrReadOnly;
  return attributes | hidden_bit(name);
}

namespace {

// Days since 1970-01-01 to year, month (1-12) and day (1-31), proleptic
// Gregorian calendar.
void civil_from_days(std::int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const unsigned day_of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  year = static_cast<int>(static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0));
}

void pack(int year, int month, int day, int hour, int minute, int second, std::uint16_t& date,
          std::uint16_t& time) {
  if (year < 1980 || year > 2107) return;
  date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

}  // namespace

namespace {

// Days since 1970 of the first and last UTC days whose local date can fall
// in 1980 to 2107 (an offset from UTC is less than two days).
constexpr std::int64_t kFirstDay = 3652 - 2;  // 1980-01-01
constexpr std::int64_t kLastDay = 50402 + 2;  // 2107-12-31
// Offsets are kept biased, so that a slot still zero means not known yet.
constexpr std::int32_t kBias = 1 << 20;
constexpr std::int32_t kUnsteady = INT32_MIN;

// The offset from UTC at the start of each UTC day, shared by all threads
// and filled as days come up: one look-up in the C library per day, not
// per file, and then no lock on the time zone.
std::atomic<std::int32_t> g_day_start_offset[kLastDay - kFirstDay + 2];

std::int32_t offset_at_start_of(std::int64_t day_number) {
  std::atomic<std::int32_t>& slot = g_day_start_offset[day_number - kFirstDay];
  std::int32_t biased = slot.load(std::memory_order_relaxed);
  if (biased == 0) {
    const auto start = static_cast<std::time_t>(day_number * 86400);
    std::tm local{};
    biased =
        ::localtime_r(&start, &local) != nullptr ? static_cast<std::int32_t>(local.tm_gmtoff) + kBias : 1;
    slot.store(biased, std::memory_order_relaxed);
  }
  return biased == 1 ? kUnsteady : biased - kBias;
}

// What each UTC day is, in one byte so that the table stays in the cache:
// 0 not known yet, 1 a day whose offset changes (or cannot be known), else
// 2 plus the index of its offset among the few a zone has.
constexpr std::uint8_t kDayUnknown = 0;
constexpr std::uint8_t kDayChanges = 1;
std::atomic<std::uint8_t> g_day_kind[kLastDay - kFirstDay + 1];
std::atomic<std::int32_t> g_offsets[254];
std::size_t g_offset_count = 0;  // under g_offsets_mutex
std::mutex g_offsets_mutex;

std::uint8_t kind_of_day(std::int64_t day_number) {
  std::atomic<std::uint8_t>& slot = g_day_kind[day_number - kFirstDay];
  std::uint8_t kind = slot.load(std::memory_order_acquire);
  if (kind != kDayUnknown) return kind;
  // A day whose offset is the same at its start and at the next day's is
  // taken to have one offset throughout.
  const std::int32_t offset = offset_at_start_of(day_number);
  kind = kDayChanges;
  if (offset != kUnsteady && offset == offset_at_start_of(day_number + 1)) {
    std::lock_guard lock(g_offsets_mutex);
    std::size_t index = 0;
    while (index < g_offset_count && g_offsets[index].load(std::memory_order_relaxed) != offset) ++index;
    if (index == g_offset_count && index < std::size(g_offsets)) {
      g_offsets[index].store(offset, std::memory_order_relaxed);
      ++g_offset_count;
    }
    if (index < g_offset_count) kind = static_cast<std::uint8_t>(index + 2);
  }
  // Published after its offset, which a reader of the kind then sees.
  slot.store(kind, std::memory_order_release);
  return kind;
}

}  // namespace

void pack_local_time(std::time_t when, std::uint16_t& date, std::uint16_t& time) {
  date = 0;
  time = 0;
  const std::int64_t seconds = static_cast<std::int64_t>(when);
  const std::int64_t day_number = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  if (day_number < kFirstDay || day_number > kLastDay) return;
  const std::uint8_t kind = kind_of_day(day_number);
  if (kind == kDayChanges) {
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) return;
    pack(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
         date, time);
    return;
  }
  // One offset all day: local time is plain arithmetic.
  const std::int64_t local = seconds + g_offsets[kind - 2].load(std::memory_order_relaxed);
  const std::int64_t days = (local >= 0 ? local : local - 86399) / 86400;
  const auto in_day = static_cast<int>(local - days * 86400);
  int year = 0;
  int month = 0;
  int day = 0;
  civil_from_days(days, year, month, day);
  pack(year, month, day, in_day / 3600, in_day / 60 % 60, in_day % 60, date, time);
}

void Listing::clear() {
  names.clear();
  entries.clear();
  dev.reset();
}

int read_listing(int fd, std::span<char> buffer, Listing& out) {
  out.clear();
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* item = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
      at += item->d_reclen;
      const std::size_t length = std::strlen(item->d_name);
      ListedEntry entry;
      entry.name_at = static_cast<std::uint32_t>(out.names.size());
      entry.name_size = static_cast<std::uint32_t>(length);
      entry.type = item->d_type;
      out.names.append(item->d_name, length + 1);  // with its NUL, ready for statx
      out.entries.push_back(entry);
    }
  }
}

namespace {

// How long ago a directory must have changed for its stamp to be trusted:
// longer than any file system's step of time stamps.
constexpr std::int64_t kSettledAfterMs = 2000;

std::int64_t milliseconds(std::int64_t seconds, std::int64_t nanoseconds) {
  return seconds * 1000 + nanoseconds / 1'000'000;
}

std::uint64_t mix(std::uint64_t digest, std::uint64_t value) {
  digest ^= value + 0x9E3779B97F4A7C15ull + (digest << 6) + (digest >> 2);
  digest ^= digest >> 31;
  digest *= 0xBF58476D1CE4E5B9ull;
  return digest ^ (digest >> 29);
}

// The stamp of a directory from its status, 0 when it changed too recently.
std::uint64_t stamp(std::uint64_t dev, std::uint64_t ino, std::int64_t mtime_s, std::int64_t mtime_ns,
                    std::int64_t ctime_s, std::int64_t ctime_ns, bool settled_only) {
  if (settled_only) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t latest = std::max(milliseconds(mtime_s, mtime_ns), milliseconds(ctime_s, ctime_ns));
    // A change time in the future tells nothing either.
    if (latest + kSettledAfterMs >= milliseconds(now.tv_sec, now.tv_nsec)) return 0;
  }
  std::uint64_t digest = 0;
  for (const std::int64_t value : {static_cast<std::int64_t>(dev), static_cast<std::int64_t>(ino), mtime_s,
                                   mtime_ns, ctime_s, ctime_ns}) {
    digest = mix(digest, static_cast<std::uint64_t>(value));
  }
  return digest != 0 ? digest : 1;
}

}  // namespace

std::optional<SeenDir> look_at_directory(int fd, bool settled_only) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return SeenDir{st.st_dev, stamp(st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                                  st.st_ctim.tv_sec, st.st_ctim.tv_nsec, settled_only)};
}

bool still_stamped(int fd, std::uint64_t stamp) {
  const std::optional<SeenDir> now = look_at_directory(fd, false);
  return now && now->stamp == stamp;
}

int learn_device(int fd, Listing& listing) {
  if (listing.dev) return 0;
  struct stat here {};
  if (::fstat(fd, &here) != 0) return errno;
  listing.dev = here.st_dev;
  return 0;
}

std::uint32_t attributes_of_type(unsigned char type, std::string_view name) {
  const std::uint32_t kind = type == DT_DIR ? kAttrDirectory : type == DT_REG ? kAttrArchive : kAttrSystem;
  return kind | hidden_bit(name);
}

Unexamined judge_unexamined(const Listing& listing, const ListedEntry& entry, const SearchRequest& request) {
  if (entry.type == DT_UNKNOWN) return Unexamined::kExamine;
  const std::string_view name = listing.name(entry);
  // What the directory read already tells: no need to examine what the
  // mask turns away, nor what needs no details (the walk passes over "."
  // and ".." and wants only the directories' dates).
  if (!passes_mask(attributes_of_type(entry.type, name), request.mask)) return Unexamined::kLeaveOut;
  if (request.details_of_directories_only && (entry.type != DT_DIR || is_dot_or_dotdot(name))) {
    return Unexamined::kKindAlone;
  }
  return Unexamined::kExamine;
}

bool needs_examining(const Listing& listing, const ListedEntry& entry, const SearchRequest& request) {
  if (entry.state != kUnexamined) return false;
  const std::string_view name = listing.name(entry);
  for (const std::string& pattern : request.patterns) {
    if (match_pattern(pattern, name))
      return judge_unexamined(listing, entry, request) == Unexamined::kExamine;
  }
  return false;
}

namespace {
std::atomic<unsigned> g_examine_delay{0};
}  // namespace

void set_examine_delay(unsigned microseconds) { g_examine_delay = microseconds; }

int examine_entry(int fd, Listing& listing, ListedEntry& entry) {
  if (const unsigned delay = g_examine_delay.load(std::memory_order_relaxed); delay != 0) ::usleep(delay);
  const std::string_view name = listing.name(entry);
  struct statx st {};
  if (::statx(fd, listing.c_name(entry), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO, &st) != 0) {
    // An entry that vanished since the read is left out.
    if (errno == ENOENT) {
      entry.state = kGone;
      return 0;
    }
    return errno;
  }
  entry.attributes = attributes_of(st.stx_mode, name);
  if (S_ISDIR(st.stx_mode) && !is_dot_or_dotdot(name)) {
    // Other disks (mount points, bind mounts too) and names no path can
    // hold stay out.
    bool other_disk = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                      (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    if (!other_disk) {
      if (const int error = learn_device(fd, listing); error != 0) return error;
      other_disk = makedev(st.stx_dev_major, st.stx_dev_minor) != *listing.dev;
    }
    if (other_disk || name.find('\\') != std::string_view::npos) {
      entry.state = kGone;
      return 0;
    }
    entry.dir_stamp = stamp(makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, st.stx_mtime.tv_sec,
                            st.stx_mtime.tv_nsec, st.stx_ctime.tv_sec, st.stx_ctime.tv_nsec, true);
  }
  entry.size = st.stx_size;
  pack_local_time(static_cast<std::time_t>(st.stx_mtime.tv_sec), entry.write_date, entry.write_time);
  entry.state = kExamined;
  return 0;
}

WorkerPool::WorkerPool(unsigned threads) {
  // Workers never take the signals that the main thread must notice.
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGPIPE, SIGXFSZ}) {
    sigaddset(&blocked, signal_number);
  }
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  // Small stacks: a worker needs little, and many would weigh on a memory limit.
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, std::size_t{256} * 1024);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    pthread_t thread;
    if (::pthread_create(&thread, &attributes, &WorkerPool::run, this) != 0) break;
    threads_.push_back(thread);
  }
  ::pthread_attr_destroy(&attributes);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void* WorkerPool::run(void* pool) {
  static_cast<WorkerPool*>(pool)->work();
  return nullptr;
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (const pthread_t thread : threads_) ::pthread_join(thread, nullptr);
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void WorkerPool::submit_all(std::vector<std::function<void()>> tasks) {
  if (tasks.empty()) return;
  {
    std::lock_guard lock(mutex_);
    for (auto& task : tasks) tasks_.push_back(std::move(task));
  }
  ready_.notify_all();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Tasks report their own failures; none may end a worker.
    try {
      task();
    } catch (...) {
    }
  }
}

}  // namespace tallex
