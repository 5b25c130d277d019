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
#include "tree/exclusions.h"
#include "tree/look_ahead.h"

namespace tallex {

class TreeWalk {
 public:
  TreeWalk(Platform& platform, TextSink& console, RunTotals& totals, DirList& dirs)
      : platform_(platform), console_(console), totals_(totals), dirs_(dirs) {}

  /// Seeds the directory list with the start directory (the root of
  /// `drive` with `start_at_root`, else `start_dir`, which must be current)
  /// and walks everything below it but the directories that `exclusions`
  /// leave out, which are never entered, listed, counted nor shown (they
  /// count in `excluded` alone). A directory below the start that
  /// cannot be entered or listed is named on the console and kept as one
  /// that holds nothing. Throws FatalError when the start directory cannot
  /// be listed, or on any other failure of the system.
  void build(const RunSettings& settings, const std::string& start_dir);

 private:
  struct Level;

  /// Appends every directory below `path` to the list and returns how many
  /// there are. `path` has no trailing backslash ("C:" for a root) and is
  /// the current directory.
  std::int32_t walk_tree(const std::string& path);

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
  Exclusions exclusions_;
  SearchEntry entry_;
  std::uint32_t walk_level_ = 0;
  std::uint32_t entries_seen_ = 0;
  std::uint32_t spinner_index_ = 0;
  std::int32_t dirs_listed_ = 0;
  std::vector<UpcomingSearch> upcoming_;
};

}  // namespace tallex
