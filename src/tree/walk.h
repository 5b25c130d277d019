// The walk that finds every directory below the start directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_state.h"
#include "platform/platform.h"
#include "text/text_sink.h"
#include "tree/dir_node.h"

namespace tallex {

class TreeWalk {
 public:
  TreeWalk(Platform& platform, TextSink& console, RunTotals& totals, DirList& dirs)
      : platform_(platform), console_(console), totals_(totals), dirs_(dirs) {}

  /// Seeds the directory list with the start directory (the root of
  /// `drive` with `start_at_root`, else `start_dir`, which must be current)
  /// and walks everything below it. A directory below the start that
  /// cannot be entered or listed is named on the console and kept as one
  /// that holds nothing. Throws FatalError when the start directory cannot
  /// be listed, or on any other failure of the system.
  void build(const RunSettings& settings, const std::string& start_dir);

  /// Appends every directory below `path` to the list and returns how many
  /// there are. `path` has no trailing backslash ("C:" for a root) and is
  /// the current directory.
  std::int32_t walk_tree(const std::string& path);

 private:
  struct Level;

  void insert_directory(const std::string& parent, const SearchEntry& entry,
                        std::vector<DirNode>& list);
  void enter_level(std::vector<Level>& levels, const std::string& path, std::size_t node);
  void list_level(Level& level, const std::string& path);
  /// Names the directory `node` on the console as left out, for `reason`.
  void left_out(std::size_t node, const std::string& reason);

  Platform& platform_;
  TextSink& console_;
  RunTotals& totals_;
  DirList& dirs_;
  SearchEntry entry_;
  std::uint32_t walk_level_ = 0;
  std::uint32_t entries_seen_ = 0;
  std::uint32_t spinner_index_ = 0;
  std::int32_t dirs_listed_ = 0;
  std::vector<UpcomingSearch> upcoming_;
};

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

/// The console text for a directory left out of the survey, and why.
std::string left_out_text(const std::string& path, const std::string& reason);
/// The console text for a failure of the system while reading `path`.
std::string cannot_read_text(const std::string& path, const std::string& reason);

}  // namespace tallex
