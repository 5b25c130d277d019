// Wildcard and attribute-mask rules shared by every platform's search.
#pragma once

#include <cstdint>
#include <string_view>

namespace tallex {

/// Whether `name` matches a search pattern: `*` matches any run of
/// characters (dots included), `?` exactly one character, letters match
/// ASCII case-insensitively, every other byte itself. A pattern ending in
/// `.*` also matches the name without that tail; `*` and `*.*` match every
/// name; a pattern holding `/` or `\` matches nothing.
bool match_pattern(std::string_view pattern, std::string_view name);

/// Whether an entry with `attributes` is returned for a search `mask`: its
/// hidden, system and directory bits must all be in the mask.
bool passes_mask(std::uint32_t attributes, std::uint32_t mask);

}  // namespace tallex
