/*
 * Holds listings within a budget of bytes and hands each out at most once, if the write time still
 * matches.
 */
#include "platform/win32/kept_listings.h"

namespace tallex {

bool KeptListings::keep(const std::string& path, const FILETIME& written, std::vector<FoundEntry>&& entries,
                        std::size_t bytes) {
  // The old listing goes first, freeing its bytes, even if the new one then proves too big.
  if (const auto old = kept_.find(path); old != kept_.end()) {
    used_ -= old->second.bytes;
    kept_.erase(old);
  }
  // used_ never exceeds budget_, so this subtraction cannot wrap.
  if (bytes > budget_ - used_) return false;
  used_ += bytes;
  kept_.insert_or_assign(path, Kept{written, std::move(entries), bytes});
  return true;
}

std::optional<std::vector<FoundEntry>> KeptListings::take(const std::string& path, const FILETIME& written) {
  const auto found = kept_.find(path);
  if (found == kept_.end()) return std::nullopt;
  Kept kept = std::move(found->second);
  kept_.erase(found);
  used_ -= kept.bytes;
  if (kept.written.dwLowDateTime != written.dwLowDateTime ||
      kept.written.dwHighDateTime != written.dwHighDateTime)
    return std::nullopt;
  return std::move(kept.entries);
}

}  // namespace tallex
