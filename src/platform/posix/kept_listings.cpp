#include "platform/posix/kept_listings.h"

#include <functional>
#include <utility>

namespace tallex {

std::uint64_t path_key(std::string_view path) {
  // Eight bytes at a time: a deep tree's paths run to hundreds of
  // kilobytes. A collision costs nothing, since a listing is taken only
  // for the directory (device and inode) it was read from.
  return std::hash<std::string_view>{}(path);
}

bool KeptListings::keep(std::uint64_t path_key, const DirState& state, std::int64_t read_at_ns,
                        Listing& listing, bool beyond_budget) {
  if (!settled(state, read_at_ns)) return false;
  const std::size_t bytes = listing.bytes();
  if (bytes_ + bytes > budget_ && !beyond_budget) return false;
  kept_.push_back(KeptListing{path_key, state, std::move(listing), UniqueFd()});
  bytes_ += bytes;
  listing = Listing{};
  return true;
}

std::optional<KeptListing> KeptListings::take(std::uint64_t path_key) {
  constexpr std::size_t kLookAhead = 8;
  std::size_t at = 0;
  while (at < kept_.size() && at < kLookAhead && kept_[at].path_key != path_key) ++at;
  if (at == kept_.size() || at == kLookAhead) return std::nullopt;
  for (std::size_t i = 0; i <= at; ++i) {
    bytes_ -= kept_[i].listing.bytes();
    if (kept_[i].fd) --fds_;
  }
  kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(at));
  std::optional<KeptListing> kept(std::move(kept_.front()));
  kept_.pop_front();
  return kept;
}

bool KeptListings::attach(std::uint64_t path_key, const EntryId& id, UniqueFd fd) {
  // A directory's descriptor is let go a few levels deeper on in the walk,
  // or when the walk leaves the sub-tree it heads: its listing is among
  // the latest, unless the sub-tree was wide.
  constexpr std::size_t kReach = 64;
  if (fds_ >= budget_fds_) return false;
  for (std::size_t back = 0; back < kept_.size() && back < kReach; ++back) {
    KeptListing& kept = kept_[kept_.size() - 1 - back];
    if (kept.path_key != path_key) continue;
    if (kept.fd || kept.state.device != id.device || kept.state.inode != id.inode) return false;
    kept.fd = std::move(fd);
    ++fds_;
    return true;
  }
  return false;
}

}  // namespace tallex
