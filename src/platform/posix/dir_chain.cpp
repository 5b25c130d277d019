#include "platform/posix/dir_chain.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/posix/listing.h"
#include "platform/posix/memory_reserve.h"

namespace tallex {

namespace {

// The deepest levels that keep their descriptor, and how many checkpoints
// further up may keep one too.
constexpr std::size_t kDeepLevels = 4;
constexpr std::size_t kCheckpoints = 4;

// Opens the directory `name` below `dir_fd`, the name taken exactly and a
// link never followed, and looks at it. A descriptor that can be read, or
// where reading is not allowed, one that can only be passed through; -1
// with errno set when it cannot be entered at all.
int open_level(int dir_fd, const char* name, struct stat& st) {
  int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    // Entering needs search permission too, which reading does not: a
    // directory that may be listed but not passed through is not entered.
    if (::fstatat(fd, ".", &st, 0) == 0) return fd;
  } else {
    // A link in its place says so, as a link on the way does.
    if (errno == ENOTDIR && ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    if (errno != EACCES) return -1;
    fd = ::openat(dir_fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // Passing through needs search permission, as a real change of
    // directory does: looking at "." inside tells.
    if (::fstatat(fd, ".", &st, 0) == 0) return fd;
  }
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

// What stands where the directory `id` was, opened as `fd`: something
// mounted there (EXDEV), or another directory (ESTALE).
int mismatch(int fd, const struct stat& st, const EntryId& id) {
  if (st.st_dev != id.device) return EXDEV;
  struct statx mount {};
  const bool mount_root = ::statx(fd, "", AT_EMPTY_PATH, STATX_INO, &mount) == 0 && is_mount_root(mount);
  return mount_root ? EXDEV : ESTALE;
}

}  // namespace

DirChain::DirChain() {
  levels_.emplace_back("", UniqueFd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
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
      levels_.emplace_back(std::string(part));
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (levels_.size() > 1) {
    struct stat st {};
    Level& here = levels_.back();
    here.fd.reset(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (here.fd && ::fstat(here.fd.get(), &st) == 0) here.id = identity_of(st);
    here.trusted_since = steady_ns();
  }
}

bool DirChain::trusted(std::size_t index, std::int64_t now) const {
  return index == 0 || index == anchor_ || now - levels_[index].trusted_since <= kPathTrustedNs;
}

std::int64_t DirChain::trusted_below(std::size_t index, std::int64_t now) const {
  // Below the root or the anchor, what is opened now lies at its path now.
  return index == 0 || index == anchor_ ? now : levels_[index].trusted_since;
}

void DirChain::anchor_here() {
  anchor_ = levels_.back().fd ? levels_.size() - 1 : 0;
  anchor_names_.clear();
  parked_anchor_.reset();
  if (anchor_ == 0) return;
  for (std::size_t level = 1; level <= anchor_; ++level) anchor_names_.push_back(levels_[level].name);
  anchor_id_ = levels_[anchor_].id;
}

void DirChain::restore_anchor() {
  const std::size_t depth = anchor_names_.size();
  if (anchor_ != 0 || !parked_anchor_ || levels_.size() <= depth) return;
  for (std::size_t level = 1; level <= depth; ++level) {
    if (levels_[level].name != anchor_names_[level - 1]) return;
  }
  Level& start = levels_[depth];
  // Opened anew by its path: the start only if it is that directory.
  if (start.id.known() && start.id != anchor_id_) return;
  if (start.fd) {
    parked_anchor_.reset();
  } else {
    start.fd = std::move(parked_anchor_);
    start.read = true;
  }
  start.id = anchor_id_;
  anchor_ = depth;
}

namespace {

// Failures of a path followed in one call that say where it now leads, as
// a worker's open of the same path would say them.
bool tells_where_path_leads(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ESTALE || error == EXDEV;
}

}  // namespace

int DirChain::open_checked(int parent_fd, Level& level, std::int64_t since,
                           std::optional<DirState>* opened_now) {
  // A name is one name: a slash in it would lead elsewhere.
  if (level.name.find('/') != std::string::npos) {
    errno = ENOENT;
    return -1;
  }
  struct stat st {};
  const int fd = open_level(parent_fd, level.name.c_str(), st);
  if (fd < 0) return -1;
  if (level.id.known() && identity_of(st) != level.id) {
    errno = mismatch(fd, st, level.id);
    ::close(fd);
    return -1;
  }
  level.id = identity_of(st);
  level.fd.reset(fd);
  level.read = false;
  level.trusted_since = since;
  if (opened_now != nullptr) *opened_now = state_of(st);
  return fd;
}

int DirChain::level_fd(std::size_t index, std::optional<DirState>* opened_now) {
  const std::int64_t now = steady_ns();
  Level& level = levels_[index];
  if (level.fd) {
    // What is lent stays, for the search that borrowed it.
    if (level.lent || trusted(index, now)) return level.fd.get();
    // Opened long enough ago to have been moved since: found again.
    close_level(level);
  }
  // Going up from an open child: its parent, if it is still this level.
  if (index + 1 < levels_.size() && levels_[index + 1].fd && trusted(index + 1, now) && level.id.known()) {
    UniqueFd parent(::openat(levels_[index + 1].fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (parent && ::fstat(parent.get(), &st) == 0 && identity_of(st) == level.id) {
      level.fd = std::move(parent);
      level.read = false;
      level.trusted_since = levels_[index + 1].trusted_since;
      if (opened_now != nullptr) *opened_now = state_of(st);
      return level.fd.get();
    }
  }
  std::size_t open = index;
  while (open > 0 && !levels_[open].fd) --open;
  if (!trusted(open, now)) {
    // It may have been moved, and what lies below it with it: its path is
    // followed again from the anchor (or the root).
    const std::size_t from = anchor_ != 0 && anchor_ < open ? anchor_ : 0;
    close_level(levels_[open]);
    if (open_through(from, open, nullptr) < 0) {
      for (std::size_t at = from + 1; at < index; ++at) close_level(levels_[at]);
      // Gone, or elsewhere: said as the open of this directory's own path
      // says it. Else level by level from there tells.
      if (tells_where_path_leads(errno) && open_through(from, index, opened_now) < 0 &&
          tells_where_path_leads(errno))
        return -1;
      if (level.fd) return level.fd.get();
      open = from;
    }
  }
  if (index > open + 1) {
    if (open_through(open, index, opened_now) >= 0) return level.fd.get();
    if (tells_where_path_leads(errno)) return -1;
  }
  // Below the anchor or the root, each level is where its path says from
  // the moment it is opened; below another, from when that one was.
  const std::size_t stride = checkpoint_stride(index + 1);
  for (std::size_t at = open + 1; at <= index; ++at) {
    const std::int64_t since = trusted_below(open, at == open + 1 ? now : steady_ns());
    if (open_checked(levels_[at - 1].fd.get(), levels_[at], since, at == index ? opened_now : nullptr) < 0)
      return -1;
    // On the way down, only what will be kept stays open.
    const std::size_t above = at - 1;
    if (above > open && above % stride != 0 && above + kDeepLevels <= index) close_level(levels_[above]);
  }
  return level.fd.get();
}

int DirChain::open_through(std::size_t open, std::size_t index, std::optional<DirState>* opened_now) {
  // Several levels down at once, as many in one call as the kernel takes
  // in a path, when no link or ".." lies on the way; the levels between
  // stay closed, and are only passed through. Below the anchor, as below a
  // worker's start, no mount is crossed.
  const std::uint64_t resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS |
                                (anchor_ != 0 && open >= anchor_ ? RESOLVE_NO_XDEV : 0);
  std::int64_t step_began = 0;
  UniqueFd step;  // where the last call led, for a path longer than that
  int from = levels_[open].fd.get();
  std::size_t at = open + 1;
  for (;;) {
    std::string& relative = scratch_;
    relative.clear();
    for (; at <= index; ++at) {
      const std::string& name = levels_[at].name;
      if (name.find('/') != std::string::npos || name == "..") {
        errno = EINVAL;
        return -1;
      }
      if (relative.size() + 1 + name.size() >= PATH_MAX) break;
      if (!relative.empty()) relative += '/';
      relative += name;
    }
    if (relative.empty()) {
      errno = EINVAL;
      return -1;
    }
    step_began = steady_ns();
    if (at <= index) {
      step.reset(open_dir_at(from, relative.c_str(), resolve, O_PATH));
      if (!step) return -1;
      from = step.get();
      continue;
    }
    UniqueFd fd(open_dir_at(from, relative.c_str(), resolve));
    // One that may be passed through but not read, as level by level
    // would open it.
    if (!fd && errno == EACCES) fd.reset(open_dir_at(from, relative.c_str(), resolve, O_PATH));
    if (!fd) return -1;
    // Looking at "." inside also makes sure it may be passed through.
    struct stat st {};
    if (::fstatat(fd.get(), ".", &st, 0) != 0) {
      errno = EINVAL;
      return -1;
    }
    Level& level = levels_[index];
    if (level.id.known() && identity_of(st) != level.id) {
      errno = mismatch(fd.get(), st, level.id);
      return -1;
    }
    level.id = identity_of(st);
    level.fd = std::move(fd);
    level.read = false;
    level.trusted_since = trusted_below(open, step_began);
    if (opened_now != nullptr) *opened_now = state_of(st);
    return level.fd.get();
  }
}

int DirChain::fd(std::optional<DirState>* opened_now) {
  if (opened_now != nullptr) opened_now->reset();
  return level_fd(levels_.size() - 1, opened_now);
}

std::size_t DirChain::checkpoint_stride(std::size_t size) {
  // Checkpoints spaced wider as the tree goes deeper, so that their number
  // stays bounded and reopening a level never starts far above it.
  std::size_t stride = 16;
  while (size / stride > kCheckpoints) stride *= 2;
  return stride;
}

void DirChain::trim_open_levels() {
  const std::size_t size = levels_.size();
  if (size <= kDeepLevels + 1) return;
  const std::size_t stride = checkpoint_stride(size);
  for (std::size_t level = 1; level + kDeepLevels < size; ++level) {
    if (level % stride != 0 && level != anchor_ && levels_[level].fd) close_level(levels_[level]);
  }
}

int DirChain::change_to(const std::vector<std::string_view>& names) {
  levels_.back().lent = false;
  std::size_t common = 0;
  while (common < names.size() && common + 1 < levels_.size() && names[common] == levels_[common + 1].name) {
    ++common;
  }
  if (common + 1 == levels_.size() && common == names.size()) return 0;
  int fd = level_fd(common, nullptr);
  if (fd < 0) return errno;
  const std::int64_t since = trusted_below(common, steady_ns());
  std::vector<Level> added;
  for (std::size_t i = common; i < names.size(); ++i) {
    Level level{std::string(names[i])};
    fd = open_checked(fd, level, since, nullptr);
    if (fd < 0) return errno;
    added.push_back(std::move(level));
  }
  drop_levels(common + 1);
  for (Level& level : added) levels_.push_back(std::move(level));
  restore_anchor();
  trim_open_levels();
  return 0;
}

void DirChain::enter(const std::vector<std::string_view>& names, const EntryId& id) {
  levels_.back().lent = false;
  std::size_t common = 0;
  while (common < names.size() && common + 1 < levels_.size() && names[common] == levels_[common + 1].name) {
    ++common;
  }
  if (common + 1 == levels_.size() && common == names.size()) {
    // Here already: should it not be the one that was found, it is looked
    // at again when needed.
    Level& here = levels_.back();
    if (id.known() && here.id != id) {
      if (anchor_ + 1 == levels_.size()) {
        anchor_ = 0;
        anchor_names_.clear();
      }
      close_level(here);
      here.id = id;
      here.walked.reset();
    }
    return;
  }
  drop_levels(common + 1);
  for (std::size_t i = common; i < names.size(); ++i) levels_.emplace_back(std::string(names[i]));
  levels_.back().id = id;
  restore_anchor();
  trim_open_levels();
}

void DirChain::path_into(std::string& text) const {
  text.assign("C:\\");
  for (std::size_t level = 1; level < levels_.size(); ++level) {
    if (level > 1) text += '\\';
    text += levels_[level].name;
  }
}

void DirChain::close_level(Level& level) {
  if (level.handing_over && level.fd && hand_over_) {
    hand_over_(level.hand_over_key, level.id, std::move(level.fd));
  }
  level.fd.reset();
  level.handing_over = false;
  level.lent = false;
}

void DirChain::drop_levels(std::size_t size) {
  if (anchor_ != 0 && anchor_ >= size) {
    // Kept for when the chain comes back.
    Level& start = levels_[anchor_];
    parked_anchor_ = std::move(start.fd);
    start.handing_over = false;
    anchor_ = 0;
  }
  for (std::size_t level = size; level < levels_.size(); ++level) close_level(levels_[level]);
  levels_.erase(levels_.begin() + static_cast<std::ptrdiff_t>(size), levels_.end());
}

void DirChain::hand_over_when_closed(std::uint64_t key) {
  Level& here = levels_.back();
  if (!here.fd || !here.id.known()) return;
  here.handing_over = true;
  here.hand_over_key = key;
}

int DirChain::parent_fd() {
  if (levels_.size() < 2) {
    errno = ENOENT;
    return -1;
  }
  return level_fd(levels_.size() - 2, nullptr);
}

void DirChain::note_walked(const DirState& state) {
  Level& here = levels_.back();
  here.walked = state;
  here.walked_seen = steady_ns();
}

bool DirChain::parent_as_walked() {
  if (levels_.size() < 2) return false;
  Level& parent = levels_[levels_.size() - 2];
  if (!parent.fd || !parent.walked) return false;
  // Each level of a chain of single directories is the parent of the next
  // a moment after its own status was looked at.
  const std::int64_t now = steady_ns();
  if (now - parent.walked_seen <= kPathTrustedNs) return true;
  struct stat st {};
  if (::fstat(parent.fd.get(), &st) != 0 || state_of(st) != *parent.walked) return false;
  parent.walked_seen = now;
  return true;
}

bool DirChain::adopt_current(UniqueFd fd, const DirState& state, OpenedDir& out) {
  Level& here = levels_.back();
  const EntryId id{state.device, state.inode};
  if (here.fd || !fd || (here.id.known() && here.id != id) || levels_.size() < 2) return false;
  // Where it was found is where it still is only while its parent is.
  // Its parent's path followed again first, when that is due.
  const std::size_t parent = levels_.size() - 2;
  if (level_fd(parent, nullptr) < 0) return false;
  here.trusted_since = trusted_below(parent, steady_ns());
  here.fd = std::move(fd);
  here.id = id;
  // The walk read it to its end.
  here.read = true;
  here.handing_over = false;
  out.state = state;
  out.fd = DirFd::borrowed(here.fd.get());
  here.lent = true;
  out.read_before = true;
  return true;
}

int DirChain::open_current(OpenedDir& out) {
  std::optional<DirState> opened;
  const int current = fd(&opened);
  if (current < 0) return errno;
  if (opened) {
    out.state = *opened;
  } else {
    // Opened before: what it says now, not then.
    struct stat st {};
    if (::fstat(current, &st) != 0) return errno;
    out.state = state_of(st);
  }
  out.fd = DirFd::borrowed(current);
  levels_.back().lent = true;
  out.read_before = levels_.back().read;
  return 0;
}

}  // namespace tallex
