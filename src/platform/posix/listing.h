// Reading one directory and examining its entries: the work that a search
// does on the main thread or that workers do for it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/dir_state.h"
#include "platform/posix/local_time.h"

namespace tallex {

/// kGone: left out on purpose (another file system). kVanished: named by
/// the read, yet no longer there to be examined.
enum class EntryState : std::uint8_t { kUnexamined, kExamined, kGone, kVanished };

/// A copy of what a search asks, for work that must outlive the caller's.
struct RequestCopy {
  std::vector<std::string> patterns;
  SearchRequest request;  ///< over `patterns`

  explicit RequestCopy(const SearchRequest& asked);
  /// Whether `asked` asks the same.
  bool same_as(const SearchRequest& asked) const;
};

/// One entry of a directory as read.
struct ListedEntry {
  std::uint32_t name_at = 0;  ///< offset of its name (NUL-terminated) in the names
  std::uint32_t name_size = 0;
  unsigned char type = 0;  ///< d_type
  EntryState state = EntryState::kUnexamined;
  // Once examined:
  bool two_links = false;  ///< a directory's link count is 2
  std::uint16_t write_date = 0;
  std::uint16_t write_time = 0;
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  ///< seconds since 1970
  std::uint32_t modified_ns = 0;
  std::int32_t utc_offset = 0;  ///< of the local time then
  std::uint64_t inode = 0;      ///< a directory's
  std::uint32_t entries = 0;  ///< a directory's likely number of entries
};

/// A directory's entries in the order of the directory read.
struct Listing {
  std::string names;
  std::vector<ListedEntry> entries;
  /// When its entries were examined as it was read, for a search to come,
  /// on the steady clock: 0 when they were not; and whether all of it was, or only what fitted
  /// the room first made for it.
  std::int64_t examined_ahead_ns = 0;
  bool examined_ahead_whole = false;

  // By the names' start alone: workers read the names while more are
  // added behind them, within the room made.
  std::string_view name(const ListedEntry& entry) const {
    return std::string_view(names.data() + entry.name_at, entry.name_size);
  }
  const char* c_name(const ListedEntry& entry) const { return names.data() + entry.name_at; }
  /// What it takes of memory.
  std::size_t bytes() const { return names.capacity() + entries.capacity() * sizeof(ListedEntry); }
  void clear() {
    names.clear();
    entries.clear();
    examined_ahead_ns = 0;
    examined_ahead_whole = false;
  }
  /// Every entry to be examined afresh, as when first read.
  void forget_examined();
};

/// One read of the directory `fd` into `buffer`: the bytes it gave, 0 at
/// the end, or minus the errno of the failure.
long read_entries(int fd, std::span<char> buffer);

/// Appends to `listing` the entries of a read's `bytes`: at most
/// `bytes.size() / kLeastRecord` entries and `bytes.size()` bytes of names.
inline constexpr std::size_t kLeastRecord = 20;
void append_entries(std::span<const char> bytes, Listing& listing);

/// Reads the whole directory `fd` into `out`, by way of `scratch`, whose
/// memory is used again from one directory to the next, so that `out` is
/// made once at its size (a wide directory's takes the scratch's memory
/// instead): 0, or the errno of the failure.
int read_listing(int fd, std::span<char> buffer, Listing& scratch, Listing& out);

/// What `st` tells of whether a directory changed.
DirState state_of(const struct stat& st);

/// Which file `st` tells of.
inline EntryId identity_of(const struct stat& st) { return EntryId{st.st_dev, st.st_ino}; }
/// Whether what `statx` looked at is the root of a mount (another disk, or
/// a bind mount), as far as the kernel tells.
inline bool is_mount_root(const struct statx& st) {
  return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

/// The attribute bits of an entry of `mode` named `name`.
std::uint32_t attributes_of(mode_t mode, std::string_view name);

/// The kind bits a directory read tells without examining the entry.
std::uint32_t attributes_of_type(unsigned char type, std::string_view name);

/// What a search for `request` does with an entry not yet examined that a
/// pattern matched: leave it out, give it with the kind bits of the
/// directory read alone, or examine it.
enum class Unexamined { kLeaveOut, kKindAlone, kExamine };
Unexamined judge_unexamined(const Listing& listing, const ListedEntry& entry, const SearchRequest& request);

/// Whether a search for `request` examines `entry`, not examined yet: a
/// pattern matches it, and its kind alone does not decide.
bool unexamined_needs_examining(const Listing& listing, const ListedEntry& entry,
                                const SearchRequest& request);

/// Whether a search for `request` examines `entry`: it is not examined
/// yet, a pattern matches it, and its kind alone does not decide. Asked of
/// every entry of a listing, most of them examined already where the walk
/// examined them as it read.
inline bool needs_examining(const Listing& listing, const ListedEntry& entry, const SearchRequest& request) {
  return entry.state == EntryState::kUnexamined && unexamined_needs_examining(listing, entry, request);
}

/// Examines `entry` of the directory `fd`, which lies on `device`: 0, or
/// the errno of the failure. An entry that vanished since the read is
/// marked so, for the search to tell; a directory on another file system
/// (a mount point, a bind mount too) is marked gone.
int examine_entry(int fd, std::uint64_t device, LocalTime& local_time, Listing& listing, ListedEntry& entry);

}  // namespace tallex
