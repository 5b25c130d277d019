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

  /// Appends every directory below the start, the current directory, to
  /// the list and returns how many there are.
  std::int32_t walk_tree();

  /// Adds the directory `entry` found in `path_`, the directory `parent`
  /// of the list (kNoParent: `entry` is the start, `path_` its path), whose
  /// path is `parent_chars` characters long.
  void insert_directory(const SearchEntry& entry, std::uint32_t parent, std::uint32_t parent_chars,
                        std::vector<DirNode>& list);
  /// Enters the directory `node` of the list, a sub-directory of the
  /// deepest level (or the start, as the first), and lists it.
  void enter_level(std::vector<Level>& levels, std::size_t node);
  void list_level(Level& level);
  /// Names the directory `node`, whose path is `path_`, on the console as
  /// left out, for `reason`.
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
  std::string path_;                        // of the directory being walked
  const SearchRequest* request_ = nullptr;  // what each directory is searched for
};

}  // namespace tallex
