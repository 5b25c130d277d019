#include "tree/exclusions.h"

#include "platform/pattern.h"

namespace tallex {

namespace {

// The names of a pattern between its backslashes; a leading and a
// trailing backslash are no names.
std::vector<std::string> names_of(std::string_view pattern) {
  if (!pattern.empty() && pattern.front() == '\\') pattern.remove_prefix(1);
  if (!pattern.empty() && pattern.back() == '\\') pattern.remove_suffix(1);
  std::vector<std::string> names;
  for (;;) {
    const std::size_t slash = pattern.find('\\');
    names.emplace_back(pattern.substr(0, slash));
    if (slash == std::string_view::npos) break;
    pattern.remove_prefix(slash + 1);
  }
  return names;
}

bool has_drive(std::string_view pattern) {
  return pattern.size() >= 3 && pattern[1] == ':' && pattern[2] == '\\';
}

// Directory levels of a path: C:\ is 0, C:\A is 1.
std::int32_t levels_of(std::string_view path) {
  std::int32_t levels = 0;
  for (const char c : path) levels += c == '\\' ? 1 : 0;
  return path.size() > 3 ? levels : 0;
}

}  // namespace

std::string exclusion_problem(std::string_view pattern) {
  if (pattern.empty() || pattern == "\\") return "it is empty";
  for (const std::string& name : names_of(pattern)) {
    if (name.empty()) return "it holds an empty name between two backslashes";
  }
  return {};
}

Exclusions::Exclusions(const std::vector<std::string>& patterns, std::string_view start) {
  for (const std::string& pattern : patterns) {
    std::vector<std::string> names = names_of(pattern);
    if (names.size() == 1 && pattern.front() != '\\' && !has_drive(pattern)) {
      names_.push_back(std::move(names.front()));
      continue;
    }
    auto depth = static_cast<std::int32_t>(names.size());
    if (has_drive(pattern)) {
      // A whole path: the names below the start's, if it lies below it.
      depth -= 1 + levels_of(start);
    }
    if (depth >= 1) paths_.push_back({std::move(names), depth});
  }
}

bool Exclusions::excludes(std::string_view parent, std::string_view name, std::int32_t depth) const {
  for (const std::string& pattern : names_) {
    if (match_pattern(pattern, name)) return true;
  }
  for (const PathPattern& path : paths_) {
    if (path.depth != depth || !match_pattern(path.names.back(), name)) continue;
    // The parent's names from the last up, as far as the pattern goes.
    std::string_view rest = parent;
    bool all = true;
    for (std::size_t i = path.names.size() - 1; all && i-- > 0;) {
      const std::size_t slash = rest.rfind('\\');
      const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
      all = match_pattern(path.names[i], last);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
    }
    if (all) return true;
  }
  return false;
}

}  // namespace tallex
