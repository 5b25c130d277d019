#include "tree/look_ahead.h"

#include <algorithm>

namespace tallex {

namespace {

constexpr std::size_t kWindowDirectories = 4096;
constexpr std::uint64_t kWindowEntries = std::uint64_t{64} * 1024;

// What a directory weighs in the window: its entries, and itself.
std::uint64_t weight(const DirNode& node) { return std::uint64_t{node.entries} + 1; }

// Directories that a walk reads: not those it need not enter.
bool walked(const DirNode& node) { return !node.unreadable && !node.holds_no_directory; }

}  // namespace

void LookAhead::announce(Platform& platform, const std::vector<DirNode>& dirs, std::size_t next,
                         const SearchRequest& request, std::vector<UpcomingSearch>& scratch) {
  for (; passed_ < next && passed_ < announced_; ++passed_) entries_ahead_ -= told(dirs[passed_]);
  passed_ = std::max(passed_, next);
  announced_ = std::max(announced_, next);
  if (announced_ >= dirs.size()) return;
  if (announced_ - next > kWindowDirectories / 2 || entries_ahead_ > kWindowEntries / 2) return;
  scratch.clear();
  while (announced_ < dirs.size() && announced_ - next < kWindowDirectories &&
         entries_ahead_ < kWindowEntries) {
    const DirNode& node = dirs[announced_++];
    entries_ahead_ += told(node);
    if (searched(node)) scratch.push_back(UpcomingSearch{node.path, node.id, node.entries});
  }
  if (!scratch.empty()) platform.expect_searches(scratch, request);
}

bool LookAhead::searched(const DirNode& node) const { return for_walk_ ? walked(node) : !node.unreadable; }

std::uint64_t LookAhead::told(const DirNode& node) const { return searched(node) ? weight(node) : 0; }

}  // namespace tallex
