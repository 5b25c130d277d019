// Which directories of a list will be searched next, told to the
// platform a window at a time so that it may read them ahead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tree/dir_node.h"

namespace tallex {

/// Tells the platform, a window at a time, which directories of a list
/// will be searched next, so that it may read them ahead. The window holds
/// at most 4,096 directories and 65,536 entries, and is topped up once less
/// than half of it is left, not a directory at a time. A directory whose
/// path is longer than the platform can read ahead is not told, so its
/// path is never built.
class LookAhead {
 public:
  /// `for_walk`: the directories are the walk's, which passes over those
  /// that hold no sub-directory.
  explicit LookAhead(bool for_walk = false) : for_walk_(for_walk) {}

  /// The directories of the list `dirs` from `next` on will be searched
  /// for `request`, in their order; directories already found unreadable
  /// are passed over.
  void announce(Platform& platform, const DirList& dirs, std::size_t next, const SearchRequest& request);
  /// The same for `dirs`, the sub-directories of the directory `parent`
  /// (its path).
  void announce(Platform& platform, const std::vector<DirNode>& dirs, std::size_t next,
                const SearchRequest& request, std::string_view parent);

 private:
  template <typename Dirs, typename PathOf>
  void tell(Platform& platform, const Dirs& dirs, std::size_t next, const SearchRequest& request,
            PathOf path_of);
  /// Whether `node` will be searched, and what it weighs in the window.
  bool searched(const DirNode& node) const;
  std::uint64_t told(const DirNode& node) const;

  bool for_walk_;
  std::size_t announced_ = 0;  // of the list, those told
  std::size_t passed_ = 0;     // of those, the ones searched by now
  std::uint64_t entries_ahead_ = 0;
  std::optional<DirPaths> list_paths_;  // of the list told, once told
};

}  // namespace tallex
