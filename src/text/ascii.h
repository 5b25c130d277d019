// ASCII case, the only case the program knows: no locale, a to z only.
#pragma once

#include <string_view>

namespace tallex {

/// `c` with a to z turned into A to Z; every other byte unchanged.
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

/// Whether two texts are equal but for ASCII case.
constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

}  // namespace tallex
