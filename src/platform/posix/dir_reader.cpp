/*
 * Opens directories with checks and lists them one at a time. An opener resolves a path through
 * openat2, compares the descriptor's own status with what was expected, and fills an `OpenedDir`.
 * `DirReader::read` consumes that: it takes over a kept listing that still serves the state, or
 * reads the entries itself or through a lister. Listing and descriptor end up together in a shared
 * `Examination`, which is null when the read failed.
 */
#include "platform/posix/dir_reader.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>

namespace tallex {

namespace {

constexpr std::size_t kDirentBuffer = std::size_t{64} * 1024;

}  // namespace

bool DirFd::own() {
  // An empty one gives false here. On a failed copy below, the borrowed descriptor stays in place
  // and can still be read.
  if (owned_ || fd_ < 0) return owned();
  owned_.reset(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
  if (!owned_) return false;
  fd_ = owned_.get();
  return true;
}

int open_dir_at(int dir_fd, const char* path, std::uint64_t resolve, int access) {
  open_how how{};
  how.flags = static_cast<unsigned>(access | O_DIRECTORY | O_CLOEXEC);
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, dir_fd, path, &how, sizeof how));
}

namespace {

// Opens `path` below `dir_fd` as `resolve` says and checks it: on
// `base_device`, and `id` when that is known.
int open_checked(int dir_fd, const char* path, std::uint64_t resolve, std::uint64_t base_device,
                 const EntryId& id, OpenedDir& out) {
  UniqueFd fd(open_dir_at(dir_fd, path, resolve));
  if (!fd) return errno;
  struct stat st {};
  // `errno` is copied into the result before `fd` closes on return. `out` is written only once
  // every check has passed.
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (st.st_dev != base_device) return EXDEV;
  if (id.known() && identity_of(st) != id) return ESTALE;
  out.fd = DirFd(std::move(fd));
  out.state = state_of(st);
  out.read_before = false;
  return 0;
}

}  // namespace

int open_beneath(int base_fd, std::uint64_t base_device, const char* native, const EntryId& id,
                 OpenedDir& out) {
  // Beneath the base, through no link and into no other file system, as
  // the walk that found the path.
  return open_checked(base_fd, native,
                      RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS,
                      base_device, id, out);
}

int open_below(int parent_fd, std::uint64_t base_device, const char* name, const EntryId& id,
               OpenedDir& out) {
  // One name cannot lead out of its directory; a link or a mount in its
  // place is refused as below the base.
  const std::string_view one(name);
  // Resolution here goes without RESOLVE_BENEATH, so nothing else would stop ".." from opening the
  // parent.
  if (one.empty() || one == "." || one == ".." || one.find('/') != std::string_view::npos) return ENOENT;
  return open_checked(parent_fd, name, RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS,
                      base_device, id, out);
}

std::int64_t now_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

DirReader::DirReader() : buffer_(new char[kDirentBuffer]) {}

std::shared_ptr<DirRead> DirReader::read(OpenedDir dir, std::optional<KeptListing> kept,
                                         const Lister* lister) {
  auto read = std::make_shared<DirRead>();
  read->state = dir.state;
  // State and time both precede the listing, so neither vouches for a change made while entries
  // are read.
  read->read_at_ns = now_ns();
  auto examination = std::make_shared<Examination>();
  examination->device = dir.state.device;
  if (kept && serves(*kept, dir.state)) {
    examination->listing = std::move(kept->listing);
    Listing& listing = examination->listing;
    // Examined 1.5 s ago, the entries keep their results; at 2.5 s they are forgotten. Zero means
    // never examined ahead.
    const bool fresh =
        listing.examined_ahead_ns != 0 && steady_ns() - listing.examined_ahead_ns <= kFreshExamination;
    if (!fresh) listing.forget_examined();
    read->examined_ahead = fresh && listing.examined_ahead_whole;
    listing.examined_ahead_ns = 0;
    listing.examined_ahead_whole = false;
  } else {
    // A descriptor already read stands past its entries, and listing it without the rewind would
    // miss them.
    if (dir.read_before && ::lseek(dir.fd.get(), 0, SEEK_SET) != 0) {
      read->error = errno;
      return read;
    }
    read->listed = true;
    // When no own copy can be had, the plain listing below still works with the borrowed
    // descriptor.
    if (lister != nullptr && dir.fd.own()) {
      const int fd = dir.fd.get();
      examination->fd = std::move(dir.fd);
      read->examination = examination;
      read->error = (*lister)(fd, std::span<char>(buffer_.get(), kDirentBuffer), *read);
      // Slices already handed out hold their own shares, so listing and descriptor last until they
      // finish.
      if (read->error != 0) read->examination.reset();
      return read;
    }
    const int error = read_listing(dir.fd.get(), std::span<char>(buffer_.get(), kDirentBuffer), scratch_,
                                   examination->listing);
    if (error != 0) {
      read->error = error;
      return read;
    }
  }
  examination->fd = std::move(dir.fd);
  read->examination = std::move(examination);
  return read;
}

}  // namespace tallex
