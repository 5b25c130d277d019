// The directories of a run, in the order the report shows them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/entry.h"

namespace tallex {

/// The start directory's parent.
inline constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;

/// A directory keeps its name and its parent, not its path: a path is built
/// only to show or open it (`dir_path`, `DirPaths`), so that the list grows
/// with the names alone, however deep the tree.
struct DirNode {
  /// Its name in its parent, exactly as found; for the start directory its
  /// whole path. A path is the drive, colon, backslash and names joined by
  /// backslashes, with no trailing backslash except for a root start
  /// directory ("C:\").
  std::string name;
  std::uint32_t parent = kNoParent;  ///< its parent's index in the list
  std::uint32_t path_size = 0;       ///< bytes of its path
  std::uint32_t attributes = 0;  ///< of the directory's entry in its parent
  std::uint32_t date = 0;        ///< FDATE of that entry
  std::uint32_t time = 0;        ///< FTIME of that entry
  std::int64_t modified = 0;     ///< its last write exactly: seconds since 1970
  std::uint32_t modified_ns = 0;  ///< and nanoseconds
  std::int32_t utc_offset = 0;    ///< the local time's offset then
  EntryId id;                    ///< which directory its parent's search found
  /// Entries it holds once the walk listed it; until then what its
  /// parent's search guessed (0: nothing).
  std::uint32_t entries = 0;
  std::int32_t depth = 0;        ///< 0 for the start directory
  bool unreadable = false;       ///< could not be entered or listed: holds nothing
  bool unnamable = false;        ///< its name holds a backslash: no path names it, and it is left out
  bool vanished = false;         ///< its parent's listing named it, yet it could not be examined: left out
  /// Its parent's search showed it holds no sub-directory: the walk has
  /// nothing to find in it, and leaves reading it to the pass.
  bool holds_no_directory = false;
  /// Directories below this one; for the start directory all directories
  /// of the list, itself included.
  std::int32_t subtree_dirs = 0;
};

/// Depth-first pre-order: each directory is followed by everything below
/// it, siblings in byte order of their paths. The start directory is first.
/// In blocks, not one array: a list that grows never holds its old copies
/// beside the new one (the heaps keep what is freed), and a directory's
/// place in memory stays.
using DirList = std::deque<DirNode>;

/// Appends to the path `parent` the backslash (none after a root's "C:\")
/// and the name of a directory in it.
void append_name(std::string& parent, std::string_view name);

/// The path of `dirs[index]`, built from the names up its parents.
std::string dir_path(const DirList& dirs, std::size_t index);

/// The paths of a list's directories, each built from the one before: in
/// the list's order, a step costs the length of a name, not of a path.
class DirPaths {
 public:
  explicit DirPaths(const DirList& dirs) : dirs_(&dirs) {}

  /// The path of `dirs[index]`, valid until the next call.
  const std::string& operator[](std::size_t index);

 private:
  const DirList* dirs_;
  std::string path_;
  std::vector<std::uint32_t> chain_;  // the directories path_ names, from the start down
  std::vector<std::size_t> ends_;     // where each of their paths ends in path_
  std::vector<std::uint32_t> below_;  // scratch: those still to add, deepest first
};

}  // namespace tallex
