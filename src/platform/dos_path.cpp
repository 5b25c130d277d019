/*
 * Works on path text alone, without asking the file system: splits backslash paths into drive and
 * components, recognizes device names, and turns shown paths into slash-separated ones.
 */
#include "platform/dos_path.h"

#include "text/ascii.h"

namespace tallex {

bool parse_dos_path(std::string_view path, DosPath& out) {
  out.drive = 0;
  out.components.clear();
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = ascii_upper(path[0]);
    if (letter < 'A' || letter > 'Z') return false;
    // A gives 1, C gives 3; 0 is left for no drive.
    out.drive = letter - 'A' + 1;
    path.remove_prefix(2);
  }
  // Tested after the drive is cut off: C:\X is absolute, C:X is not.
  out.absolute = !path.empty() && path.front() == '\\';
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    // Leading, doubled and trailing backslashes yield no component; "." and ".." are kept as they
    // are.
    if (end > start) out.components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

std::optional<DosPath> parse_dos_path(std::string_view path) {
  DosPath result;
  if (!parse_dos_path(path, result)) return std::nullopt;
  return result;
}

Device device_of(std::string_view name) {
  // One trailing colon is optional, so CON: equals CON.
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  if (equal_ignoring_case(name, "NUL")) return Device::kNull;
  if (equal_ignoring_case(name, "CON")) return Device::kConsole;
  if (equal_ignoring_case(name, "PRN") || equal_ignoring_case(name, "LPT1")) return Device::kPrinter1;
  if (equal_ignoring_case(name, "LPT2")) return Device::kPrinter2;
  if (equal_ignoring_case(name, "LPT3")) return Device::kPrinter3;
  return Device::kNone;
}

std::string with_slashes(std::string_view names) {
  std::string native(names);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

std::string linux_path_of(std::string_view shown) {
  if (shown.size() < 3 || shown.substr(0, 3) != "C:\\") return {};
  // Cutting two characters keeps the root's backslash: C:\A\B becomes /A/B.
  return with_slashes(shown.substr(2));
}

}  // namespace tallex
