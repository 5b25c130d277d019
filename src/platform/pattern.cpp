/*
 * Decides whether a directory entry belongs in a search's result, by two independent, stateless
 * tests: its name against a wildcard pattern, and its attribute bits against a mask.
 */
#include "platform/pattern.h"

#include "platform/platform.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace tallex {

namespace {

// Glob match with one remembered star: linear in practice, never exponential.
bool glob(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    // Tested before the literal case, so a star in the pattern stays a wildcard even where the
    // name itself holds one.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += utf8_char_length(name, n);
    } else if (p < pattern.size() && ascii_upper(pattern[p]) == ascii_upper(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // The last star takes one more whole character and what follows it is retried: for a*bc on
      // abbc, c fails at the second b, the star takes the first b, and bc then fits.
      p = star + 1;
      star_name += utf8_char_length(name, star_name);
      n = star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool match_pattern(std::string_view pattern, std::string_view name) {
  // The default patterns match every name: no need to look.
  if (pattern == "*.*" || pattern == "*") return true;
  if (pattern.find_first_of("/\\") != std::string_view::npos) return false;
  if (glob(pattern, name)) return true;
  // With notes.* the name notes fails above for want of a dot, and matches here as plain notes.
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         glob(pattern.substr(0, pattern.size() - 2), name);
}

bool passes_mask(std::uint32_t attributes, std::uint32_t mask) {
  const std::uint32_t guarded = kAttrHidden | kAttrSystem | kAttrDirectory;
  // Bits outside the guarded three never reject an entry; a hidden directory needs both its bits
  // in the mask.
  return (attributes & guarded & ~mask) == 0;
}

}  // namespace tallex
