// The directories that /X leaves out of a survey, by their names or by
// their paths below the start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallex {

/// What is wrong with an exclusion pattern as typed; empty when nothing is.
std::string exclusion_problem(std::string_view pattern);

class Exclusions {
 public:
  /// `patterns` checked by `exclusion_problem`; `start` the start
  /// directory's path (C:\... or C:\ for a root). A pattern without a
  /// backslash matches a directory's name at any depth; one with a
  /// backslash, the path below the start name by name (a leading one
  /// anchors a single name to the start), or with a drive (C:\...) the
  /// whole path. Names match with the wildcards of file patterns, and a
  /// `*` never passes a backslash.
  Exclusions(const std::vector<std::string>& patterns, std::string_view start);
  Exclusions() = default;

  bool empty() const { return names_.empty() && paths_.empty(); }

  /// Whether the directory `name` in `parent`, `depth` levels below the
  /// start (1 for its sub-directories), is left out.
  bool excludes(std::string_view parent, std::string_view name, std::int32_t depth) const;

 private:
  struct PathPattern {
    std::vector<std::string> names;  // from the top down
    std::int32_t depth;              // below the start that it matches
  };
  std::vector<std::string> names_;
  std::vector<PathPattern> paths_;
};

}  // namespace tallex
