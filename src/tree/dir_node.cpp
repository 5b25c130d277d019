/*
 * Builds full paths from a list that stores only names and parent indices. `dir_path` climbs to
 * the start directory each time, while `DirPaths` keeps its last path and replaces only the part
 * that differs.
 */
#include "tree/dir_node.h"

namespace tallex {

void append_name(std::string& parent, std::string_view name) {
  if (parent.empty() || parent.back() != '\\') parent += '\\';
  parent += name;
}

std::string dir_path(const DirList& dirs, std::size_t index) {
  std::vector<std::uint32_t> up;
  for (auto at = static_cast<std::uint32_t>(index); at != kNoParent; at = dirs[at].parent) up.push_back(at);
  std::string path;
  path.reserve(dirs[index].path_size);
  for (std::size_t i = up.size(); i-- > 0;) {
    // The topmost entry is the start directory, whose name is already a whole path and takes no
    // separator.
    if (i + 1 == up.size()) {
      path = dirs[up[i]].name;
    } else {
      append_name(path, dirs[up[i]].name);
    }
  }
  return path;
}

const std::string& DirPaths::operator[](std::size_t index) {
  const DirList& dirs = *dirs_;
  // Up from `index` to the nearest directory the path names already.
  below_.clear();
  auto at = static_cast<std::uint32_t>(index);
  for (;;) {
    const auto depth = static_cast<std::size_t>(dirs[at].depth);
    // Depth is the index into the chain, so one comparison tells whether the current path runs
    // through `at`. Going from C:\A\B to C:\A\C stops at A, cuts the path back to C:\A and appends
    // C alone.
    if (depth < chain_.size() && chain_[depth] == at) {
      chain_.resize(depth + 1);
      ends_.resize(depth + 1);
      path_.resize(ends_.back());
      break;
    }
    below_.push_back(at);
    // No ancestor is shared, as on the first call, so the path is rebuilt from the start
    // directory.
    if (dirs[at].parent == kNoParent) {
      chain_.clear();
      ends_.clear();
      path_.clear();
      break;
    }
    at = dirs[at].parent;
  }
  for (std::size_t i = below_.size(); i-- > 0;) {
    const DirNode& node = dirs[below_[i]];
    if (node.parent == kNoParent) {
      path_ = node.name;
    } else {
      append_name(path_, node.name);
    }
    // A node's depth is its place in the chain: the start's is 0.
    chain_.resize(static_cast<std::size_t>(node.depth));
    ends_.resize(static_cast<std::size_t>(node.depth));
    chain_.push_back(below_[i]);
    ends_.push_back(path_.size());
  }
  return path_;
}

}  // namespace tallex
