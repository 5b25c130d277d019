// Which directories of the list will be searched next, told to the
// platform a window at a time so that it may read them ahead.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "tree/dir_node.h"

namespace tallex {

/// Tells the platform, a window at a time, which directories of a list
/// will be searched next, so that it may read them ahead. The window holds
/// at most 4,096 directories and 65,536 entries, and is topped up once less
/// than half of it is left, not a directory at a time.
class LookAhead {
 public:
  /// `for_walk`: the directories are the walk's, which passes over those
  /// that hold no sub-directory.
  explicit LookAhead(bool for_walk = false) : for_walk_(for_walk) {}

  /// `dirs` from `next` on will be searched for `request`, in their order;
  /// directories already found unreadable are passed over. `scratch` is
  /// memory to reuse.
  void announce(Platform& platform, const std::vector<DirNode>& dirs, std::size_t next,
                const SearchRequest& request, std::vector<UpcomingSearch>& scratch);

 private:
  /// Whether `node` will be searched, and what it weighs in the window.
  bool searched(const DirNode& node) const;
  std::uint64_t told(const DirNode& node) const;

  bool for_walk_;
  std::size_t announced_ = 0;  // of the list, those told
  std::size_t passed_ = 0;     // of those, the ones searched by now
  std::uint64_t entries_ahead_ = 0;
};

}  // namespace tallex
