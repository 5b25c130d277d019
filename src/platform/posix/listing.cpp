#include "platform/posix/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/pattern.h"

namespace tallex {

namespace {

bool is_dot_or_dotdot(std::string_view name) { return name == "." || name == ".."; }

// Names that begin with a dot are hidden, but for "." and "..".
std::uint32_t hidden_bit(std::string_view name) {
  return !name.empty() && name.front() == '.' && !is_dot_or_dotdot(name) ? kAttrHidden : 0;
}

std::int64_t nanoseconds(std::int64_t seconds, std::int64_t nanos) { return seconds * 1'000'000'000 + nanos; }

// What reading a directory costs, in entries, from its status: one block
// holds a handful of names, a bigger directory about one name per 32 bytes
// (ext4, xfs; tmpfs counts 20), and each sub-directory is looked at.
std::uint32_t likely_entries(std::uint64_t size, std::uint64_t links) {
  constexpr std::uint64_t kSmall = 16;
  const std::uint64_t names = size > 4096 ? size / 32 : kSmall;
  const std::uint64_t subdirs = links > 2 ? links - 2 : 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(names + 2 * subdirs, UINT32_MAX));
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
         asked.follows_single_directories == request.follows_single_directories &&
         std::equal(patterns.begin(), patterns.end(), asked.patterns.begin(), asked.patterns.end());
}

void Listing::forget_examined() {
  for (ListedEntry& entry : entries) {
    if (entry.state == EntryState::kExamined || entry.state == EntryState::kVanished)
      entry.state = EntryState::kUnexamined;
  }
}

long read_entries(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -errno;
  }
}

void append_entries(std::span<const char> bytes, Listing& listing) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto* item = reinterpret_cast<const struct dirent64*>(bytes.data() + at);
    at += item->d_reclen;
    const std::size_t length = std::strlen(item->d_name);
    ListedEntry entry;
    entry.name_at = static_cast<std::uint32_t>(listing.names.size());
    entry.name_size = static_cast<std::uint32_t>(length);
    entry.type = item->d_type;
    listing.names.append(item->d_name, length + 1);  // with its NUL, ready for statx
    listing.entries.push_back(entry);
  }
}

int read_listing(int fd, std::span<char> buffer, Listing& scratch, Listing& out) {
  scratch.clear();
  for (;;) {
    const long got = read_entries(fd, buffer);
    if (got == 0) break;
    if (got < 0) return static_cast<int>(-got);
    append_entries(std::span<const char>(buffer.data(), static_cast<std::size_t>(got)), scratch);
  }
  // A wide directory's read is handed over whole, not copied, and its room
  // is not kept for the small ones that follow: it would double what the
  // run holds. A small one's is copied to its size, and the room kept.
  constexpr std::size_t kKeptRoom = 16384;
  if (scratch.entries.capacity() > kKeptRoom) {
    out = std::move(scratch);
    scratch = Listing{};
    return 0;
  }
  out.names.assign(scratch.names);
  out.entries.assign(scratch.entries.begin(), scratch.entries.end());
  return 0;
}

DirState state_of(const struct stat& st) {
  return DirState{st.st_dev, st.st_ino, nanoseconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec),
                  nanoseconds(st.st_ctim.tv_sec, st.st_ctim.tv_nsec)};
}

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

bool unexamined_needs_examining(const Listing& listing, const ListedEntry& entry,
                                const SearchRequest& request) {
  const std::string_view name = listing.name(entry);
  for (const std::string& pattern : request.patterns) {
    if (match_pattern(pattern, name))
      return judge_unexamined(listing, entry, request) == Unexamined::kExamine;
  }
  return false;
}

int examine_entry(int fd, std::uint64_t device, LocalTime& local_time, Listing& listing, ListedEntry& entry) {
  const std::string_view name = listing.name(entry);
  struct statx st {};
  if (::statx(fd, listing.c_name(entry), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_NLINK, &st) != 0) {
    // Named by the read, gone (or renamed) since: told as such, never
    // dropped without a word.
    if (errno == ENOENT) {
      entry.state = EntryState::kVanished;
      return 0;
    }
    return errno;
  }
  entry.attributes = attributes_of(st.stx_mode, name);
  // What only a directory has; an entry examined again may be one no more.
  entry.inode = 0;
  entry.entries = 0;
  entry.two_links = false;
  if (S_ISDIR(st.stx_mode) && !is_dot_or_dotdot(name)) {
    // Other disks (mount points, bind mounts too) stay out.
    if (is_mount_root(st) || makedev(st.stx_dev_major, st.stx_dev_minor) != device) {
      entry.state = EntryState::kGone;
      return 0;
    }
    entry.inode = st.stx_ino;
    entry.entries = likely_entries(st.stx_size, st.stx_nlink);
    entry.two_links = st.stx_nlink == 2;
  }
  entry.size = st.stx_size;
  entry.modified = st.stx_mtime.tv_sec;
  entry.modified_ns = st.stx_mtime.tv_nsec;
  local_time.pack(static_cast<std::time_t>(st.stx_mtime.tv_sec), entry.write_date, entry.write_time,
                  entry.utc_offset);
  entry.state = EntryState::kExamined;
  return 0;
}

}  // namespace tallex
