/*
 * Keeps the platform informed of upcoming searches through a sliding window over a directory list.
 * Both `announce` forms differ only in how they build a path and share `tell`, which drops what
 * the search has passed, then refills the window if it has run low. The counters carry over
 * between calls, so one object serves one list, with `next` moving forward.
 */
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

void LookAhead::announce(Platform& platform, const DirList& dirs, std::size_t next,
                         const SearchRequest& request) {
  // The path builder stays bound to the list of the first call, which must outlive it.
  if (!list_paths_) list_paths_.emplace(dirs);
  tell(platform, dirs, next, request,
       [&](std::size_t index) -> std::string_view { return (*list_paths_)[index]; });
}

void LookAhead::announce(Platform& platform, const std::vector<DirNode>& dirs, std::size_t next,
                         const SearchRequest& request, std::string_view parent) {
  std::string path;
  tell(platform, dirs, next, request, [&](std::size_t index) -> std::string_view {
    path.assign(parent);
    append_name(path, dirs[index].name);
    return path;
  });
}

template <typename Dirs, typename PathOf>
void LookAhead::tell(Platform& platform, const Dirs& dirs, std::size_t next, const SearchRequest& request,
                     PathOf path_of) {
  // The walk has moved the nodes it passed out of its list, but `told` reads just flags and the
  // entry count, which a move leaves unchanged.
  for (; passed_ < next && passed_ < announced_; ++passed_) entries_ahead_ -= told(dirs[passed_]);
  passed_ = std::max(passed_, next);
  // If the search has overtaken the window, telling resumes at `next`, not at directories already
  // searched.
  announced_ = std::max(announced_, next);
  if (announced_ >= dirs.size()) return;
  // Refills only when at most 2,048 directories and at most 32,768 entries are still ahead.
  if (announced_ - next > kWindowDirectories / 2 || entries_ahead_ > kWindowEntries / 2) return;
  const std::size_t longest = platform.longest_expected_path();
  // The paths told, one after another, and where each ends.
  std::string paths;
  // Offsets, not views, because appending to `paths` may move its text.
  std::vector<std::size_t> ends;
  std::vector<std::size_t> chosen;
  // The limits are tested before a directory is taken, so the last one may carry the entries past
  // the limit, and a single huge directory is still told.
  while (announced_ < dirs.size() && announced_ - next < kWindowDirectories &&
         entries_ahead_ < kWindowEntries) {
    const std::size_t index = announced_++;
    const DirNode& node = dirs[index];
    entries_ahead_ += told(node);
    // A directory skipped here still counts as announced, and one skipped for its long path keeps
    // its weight in the window.
    if (!searched(node) || node.path_size > longest) continue;
    paths += path_of(index);
    ends.push_back(paths.size());
    chosen.push_back(index);
  }
  if (chosen.empty()) return;
  // The views are made once every path is in place.
  std::vector<UpcomingSearch> upcoming;
  upcoming.reserve(chosen.size());
  std::size_t begin = 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const DirNode& node = dirs[chosen[i]];
    upcoming.push_back(
        UpcomingSearch{std::string_view(paths).substr(begin, ends[i] - begin), node.id, node.entries});
    begin = ends[i];
  }
  // The list and the text its views point to last only until this function returns.
  platform.expect_searches(upcoming, request);
}

bool LookAhead::searched(const DirNode& node) const { return for_walk_ ? walked(node) : !node.unreadable; }

// Adding and subtracting both go through this, so a directory that is not searched weighs nothing
// either way.
std::uint64_t LookAhead::told(const DirNode& node) const { return searched(node) ? weight(node) : 0; }

}  // namespace tallex
