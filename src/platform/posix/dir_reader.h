// Reading one directory for a search, wherever it was opened: checked to
// be the directory that was found there, then listed, or its kept listing
// taken. The same reader serves the search on the main thread and the
// workers that read ahead; examining the entries is the examiner's.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/entry.h"
#include "platform/posix/dir_state.h"
#include "platform/posix/kept_listings.h"
#include "platform/posix/listing.h"
#include "platform/unique_fd.h"

namespace tallex {

/// A directory's descriptor as a read holds it: its own, closed when the
/// read lets it go, or borrowed from the chain of the current directory,
/// which keeps it open for as long as the search that borrowed it.
class DirFd {
 public:
  DirFd() = default;
  explicit DirFd(UniqueFd owned) : owned_(std::move(owned)), fd_(owned_.get()) {}
  static DirFd borrowed(int fd) {
    DirFd borrowed;
    borrowed.fd_ = fd;
    return borrowed;
  }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  bool owned() const { return static_cast<bool>(owned_); }
  /// Gives up what it owns, leaving nothing: none when it was borrowed.
  UniqueFd take_owned() {
    fd_ = -1;
    return std::move(owned_);
  }
  /// Makes it its own, for work that may outlive the lender: a copy of a
  /// borrowed one. False when none can be had.
  bool own();
  /// Lets it go: closed when owned.
  void reset() {
    owned_.reset();
    fd_ = -1;
  }

 private:
  UniqueFd owned_;
  int fd_ = -1;
};

/// A directory opened for a search by whoever opens it (the chain, or a
/// worker below the start), already checked to be the one its parent's
/// search found.
struct OpenedDir {
  DirFd fd;
  DirState state;            ///< what the descriptor's status said before reading
  bool read_before = false;  ///< the descriptor was read from: rewound first
};

/// Opens the directory `path` below `dir_fd` for reading (or, with
/// `access` O_PATH, only to pass through) in one call, resolved as the
/// RESOLVE_ bits of `resolve` say: -1 with errno set when it cannot be.
int open_dir_at(int dir_fd, const char* path, std::uint64_t resolve, int access = O_RDONLY);

/// Opens `native` (relative, with slashes) below the directory `base_fd`
/// on `base_device`, through no link and into no other file system, and
/// checks that it is `id` when that is known: 0, or the errno of the
/// failure (EXDEV for another file system, ESTALE for another directory).
int open_beneath(int base_fd, std::uint64_t base_device, const char* native, const EntryId& id,
                 OpenedDir& out);

/// Opens `name` (NUL-terminated), one name (neither "." nor ".." nor holding a slash), in the
/// open directory `parent_fd`, which lies below the base on `base_device`,
/// and checks it as `open_beneath` does. The kernel walks one name, not the
/// whole path, and takes no lock of all the mounts, which a resolution
/// beneath a base takes at its end and which threads opening at once queue
/// for.
int open_below(int parent_fd, std::uint64_t base_device, const char* name, const EntryId& id, OpenedDir& out);

class Slice;

/// A directory's listing and descriptor while its entries are examined,
/// shared with the slices that examine it, so that both live as long as
/// any of them does.
struct Examination {
  Listing listing;
  /// Borrowed only while no slice shares it; none once it is examined.
  DirFd fd;
  std::uint64_t device = 0;  ///< of the directory
};

/// One directory read for a search: opened, checked, listed (or its kept
/// listing taken), and its entries examined, or being examined in slices.
struct DirRead {
  /// 0, or why it could not be read: an errno, ESTALE for a directory that
  /// is not the one found there, EXDEV for another file system.
  int error = 0;
  DirState state;  ///< from the descriptor it was read from, before reading
  std::int64_t read_at_ns = 0;
  bool listed = false;  ///< read from its descriptor, not taken as kept
  /// Taken as kept with all its entries examined as the walk read it: the
  /// search examines only what that missed (a failure), as it meets it,
  /// rather than look at every entry first.
  bool examined_ahead = false;
  std::shared_ptr<Examination> examination;
  std::vector<std::shared_ptr<Slice>> slices;  ///< in the order of their entries
};

/// The time now, in nanoseconds since 1970, as directory times are told.
std::int64_t now_ns();

/// How long entries examined as the walk read their directory serve the
/// pass, which shows what its own time finds and here follows at once: as
/// long as a directory's times take to settle. A wait between (a question
/// before an overwrite) has them examined again.
inline constexpr std::int64_t kFreshExamination = 2'000'000'000;

/// Lists directories, one thread's: its buffer and scratch are used again
/// from one directory to the next.
class DirReader {
 public:
  DirReader();

  /// Lists a directory its own way (with its buffer, into the read's
  /// examination, which owns the descriptor): 0, or the errno of the failure.
  using Lister = std::function<int(int fd, std::span<char> buffer, DirRead& read)>;

  /// Lists `dir` into a new read: the listing `kept` from the walk when it
  /// serves the directory as it is now, else what the directory holds, by
  /// `lister` when given. Entries that `kept` had examined as it was read
  /// stay so when that was less than `kFreshExamination` ago.
  std::shared_ptr<DirRead> read(OpenedDir dir, std::optional<KeptListing> kept,
                                const Lister* lister = nullptr);

 private:
  // Left uninitialised on purpose: only what getdents wrote is read.
  std::unique_ptr<char[]> buffer_;
  Listing scratch_;
};

}  // namespace tallex
