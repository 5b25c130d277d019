// The directories of a run, in the order the report shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/entry.h"

namespace tallex {

struct DirNode {
  /// Drive, colon, backslash and names joined by backslashes; no trailing
  /// backslash except for a root start directory ("C:\").
  std::string path;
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
using DirList = std::vector<DirNode>;

}  // namespace tallex
