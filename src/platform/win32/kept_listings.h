// The walk's listings, kept for the pass: a search on Windows gives every
// entry's details, so a directory that has not changed since the walk read
// it need not be read again. Each is kept with the directory's own last
// write time, which the system moves whenever an entry comes, goes or is
// renamed; the pass takes it only while that time is unchanged, and a
// directory written in the two seconds before it was read is not kept.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win32/dir_search.h"

namespace tallex {

class KeptListings {
 public:
  explicit KeptListings(std::size_t budget) : budget_(budget) {}

  /// Keeps `entries`, of `bytes`, for the directory `path` as it was at
  /// `written`; false (and nothing kept) over the budget.
  bool keep(const std::string& path, const FILETIME& written, std::vector<FoundEntry>&& entries,
            std::size_t bytes);
  /// The listing kept for `path` if the directory was last written at
  /// `written` then too; either way it is kept no longer.
  std::optional<std::vector<FoundEntry>> take(const std::string& path, const FILETIME& written);
  bool empty() const { return kept_.empty(); }

 private:
  struct Kept {
    FILETIME written;
    std::vector<FoundEntry> entries;
    std::size_t bytes;
  };
  std::unordered_map<std::string, Kept> kept_;
  std::size_t budget_;
  std::size_t used_ = 0;
};

}  // namespace tallex
