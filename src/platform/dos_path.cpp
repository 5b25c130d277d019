#include "platform/dos_path.h"

namespace tallex {

namespace {

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::optional<DosPath> parse_dos_path(std::string_view path) {
  DosPath result;
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = upper(path[0]);
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    result.drive = letter - 'A' + 1;
    path.remove_prefix(2);
  }
  result.absolute = !path.empty() && path.front() == '\\';
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) result.components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

void apply_components(std::vector<std::string>& names,
                      const std::vector<std::string>& components) {
  for (const std::string& component : components) {
    if (component == ".") continue;
    if (component == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(component);
  }
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace tallex
