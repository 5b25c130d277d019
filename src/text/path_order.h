// The order in which a depth-first walk meets paths.
#pragma once

#include <string_view>

namespace tallex {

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

}  // namespace tallex
