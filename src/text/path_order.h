// The order in which a depth-first walk meets paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tallex {

/// Whether the path `path` lies below the directory `top` (both full
/// paths, names joined by backslashes; `top` may end in one, as a root
/// does). Names are whole names, so a path that begins with the top's and
/// goes on past a backslash lies below it.
constexpr bool lies_below(std::string_view path, std::string_view top) {
  if (top.empty() || path.size() <= top.size() || path.substr(0, top.size()) != top) return false;
  return top.back() == '\\' || path[top.size()] == '\\';
}

/// Whether a walk of a tree, siblings in byte order, meets the directory
/// `a` before `b` (both full paths, names joined by backslashes): a
/// directory comes before what lies below it, and that before its next
/// sibling, because the separator sorts before every other byte.
constexpr bool walks_before(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    const auto rank = [](char c) { return c == '\\' ? 0 : static_cast<unsigned char>(c) + 1; };
    return rank(a[i]) < rank(b[i]);
  }
  return a.size() < b.size();
}

/// The same for directories `a` and `b` below one start directory whose
/// path is `start` characters long, at depths `a_depth` and `b_depth` (0:
/// the start directory), siblings in byte order of their names. The last
/// name of each may hold backslashes, as a directory's own name can (no
/// path names such a one, and it has nothing below it): a walk meets it
/// among its siblings by its bytes, so after the whole subtree of a sibling
/// whose name begins its own.
constexpr bool walks_before(std::string_view a, std::int32_t a_depth, std::string_view b,
                            std::int32_t b_depth, std::size_t start) {
  const auto below_start = [start](std::string_view path) {
    if (path.size() <= start) return std::string_view();
    return path.substr(path[start] == '\\' ? start + 1 : start);
  };
  // The next name of `rest`, the whole rest when it is the last.
  const auto take = [](std::string_view& rest, bool last) {
    const std::size_t end = last ? std::string_view::npos : rest.find('\\');
    const std::string_view name = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return name;
  };
  std::string_view a_rest = below_start(a);
  std::string_view b_rest = below_start(b);
  for (std::int32_t level = 1;; ++level) {
    // One lies above the other, or they are the same.
    if (level > a_depth || level > b_depth) return a_depth < b_depth;
    const std::string_view a_name = take(a_rest, level == a_depth);
    const std::string_view b_name = take(b_rest, level == b_depth);
    if (a_name != b_name) return a_name < b_name;
  }
}

}  // namespace tallex
