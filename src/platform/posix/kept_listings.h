// Listings that the walk read, kept for the pass's search of the same
// directories while they provably stay as they were, and the descriptors
// they were read from. No system calls but closing those: the caller tells
// what each directory's status says.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "core/entry.h"
#include "platform/posix/dir_state.h"
#include "platform/posix/listing.h"
#include "platform/unique_fd.h"

namespace tallex {

/// The key a listing is kept by: a hash of the directory's full path.
std::uint64_t path_key(std::string_view path);

struct KeptListing {
  std::uint64_t path_key = 0;
  DirState state;  ///< of the directory when it was read
  Listing listing;
  UniqueFd fd;  ///< the descriptor it was read from, when that was kept too
};

/// Whether `kept` serves a search of a directory whose status says `now`:
/// the same directory, unchanged since it was read.
inline bool serves(const KeptListing& kept, const DirState& now) { return kept.state == now; }

class KeptListings {
 public:
  /// At most `budget_bytes` of listings and `budget_fds` descriptors.
  explicit KeptListings(std::size_t budget_bytes, std::size_t budget_fds = 0)
      : budget_(budget_bytes), budget_fds_(budget_fds) {}

  /// Keeps `listing`, read from a directory in `state` (an fstat of the
  /// descriptor it was read from, taken before reading) at `read_at_ns`,
  /// for a search of `path_key` later: only when the directory had settled
  /// and the budget allows. Listings are kept in the order of the searches
  /// to come; `beyond_budget`: whatever its size. False when not kept;
  /// `listing` is left as it was then.
  bool keep(std::uint64_t path_key, const DirState& state, std::int64_t read_at_ns, Listing& listing,
            bool beyond_budget = false);

  /// Takes out what was kept for `path_key`; nothing when nothing was. The
  /// searches come in the order the listings were kept, so what is asked
  /// for is at the front, or a little further when a directory went away
  /// meanwhile (what comes before it will never be asked for, and goes).
  /// A hash that two paths share is told apart by `serves`.
  std::optional<KeptListing> take(std::uint64_t path_key);

  /// Makes every kept listing's entries examined as it was read be
  /// examined again by the search that takes it.
  void forget_examined_ahead() {
    for (KeptListing& kept : kept_) kept.listing.examined_ahead_ns = 0;
  }
  /// Whether descriptors are kept at all.
  bool keeps_descriptors() const { return budget_fds_ > 0; }
  /// Keeps `fd`, the descriptor of the directory `id` that the listing kept
  /// for `path_key` was read from, beside it: only for one of the latest
  /// listings and within the budget. False when not kept (`fd` is then
  /// closed).
  bool attach(std::uint64_t path_key, const EntryId& id, UniqueFd fd);

  std::size_t bytes() const { return bytes_; }
  std::size_t descriptors() const { return fds_; }
  bool empty() const { return kept_.empty(); }

 private:
  std::size_t budget_;
  std::size_t budget_fds_;
  std::size_t bytes_ = 0;
  std::size_t fds_ = 0;
  std::deque<KeptListing> kept_;
};

}  // namespace tallex
