#include "platform/posix/report_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/posix/memory_reserve.h"
#include "platform/posix/signals.h"
#include "platform/posix/typed_path.h"
#include "platform/unique_fd.h"

namespace tallex {

namespace {

constexpr std::size_t kReportBuffer = std::size_t{256} * 1024;

// A report that replaces a regular file: written as a new file beside it,
// which takes its place only once whole.
struct Replacement {
  UniqueFd dir;         // the folder that holds both
  UniqueFd old;         // the old report, locked while the run lasts
  EntryId old_id;       // which file that is
  std::string name;     // the old report's name in the folder
  std::string partial;  // the new file's name there
};

class FdReportSink final : public ReportSink {
 public:
  /// `fd` is owned unless it is standard output.
  explicit FdReportSink(UniqueFd fd, std::optional<Replacement> replacing = std::nullopt)
      : owned_(std::move(fd)), fd_(owned_.get()), replacing_(std::move(replacing)) {
    buffer_.reserve(kReportBuffer);
  }
  FdReportSink() : fd_(STDOUT_FILENO) { buffer_.reserve(kReportBuffer); }
  FdReportSink(const FdReportSink&) = delete;
  FdReportSink& operator=(const FdReportSink&) = delete;
  ~FdReportSink() override {
    // Not closed: the run ended some other way; the new file stays beside.
    if (owned_) ::close(owned_.release());
  }

  bool write(std::string_view bytes) override {
    buffer_.append(bytes);
    if (buffer_.size() >= kReportBuffer) flush();
    return ok_;
  }
  bool flush() override {
    Signals::check();
    if (ok_) {
      // What went out before a signal ended the write is not kept to go
      // out again with the rest.
      struct Consumed {
        std::string& buffer;
        std::size_t written = 0;
        ~Consumed() { buffer.erase(0, written); }
      } consumed{buffer_};
      const int error = write_all(fd_, buffer_, consumed.written);
      buffer_.clear();
      // A report on standard output whose reader went away ends the run
      // quietly; a file that cannot be written is a failure to report.
      if (error == EPIPE && fd_ == STDOUT_FILENO) throw StreamClosed{};
      if (error != 0) fail(error);
    }
    buffer_.clear();
    return ok_;
  }
  bool close() override {
    flush();
    if (owned_) {
      if (::close(owned_.release()) != 0 && errno != EINTR) fail(errno);
    }
    return ok_;
  }
  bool commit() override {
    if (!replacing_) return close();
    flush();
    // On the disk before it takes the old one's place, so that no crash
    // leaves an empty report where a whole one stood.
    if (ok_ && ::fdatasync(fd_) != 0 && errno != EINVAL) fail(errno);
    close();
    if (!ok_) return false;
    // The old report's place still holds the old report (or nothing): a
    // file put there meanwhile is not destroyed.
    Replacement& r = *replacing_;
    struct stat st {};
    if (::fstatat(r.dir.get(), r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        EntryId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)} != r.old_id) {
      fail(EEXIST);
      why_ = "another file took its place while it was written";
      return false;
    }
    if (::renameat(r.dir.get(), r.partial.c_str(), r.dir.get(), r.name.c_str()) != 0) {
      fail(errno);
      return false;
    }
    replacing_.reset();  // in place: nothing is left beside
    return true;
  }
  std::string kept_beside() const override {
    return replacing_ ? replacing_->partial.substr(replacing_->name.size()) : std::string();
  }
  std::string failure() const override { return why_.empty() ? std::strerror(error_) : why_; }

 private:
  void fail(int error) {
    if (ok_) error_ = error;
    ok_ = false;
  }

  UniqueFd owned_;
  int fd_;
  std::optional<Replacement> replacing_;
  bool ok_ = true;
  int error_ = 0;
  std::string why_;
  std::string buffer_;
};

// Makes the new file of a report that replaces `name` in `dir`: NAME.partial,
// or NAME.partial-XXXXXX when that is taken, never opening what is there.
// -1 with errno on failure.
int make_partial(int dir, const std::string& name, mode_t mode, std::string& partial) {
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15;
  std::uint64_t seed =
      static_cast<std::uint64_t>(::getpid()) * kMix ^ static_cast<std::uint64_t>(::time(nullptr));
  for (int attempt = 0; attempt < 100; ++attempt) {
    partial = name + ".partial";
    if (attempt != 0) {
      partial += '-';
      for (int i = 0; i < 6; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        partial += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
      }
    }
    const int fd = ::openat(dir, partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The files this process holds open to read (the earlier survey), by
// identity: a report that meets its lock is then no other run's.
std::mutex g_reading_lock;
std::vector<EntryId> g_reading;

bool read_by_this_run(const EntryId& id) {
  std::lock_guard lock(g_reading_lock);
  return std::find(g_reading.begin(), g_reading.end(), id) != g_reading.end();
}

EntryId identity_of_fd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Why the report could not be opened, for an errno that opening it gave.
std::string why_not_opened(int error) {
  switch (error) {
    case ELOOP:
      return "it is a symbolic link, which is never followed";
    case ENXIO:
      return "it is a FIFO that nobody reads";
    case EWOULDBLOCK:
      return "another run is writing or reading it";
    default:
      return std::strerror(error != 0 ? error : ENOENT);
  }
}

}  // namespace

std::string report_refusal_of(std::string_view name, int root_fd, int current_fd) {
  if (device_of(name) != Device::kNone) return {};
  TypedPath resolved;
  errno = 0;
  if (!resolve_typed_path(name, root_fd, current_fd, resolved)) {
    if (errno == ENOMEM) throw_no_memory();
    return why_not_opened(errno);
  }
  if (resolved.name == ".") return std::strerror(EISDIR);
  const int dir = resolved.dir_fd.get();
  const char* last = resolved.name.c_str();
  // Permissions as the run has them: its effective user and groups.
  const auto folder_takes_a_file = [dir] { return ::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) == 0; };
  struct stat st {};
  if (::fstatat(dir, last, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return std::strerror(errno);
    // A new report is made in its folder.
    return folder_takes_a_file() ? std::string() : std::string(std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (S_ISLNK(st.st_mode)) return why_not_opened(ELOOP);
  if (S_ISSOCK(st.st_mode)) return "it is a socket, which holds no report";
  if (::faccessat(dir, last, W_OK, AT_EACCESS) != 0) return std::strerror(errno);
  // An old report is replaced by a new one made beside it.
  if (S_ISREG(st.st_mode) && !folder_takes_a_file())
    return std::string("no new report can be made beside it: ") + std::strerror(errno);
  return {};
}

bool report_file_exists(std::string_view name, int root_fd, int current_fd) {
  if (device_of(name) != Device::kNone) return false;
  TypedPath resolved;
  struct stat st {};
  if (!resolve_typed_path(name, root_fd, current_fd, resolved) ||
      ::fstatat(resolved.dir_fd.get(), resolved.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  // Nothing to lose in a device, a FIFO or a socket; a link and a
  // directory are refused when opened.
  return !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) && !S_ISLNK(st.st_mode) &&
         !S_ISDIR(st.st_mode);
}

std::unique_ptr<ReportSink> open_report_file(std::string_view name, int root_fd, int current_fd,
                                             bool stdout_usable, std::string& why) {
  const int device_flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  UniqueFd fd;
  const auto refuse = [&why](int error) -> std::unique_ptr<ReportSink> {
    if (error == ENOMEM) throw_no_memory();
    why = why_not_opened(error);
    return nullptr;
  };
  switch (device_of(name)) {
    case Device::kConsole:
      if (!stdout_usable) {
        why = "standard output was closed when the program started";
        return nullptr;
      }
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
      TypedPath resolved;
      errno = 0;
      if (!resolve_typed_path(name, root_fd, current_fd, resolved)) return refuse(errno);
      if (resolved.name == ".") return refuse(EISDIR);
      // A report in a new name is made there, exclusively; what is there
      // already is opened as it is, never followed.
      fd.reset(
          ::openat(resolved.dir_fd.get(), resolved.name.c_str(), device_flags | O_NOFOLLOW | O_NONBLOCK));
      bool made = false;
      if (!fd && errno == ENOENT) {
        fd.reset(::openat(resolved.dir_fd.get(), resolved.name.c_str(),
                          device_flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0666));
        made = static_cast<bool>(fd);
      }
      if (!fd) {
        // Opening a socket says what a FIFO without a reader says.
        struct stat st {};
        if (errno == ENXIO &&
            ::fstatat(resolved.dir_fd.get(), resolved.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISSOCK(st.st_mode)) {
          why = "it is a socket, which holds no report";
          return nullptr;
        }
        break;
      }
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0) return refuse(errno);
      if (S_ISREG(st.st_mode)) {
        // A report that another run is writing is left alone; only then is
        // the old one emptied.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
          if (errno == EWOULDBLOCK && read_by_this_run(identity_of_fd(fd.get()))) {
            why = "it is the earlier survey that this run compares with";
            return nullptr;
          }
          return refuse(errno);
        }
        if (!made) {
          // The old report stays whole until the new one is: the new one is
          // written beside it, with its permissions, and the old one stays
          // open and locked, which keeps other runs out meanwhile.
          Replacement replacing;
          replacing.old_id = identity_of_fd(fd.get());
          replacing.name = resolved.name;
          const int partial =
              make_partial(resolved.dir_fd.get(), resolved.name, st.st_mode & 07777, replacing.partial);
          if (partial < 0) {
            if (errno == ENOMEM) throw_no_memory();
            why = std::string("no new report can be made beside it: ") + std::strerror(errno);
            return nullptr;
          }
          ::fchmod(partial, st.st_mode & 07777);
          replacing.old = std::move(fd);
          replacing.dir = std::move(resolved.dir_fd);
          return std::make_unique<FdReportSink>(UniqueFd(partial), std::move(replacing));
        }
      }
      const int flags = ::fcntl(fd.get(), F_GETFL);
      if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(errno);
      break;
    }
  }
  if (!fd) return refuse(errno);
  return std::make_unique<FdReportSink>(std::move(fd));
}

namespace {

class FdInputFile final : public InputFile {
 public:
  explicit FdInputFile(UniqueFd fd) : fd_(std::move(fd)), id_(identity_of_fd(fd_.get())) {
    std::lock_guard lock(g_reading_lock);
    g_reading.push_back(id_);
  }
  ~FdInputFile() override {
    std::lock_guard lock(g_reading_lock);
    g_reading.erase(std::find(g_reading.begin(), g_reading.end(), id_));
  }
  FdInputFile(const FdInputFile&) = delete;
  FdInputFile& operator=(const FdInputFile&) = delete;
  // Read on workers too (the check, the second reading): an interrupt
  // only stops the read, and the main thread takes it when it finishes
  // the work.
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    for (;;) {
      if (Signals::pending()) {
        error_ = EINTR;
        return -1;
      }
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      error_ = errno;
      return -1;
    }
  }
  bool rewind() override { return ::lseek(fd_.get(), 0, SEEK_SET) == 0; }
  std::string failure() const override { return std::strerror(error_); }
  EntryId identity() const override { return id_; }
  std::uint64_t version() const override {
    // Every write moves the change time, which no program can set back.
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return 0;
    std::uint64_t mix = static_cast<std::uint64_t>(st.st_size);
    for (const auto part :
         {static_cast<std::uint64_t>(st.st_ctim.tv_sec), static_cast<std::uint64_t>(st.st_ctim.tv_nsec),
          static_cast<std::uint64_t>(st.st_mtim.tv_sec), static_cast<std::uint64_t>(st.st_mtim.tv_nsec)})
      mix = (mix ^ part) * 0x100000001B3ULL + 0x9E3779B97F4A7C15ULL;
    return mix | 1;
  }

 private:
  UniqueFd fd_;
  EntryId id_;
  int error_ = 0;
};

}  // namespace

EntryId file_identity_of(std::string_view name, int root_fd, int current_fd) {
  // CON is whatever file standard output is.
  if (device_of(name) == Device::kConsole) return identity_of_fd(STDOUT_FILENO);
  if (device_of(name) != Device::kNone) return {};
  TypedPath resolved;
  struct stat st {};
  if (!resolve_typed_path(name, root_fd, current_fd, resolved) ||
      ::fstatat(resolved.dir_fd.get(), resolved.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return {};
  }
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::unique_ptr<InputFile> open_input_file(std::string_view name, int root_fd, int current_fd,
                                           std::string& why) {
  TypedPath resolved;
  errno = 0;
  if (!resolve_typed_path(name, root_fd, current_fd, resolved)) {
    why = std::strerror(errno != 0 ? errno : ENOENT);
    return nullptr;
  }
  // Never waits on a FIFO or a device: only a regular file is read.
  UniqueFd fd(::openat(resolved.dir_fd.get(), resolved.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    if (errno == ENOMEM) throw_no_memory();
    why = std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "Is a directory" : "it is not a regular file";
    return nullptr;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  // Held while it is read: another run cannot write a report over it then.
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) {
    why = errno == EWOULDBLOCK ? "another run is writing it" : std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<FdInputFile>(std::move(fd));
}

}  // namespace tallex
