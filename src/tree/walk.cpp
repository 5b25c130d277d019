#include "tree/walk.h"

#include <algorithm>

#include "core/fatal.h"
#include "text/columns.h"
#include "text/format.h"
#include "tree/left_out.h"

namespace tallex {

namespace {

constexpr char kSpinner[] = "|/-\\";
const std::string kEveryName[] = {"*.*"};
// Every entry, of which only the directories need examining; the pass will
// search each directory again.
const SearchRequest kWalkSearch{
    .patterns = kEveryName, .mask = kSearchAll, .details_of_directories_only = true, .searched_again = true};
// The same, where nothing is left out: a directory's only sub-directory is
// always searched next, which lets a chain of them be read ahead at once.
const SearchRequest kWalkChainSearch{.patterns = kEveryName,
                                     .mask = kSearchAll,
                                     .details_of_directories_only = true,
                                     .searched_again = true,
                                     .follows_single_directories = true};

}  // namespace

// One directory being walked: its sub-directories in path order, and how
// far the walk has gone through them.
struct TreeWalk::Level {
  std::vector<DirNode> subdirs;  // in path order once the search is done
  std::size_t next = 0;
  std::size_t node = 0;          // its index in the directory list
  std::size_t path_end = 0;      // of its path, in path_
  std::uint32_t path_chars = 0;  // characters of its path
  std::int32_t count = 0;        // sub-directories entered
  std::int32_t total = 0;        // directories below those
  LookAhead look_ahead{true};    // of its sub-directories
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
    if (platform_.search_first({.patterns = dot, .mask = kAttrDirectory}, start) != SearchStatus::kFound)
      start = SearchEntry{};
    if (start.attributes == 0) start.attributes = kAttrDirectory;
    start_text = start_dir;
  }
  start.name.clear();
  path_ = start_text;
  std::vector<DirNode> first;
  insert_directory(start, kNoParent, static_cast<std::uint32_t>(char_count(start_text)), first);
  dirs_.push_back(std::move(first.front()));
  exclusions_ = Exclusions(settings.exclusions, start_text);
  request_ = exclusions_.empty() ? &kWalkChainSearch : &kWalkSearch;
  console_.write("Searching Drive for Sub-directories\n");

  dirs_.front().subtree_dirs = walk_tree() + 1;
}

std::int32_t TreeWalk::walk_tree() {
  // The levels are kept on a stack of their own, not the call stack, so
  // that no depth of tree can exhaust it.
  std::vector<Level> levels;
  enter_level(levels, 0);
  for (;;) {
    Level& level = levels.back();
    path_.resize(level.path_end);
    if (level.next < level.subdirs.size()) {
      level.look_ahead.announce(platform_, level.subdirs, level.next, *request_, path_);
      DirNode node = std::move(level.subdirs[level.next++]);
      node.depth = static_cast<std::int32_t>(walk_level_);
      ++level.count;
      ++totals_.directories_found;
      dirs_.push_back(std::move(node));
      // No path can name a directory whose name holds a backslash: it is
      // left out, and nothing is entered in its place.
      if (dirs_.back().unreadable) {
        append_name(path_, dirs_.back().name);
        // One that went (or was renamed) between its parent's listing and
        // its examination is left out as one that goes later would be.
        left_out(dirs_.size() - 1, dirs_.back().vanished
                                       ? "No such file or directory"
                                       : "its name holds a backslash, which no path can name");
        continue;
      }
      // Nothing for the walk to find: the pass reads it, once.
      if (dirs_.back().holds_no_directory) continue;
      enter_level(levels, dirs_.size() - 1);
      continue;
    }
    // Nothing to change back to: the next directory is entered by its full
    // path, so that a parent that went away meanwhile only leaves out what
    // can no longer be reached.
    const std::int32_t below = level.count + level.total;
    const std::size_t node = level.node;
    --walk_level_;
    levels.pop_back();
    if (levels.empty()) {
      // The start directory is current again, as before the walk.
      platform_.enter_dir(dirs_[node].name, dirs_[node].id);
      return below;
    }
    dirs_[node].subtree_dirs = below;
    levels.back().total += below;
  }
}

void TreeWalk::enter_level(std::vector<Level>& levels, std::size_t node) {
  ++walk_level_;
  std::uint32_t chars = 0;
  if (levels.empty()) {
    chars = static_cast<std::uint32_t>(char_count(path_));
  } else {
    const Level& parent = levels.back();
    chars = parent.path_chars + (path_.back() == '\\' ? 0 : 1) +
            static_cast<std::uint32_t>(char_count(dirs_[node].name));
    append_name(path_, dirs_[node].name);
  }
  levels.emplace_back();
  Level& level = levels.back();
  level.node = node;
  level.path_end = path_.size();
  level.path_chars = chars;
  if (walk_level_ > 1) {
    switch (platform_.enter_dir(path_, dirs_[node].id)) {
      case DirStatus::kOk:
        break;
      case DirStatus::kUnreadable:
        left_out(node, platform_.last_error());
        return;
      case DirStatus::kFailed:
        throw FatalError(cannot_read_text(path_, platform_.last_error()));
    }
  }
  list_level(level);
}

void TreeWalk::list_level(Level& level) {
  // Only directories matter here: the other entries are counted, never
  // examined.
  SearchStatus status = platform_.search_first(*request_, entry_);
  std::uint32_t entries = 0;
  for (; status == SearchStatus::kFound; status = platform_.search_next(entry_)) {
    ++entries;
    ++entries_seen_;
    if (entries_seen_ % 101 == 0) {
      spinner_index_ = entries_seen_ % 4;
      if (console_.shows_progress()) console_.write(format("%c\r", kSpinner[spinner_index_]));
    }
    if ((entry_.attributes & kAttrDirectory) != 0 && entry_.name != "." && entry_.name != "..")
      insert_directory(entry_, static_cast<std::uint32_t>(level.node), level.path_chars, level.subdirs);
  }
  if (status == SearchStatus::kFailed) throw FatalError(cannot_read_text(path_, platform_.last_error()));
  if (status == SearchStatus::kUnreadable) {
    if (level.node == 0)
      throw FatalError(format("\nCannot read: %s\n\a", printable(dirs_.front().name).c_str()));
    level.subdirs.clear();
    left_out(level.node, platform_.last_error());
    return;
  }
  dirs_[level.node].entries = entries;
  // Sorting once after the search gives the order of inserting each path
  // at its place, without the quadratic cost in a wide directory; siblings'
  // paths differ only in their names.
  std::stable_sort(level.subdirs.begin(), level.subdirs.end(),
                   [](const DirNode& a, const DirNode& b) { return a.name < b.name; });
}

void TreeWalk::left_out(std::size_t node, const std::string& reason) {
  dirs_[node].unreadable = true;
  ++totals_.unreadable;
  console_.write(left_out_text(path_, reason));
}

void TreeWalk::insert_directory(const SearchEntry& entry, std::uint32_t parent, std::uint32_t parent_chars,
                                std::vector<DirNode>& list) {
  DirNode node;
  std::uint32_t chars = parent_chars;
  if (parent == kNoParent) {
    node.name = path_;
    node.path_size = static_cast<std::uint32_t>(path_.size());
  } else {
    // Left out before anything of it is shown or told to the platform. A
    // root's path goes without its backslash ("C:"), as any other's.
    if (!exclusions_.empty()) {
      std::string_view here = path_;
      if (here.back() == '\\') here.remove_suffix(1);
      if (exclusions_.excludes(here, entry.name, static_cast<std::int32_t>(walk_level_))) {
        ++totals_.excluded;
        return;
      }
    }
    const bool root = path_.back() == '\\';
    node.name = entry.name;
    node.parent = parent;
    node.path_size = static_cast<std::uint32_t>(path_.size() + (root ? 0 : 1) + entry.name.size());
    chars += (root ? 0 : 1) + static_cast<std::uint32_t>(char_count(entry.name));
  }
  ++dirs_listed_;
  if (console_.shows_progress()) {
    std::string shown = path_;
    if (parent != kNoParent) append_name(shown, node.name);
    console_.write(format("%c%4d - ", kSpinner[spinner_index_], dirs_listed_) + fit(printable(shown), 69) +
                   "\r");
  }
  totals_.longest_path = std::max(totals_.longest_path, chars + 1);
  node.attributes = entry.attributes;
  node.date = entry.write_date;
  node.time = entry.write_time;
  node.modified = entry.modified;
  node.modified_ns = entry.modified_ns;
  node.utc_offset = entry.utc_offset;
  node.id = entry.id;
  node.entries = entry.entries;
  node.holds_no_directory = entry.holds_no_directory;
  node.unnamable = entry.name.find('\\') != std::string::npos;
  node.vanished = entry.vanished && !node.unnamable;
  node.unreadable = node.unnamable || node.vanished;
  list.push_back(std::move(node));
}

}  // namespace tallex
