#include "tree/walk.h"

#include <algorithm>

#include "core/fatal.h"
#include "text/columns.h"
#include "text/format.h"

namespace tallex {

namespace {

constexpr char kSpinner[] = "|/-\\";
const std::string kEveryName[] = {"*.*"};
// Every entry, of which only the directories need examining; the pass will
// search each directory again.
const SearchRequest kWalkSearch{kEveryName, kSearchAll, true, true};

FatalError cannot_change_to(const std::string& path) {
  return FatalError(format("\nCannot change to: %s\n\a", printable(path).c_str()));
}

}  // namespace

void announce_ahead(Platform& platform, const std::vector<DirNode>& dirs, std::size_t next,
                    std::size_t& announced, std::vector<std::string_view>& scratch,
                    const SearchRequest& request) {
  // Topped up in batches, half a window at a time.
  constexpr std::size_t kWindow = 256;
  if (announced > next + kWindow / 2 || announced >= dirs.size()) return;
  announced = std::max(announced, next);
  scratch.clear();
  for (; announced < dirs.size() && announced < next + kWindow; ++announced) {
    if (!dirs[announced].unreadable) scratch.push_back(dirs[announced].path);
  }
  platform.expect_searches(scratch, request);
}

std::string left_out_text(const std::string& path) {
  return format("%-78s\n", ("Cannot read: " + printable(path) + " - left out").c_str());
}

std::string cannot_read_text(const std::string& path, const std::string& reason) {
  return format("\nCannot read: %s: %s\n\a", printable(path).c_str(), reason.c_str());
}

// One directory being walked: its sub-directories in path order, and how
// far the walk has gone through them.
struct TreeWalk::Level {
  std::vector<DirNode> subdirs;  // in path order once the search is done
  std::size_t next = 0;
  std::size_t node = 0;          // its index in the directory list
  std::int32_t count = 0;        // sub-directories entered
  std::int32_t total = 0;        // directories below those
  std::size_t announced = 0;     // sub-directories told to the platform
  bool entered = false;          // whether leaving it means changing back
};

void TreeWalk::build(const RunSettings& settings, const std::string& start_dir) {
  SearchEntry start;
  std::string start_text;
  if (settings.start_at_root) {
    platform_.change_dir("\\");
    start.attributes = platform_.path_attributes("\\").value_or(kAttrDirectory) & 0xFFu;
    start_text = format("%c:\\", 'A' + settings.drive - 1);
  } else {
    // A root has no "." entry on some systems: it then carries only its
    // directory bit and no date or time.
    const std::string dot[] = {"."};
    if (platform_.search_first({dot, kAttrDirectory, false}, start) != SearchStatus::kFound)
      start = SearchEntry{};
    if (start.attributes == 0) start.attributes = kAttrDirectory;
    start_text = start_dir;
  }
  start.name.clear();
  insert_directory(start_text, start, dirs_);
  console_.write("Searching Drive for Sub-directories\n");

  std::string walk_path = start_text;
  if (!walk_path.empty() && walk_path.back() == '\\') walk_path.pop_back();
  dirs_.front().subtree_dirs = walk_tree(walk_path) + 1;
}

std::int32_t TreeWalk::walk_tree(const std::string& path) {
  // The levels are kept on a stack of their own, not the call stack, so
  // that no depth of tree can exhaust it.
  std::vector<Level> levels;
  enter_level(levels, path, 0);
  for (;;) {
    Level& level = levels.back();
    if (level.next < level.subdirs.size()) {
      announce_ahead(platform_, level.subdirs, level.next, level.announced, upcoming_, kWalkSearch);
      DirNode node = std::move(level.subdirs[level.next++]);
      node.depth = static_cast<std::int32_t>(walk_level_);
      ++level.count;
      ++totals_.directories;
      ++totals_.directories_found;
      dirs_.push_back(std::move(node));
      enter_level(levels, dirs_.back().path, dirs_.size() - 1);
      continue;
    }
    const std::int32_t below = level.count + level.total;
    const std::size_t node = level.node;
    if (level.entered) {
      // Back to the parent, where the walk came from: an entered level
      // always has one below it on the stack.
      const DirStatus back = platform_.change_dir("..");
      if (back != DirStatus::kOk) {
        const std::string& parent = dirs_[levels[levels.size() - 2].node].path;
        if (back == DirStatus::kFailed) throw FatalError(cannot_read_text(parent, platform_.last_error()));
        throw cannot_change_to(parent);
      }
    }
    --walk_level_;
    levels.pop_back();
    if (levels.empty()) return below;
    dirs_[node].subtree_dirs = below;
    levels.back().total += below;
  }
}

void TreeWalk::enter_level(std::vector<Level>& levels, const std::string& path, std::size_t node) {
  ++walk_level_;
  levels.emplace_back();
  Level& level = levels.back();
  level.node = node;
  if (walk_level_ > 1) {
    switch (platform_.change_dir(path)) {
      case DirStatus::kOk:
        level.entered = true;
        break;
      case DirStatus::kUnreadable:
        left_out(node);
        return;
      case DirStatus::kFailed:
        throw FatalError(cannot_read_text(path, platform_.last_error()));
    }
  }
  list_level(level, path);
}

void TreeWalk::list_level(Level& level, const std::string& path) {
  // Only directories matter here: the other entries are counted, never
  // examined.
  SearchStatus status = platform_.search_first(kWalkSearch, entry_);
  for (; status == SearchStatus::kFound; status = platform_.search_next(entry_)) {
    ++entries_seen_;
    if (entries_seen_ % 101 == 0) {
      spinner_index_ = entries_seen_ % 4;
      if (console_.shows_progress()) console_.write(format("%c\r", kSpinner[spinner_index_]));
    }
    if ((entry_.attributes & kAttrDirectory) != 0) insert_directory(path, entry_, level.subdirs);
  }
  if (status == SearchStatus::kFailed) throw FatalError(cannot_read_text(path, platform_.last_error()));
  if (status == SearchStatus::kUnreadable) {
    if (level.node == 0)
      throw FatalError(format("\nCannot read: %s\n\a", printable(dirs_.front().path).c_str()));
    level.subdirs.clear();
    left_out(level.node);
    return;
  }
  // Sorting once after the search gives the order of inserting each path
  // at its place, without the quadratic cost in a wide directory.
  std::stable_sort(level.subdirs.begin(), level.subdirs.end(),
                   [](const DirNode& a, const DirNode& b) { return a.path < b.path; });
}

void TreeWalk::left_out(std::size_t node) {
  dirs_[node].unreadable = true;
  ++totals_.unreadable;
  console_.write(left_out_text(dirs_[node].path));
}

void TreeWalk::insert_directory(const std::string& parent, const SearchEntry& entry,
                                std::vector<DirNode>& list) {
  if (entry.name == "." || entry.name == "..") return;
  DirNode node;
  node.path = entry.name.empty() ? parent : parent + '\\' + entry.name;
  ++dirs_listed_;
  if (console_.shows_progress()) {
    console_.write(format("%c%4d - ", kSpinner[spinner_index_], dirs_listed_) +
                   fit(printable(node.path), 69) + "\r");
  }
  totals_.longest_path =
      std::max(totals_.longest_path, static_cast<std::uint32_t>(char_count(node.path) + 1));
  node.attributes = entry.attributes;
  node.date = entry.write_date;
  node.time = entry.write_time;
  list.push_back(std::move(node));
}

}  // namespace tallex
