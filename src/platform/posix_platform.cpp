#include "platform/posix_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ctime>

#include "platform/dos_path.h"
#include "platform/pattern.h"
#include "text/ascii.h"

namespace tallex {

namespace {

// Levels deeper than this many below the current one give their descriptor
// back; they are reopened from an open ancestor when needed again.
constexpr std::size_t kOpenLevels = 32;
constexpr std::size_t kReportBuffer = std::size_t{256} * 1024;

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool is_dot_or_dotdot(std::string_view name) { return name == "." || name == ".."; }

// The exact name of the entry of `dir_fd` that `name` means: `name` itself
// when it exists, else the first entry in byte order that equals it but for
// ASCII case. Empty when there is none.
std::string find_entry(int dir_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    close_fd(fd);
    return {};
  }
  std::string best;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    if (!equal_ignoring_case(candidate, name)) continue;
    if (best.empty() || candidate < best) best = candidate;
  }
  ::closedir(dir);
  return best;
}

// Opens the directory `name` below `dir_fd` (the exact name, else one that
// differs only in case) as an O_PATH descriptor; -1 when there is none.
// Links are followed only when asked: the walk never follows one, a path
// the user typed may.
int open_dir_at(int dir_fd, const std::string& name, bool follow, std::string* found) {
  if (name.find('/') != std::string::npos) return -1;
  const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  int fd = ::openat(dir_fd, name.c_str(), flags);
  std::string exact = name;
  if (fd < 0 && errno == ENOENT) {
    exact = find_entry(dir_fd, name);
    if (!exact.empty() && exact != name) fd = ::openat(dir_fd, exact.c_str(), flags);
  }
  if (fd >= 0 && found != nullptr) *found = exact;
  return fd;
}

std::uint32_t attributes_of(const struct stat& st, std::string_view name) {
  std::uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attributes |= kAttrArchive;
  } else {
    attributes |= kAttrSystem;
  }
  if ((st.st_mode & S_IWUSR) == 0 && !S_ISLNK(st.st_mode)) attributes |= kAttrReadOnly;
  if (!name.empty() && name.front() == '.' && !is_dot_or_dotdot(name)) attributes |= kAttrHidden;
  return attributes;
}

// Packs a modification time into FDATE and FTIME; both stay 0 outside the
// years the packed date can hold.
void pack_time(std::time_t when, std::uint16_t& date, std::uint16_t& time) {
  date = 0;
  time = 0;
  std::tm local {};
  if (::localtime_r(&when, &local) == nullptr) return;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return;
  date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

class FdReportSink final : public ReportSink {
 public:
  FdReportSink(int fd, bool owned) : fd_(fd), owned_(owned) { buffer_.reserve(kReportBuffer); }
  ~FdReportSink() override {
    if (owned_) close_fd(fd_);
  }
  FdReportSink(const FdReportSink&) = delete;
  FdReportSink& operator=(const FdReportSink&) = delete;

  bool write(std::string_view bytes) override {
    buffer_.append(bytes);
    if (buffer_.size() >= kReportBuffer) flush();
    return ok_;
  }
  bool flush() override {
    if (ok_ && !write_all(fd_, buffer_)) ok_ = false;
    buffer_.clear();
    return ok_;
  }
  bool close() override {
    flush();
    if (owned_) {
      if (::close(fd_) != 0 && errno != EINTR) ok_ = false;
      owned_ = false;
    }
    return ok_;
  }

 private:
  int fd_;
  bool owned_;
  bool ok_ = true;
  std::string buffer_;
};

// The terminal state that the key read must put back, also from a signal.
struct termios g_saved_terminal;
volatile sig_atomic_t g_terminal_changed = 0;
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP};

void restore_terminal_and_reraise(int signal_number) {
  if (g_terminal_changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void set_raw_mode() {
  struct termios raw = g_saved_terminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// After a stop and continue, the read goes on in raw mode.
void on_continue(int) {
  if (g_terminal_changed) set_raw_mode();
}

}  // namespace

struct PosixPlatform::Resolved {
  int dir_fd = -1;     // the directory holding the final component (owned)
  std::string name;    // the final component, exact when it exists
  Resolved() = default;
  Resolved(const Resolved&) = delete;
  Resolved& operator=(const Resolved&) = delete;
  ~Resolved() { close_fd(dir_fd); }
};

PosixPlatform::PosixPlatform() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);

  chain_.push_back({"", ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)});
  if (char* cwd = ::getcwd(nullptr, 0)) {
    std::string_view rest = cwd;
    while (!rest.empty()) {
      const std::size_t slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      if (!part.empty()) chain_.push_back({std::string(part), -1});
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    std::free(cwd);
  }
  if (chain_.size() > 1) {
    chain_.back().fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
}

PosixPlatform::~PosixPlatform() {
  end_search();
  close_levels_from(0);
}

int PosixPlatform::level_fd(std::size_t index) {
  if (chain_[index].fd >= 0) return chain_[index].fd;
  std::size_t open = index;
  while (open > 0 && chain_[open].fd < 0) --open;
  for (std::size_t level = open + 1; level <= index; ++level) {
    chain_[level].fd = open_dir_at(chain_[level - 1].fd, chain_[level].name, false, nullptr);
    if (chain_[level].fd < 0) return -1;
  }
  return chain_[index].fd;
}

void PosixPlatform::close_levels_from(std::size_t index) {
  for (std::size_t level = index; level < chain_.size(); ++level) {
    close_fd(chain_[level].fd);
    chain_[level].fd = -1;
  }
}

void PosixPlatform::limit_open_levels() {
  if (chain_.size() <= kOpenLevels + 1) return;
  for (std::size_t level = 1; level + kOpenLevels < chain_.size(); ++level) {
    close_fd(chain_[level].fd);
    chain_[level].fd = -1;
  }
}

bool PosixPlatform::change_dir(std::string_view path) {
  const auto parsed = parse_dos_path(path);
  if (!parsed || (parsed->drive != 0 && parsed->drive != kDriveC)) return false;
  std::vector<std::string> names;
  if (!parsed->absolute) {
    for (std::size_t level = 1; level < chain_.size(); ++level) names.push_back(chain_[level].name);
  }
  apply_components(names, parsed->components);

  std::size_t common = 0;
  while (common < names.size() && common + 1 < chain_.size() &&
         names[common] == chain_[common + 1].name) {
    ++common;
  }
  const int base = level_fd(common);
  if (base < 0) return false;

  std::vector<Level> added;
  int fd = base;
  for (std::size_t i = common; i < names.size(); ++i) {
    std::string found;
    fd = open_dir_at(fd, names[i], false, &found);
    if (fd < 0) break;
    added.push_back({std::move(found), fd});
  }
  // Entering needs search permission, as a real change of directory does.
  struct stat st {};
  if (added.size() != names.size() - common || ::fstatat(fd, ".", &st, 0) != 0) {
    for (const Level& level : added) close_fd(level.fd);
    return false;
  }
  close_levels_from(common + 1);
  chain_.resize(common + 1);
  for (Level& level : added) chain_.push_back(std::move(level));
  limit_open_levels();
  return true;
}

std::string PosixPlatform::current_dir() {
  std::string text = "C:\\";
  for (std::size_t level = 1; level < chain_.size(); ++level) {
    if (level > 1) text += '\\';
    text += chain_[level].name;
  }
  return text;
}

void PosixPlatform::end_search() {
  if (search_dir_ != nullptr) ::closedir(search_dir_);
  search_dir_ = nullptr;
}

bool PosixPlatform::search_first(std::string_view pattern, std::uint32_t mask,
                                 SearchEntry& entry) {
  end_search();
  const int current = level_fd(chain_.size() - 1);
  if (current < 0) return false;
  const int fd = ::openat(current, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (search_dir_ = ::fdopendir(fd)) == nullptr) {
    close_fd(fd);
    return false;
  }
  search_dev_ = st.st_dev;
  search_pattern_ = pattern;
  search_mask_ = mask;
  return search_next(entry);
}

bool PosixPlatform::search_next(SearchEntry& entry) {
  if (search_dir_ == nullptr) return false;
  while (const dirent* found = ::readdir(search_dir_)) {
    const std::string_view name = found->d_name;
    if (!match_pattern(search_pattern_, name)) continue;
    struct stat st {};
    // An entry that vanished since the read is left out.
    if (::fstatat(::dirfd(search_dir_), found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::uint32_t attributes = attributes_of(st, name);
    if ((attributes & kAttrDirectory) != 0 && !is_dot_or_dotdot(name)) {
      // Other disks (mount points) and names no path can hold stay out.
      if (st.st_dev != search_dev_) continue;
      if (name.find('\\') != std::string_view::npos) continue;
    }
    if (!passes_mask(attributes, search_mask_)) continue;
    entry.name = name;
    entry.attributes = attributes;
    entry.size = static_cast<std::uint64_t>(st.st_size);
    pack_time(st.st_mtim.tv_sec, entry.write_date, entry.write_time);
    return true;
  }
  end_search();
  return false;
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
  std::vector<std::string> components = parsed->components;
  std::string last;
  if (!components.empty() && components.back() != "." && components.back() != "..") {
    last = components.back();
    components.pop_back();
  }
  const int start = parsed->absolute ? chain_[0].fd : level_fd(chain_.size() - 1);
  if (start < 0) return false;
  int fd = ::fcntl(start, F_DUPFD_CLOEXEC, 0);
  for (const std::string& component : components) {
    if (fd < 0) return false;
    const int next = component == "." || component == ".."
                         ? ::openat(fd, component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                         : open_dir_at(fd, component, true, nullptr);
    close_fd(fd);
    fd = next;
  }
  if (fd < 0) return false;
  out.dir_fd = fd;
  out.name = last.empty() ? "." : find_entry(fd, last);
  if (out.name.empty()) out.name = last;
  return true;
}

std::optional<std::uint32_t> PosixPlatform::path_attributes(std::string_view path) {
  Resolved resolved;
  struct stat st {};
  if (!resolve_parent(path, resolved) ||
      ::fstatat(resolved.dir_fd, resolved.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return attributes_of(st, resolved.name == "." ? std::string_view() : resolved.name);
}

std::string PosixPlatform::current_date_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char text[48];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday,
                local.tm_year % 100);
  return text;
}

std::string PosixPlatform::current_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char text[48];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::int64_t PosixPlatform::clock_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

int PosixPlatform::read_key() {
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &g_saved_terminal) == 0;
  struct sigaction previous[std::size(kRestoreSignals)] {};
  struct sigaction previous_continue {};
  if (terminal) {
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_reraise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i) {
      ::sigaction(kRestoreSignals[i], &action, &previous[i]);
    }
    action.sa_handler = on_continue;
    ::sigaction(SIGCONT, &action, &previous_continue);
    g_terminal_changed = 1;
    set_raw_mode();
  }
  unsigned char key = 0;
  ssize_t n = 0;
  do {
    n = ::read(STDIN_FILENO, &key, 1);
  } while (n < 0 && errno == EINTR);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    g_terminal_changed = 0;
    for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i) {
      ::sigaction(kRestoreSignals[i], &previous[i], nullptr);
    }
    ::sigaction(SIGCONT, &previous_continue, nullptr);
  }
  return n == 1 ? key : 'N';
}

void PosixPlatform::write_console(std::string_view text) { write_all(STDERR_FILENO, text); }

void PosixPlatform::write_stdout(std::string_view text) { write_all(STDOUT_FILENO, text); }

bool PosixPlatform::report_exists(std::string_view name) {
  if (device_of(name) != Device::kNone) return false;
  Resolved resolved;
  struct stat st {};
  if (!resolve_parent(name, resolved) ||
      ::fstatat(resolved.dir_fd, resolved.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  // A link counts even when it leads nowhere: writing would create its target.
  if (S_ISLNK(st.st_mode) && ::fstatat(resolved.dir_fd, resolved.name.c_str(), &st, 0) != 0) return true;
  return !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode);
}

std::unique_ptr<ReportSink> PosixPlatform::open_report(std::string_view name) {
  const int device_flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  switch (device_of(name)) {
    case Device::kConsole:
      return std::make_unique<FdReportSink>(STDOUT_FILENO, false);
    case Device::kNull:
      fd = ::open("/dev/null", device_flags);
      break;
    case Device::kPrinter1:
      fd = ::open("/dev/lp0", device_flags);
      break;
    case Device::kPrinter2:
      fd = ::open("/dev/lp1", device_flags);
      break;
    case Device::kPrinter3:
      fd = ::open("/dev/lp2", device_flags);
      break;
    case Device::kNone: {
      Resolved resolved;
      if (!resolve_parent(name, resolved) || resolved.name == ".") return nullptr;
      struct stat st {};
      const bool device = ::fstatat(resolved.dir_fd, resolved.name.c_str(), &st, 0) == 0 &&
                          (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
      fd = device ? ::openat(resolved.dir_fd, resolved.name.c_str(), device_flags)
                  : ::openat(resolved.dir_fd, resolved.name.c_str(),
                             device_flags | O_CREAT | O_TRUNC, 0666);
      break;
    }
  }
  if (fd < 0) return nullptr;
  return std::make_unique<FdReportSink>(fd, true);
}

}  // namespace tallex
