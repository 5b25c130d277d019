// The path notation the program speaks: `X:\a\b`, `\a\b` or `a\b`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallex {

struct DosPath {
  int drive = 0;         ///< 1 = A; 0 when the path names no drive
  bool absolute = false; ///< starts at the root of its drive
  std::vector<std::string_view> components;  ///< into the path parsed; empty ones dropped
};

/// Splits a path at backslashes, without copying it: the components are
/// valid while `path` is. Nothing when it names a drive letter that is no
/// letter.
std::optional<DosPath> parse_dos_path(std::string_view path);
/// The same into `out`, whose memory is used again; false for nothing.
bool parse_dos_path(std::string_view path, DosPath& out);

/// `names` joined by backslashes, as the program writes a path, joined by
/// slashes instead, as Linux writes one.
std::string with_slashes(std::string_view names);

/// A path of drive C:, as the report names it, as a Linux path: C:\usr\share
/// is /usr/share, C:\ is /. Empty for another drive, which has none.
std::string linux_path_of(std::string_view shown);

/// Applies `components` to the directory `names` (one name per level below
/// the root): "." stays, ".." goes up (never past the root).
template <typename Name>
void apply_components(std::vector<Name>& names, const std::vector<std::string_view>& components) {
  for (const std::string_view component : components) {
    if (component == ".") continue;
    if (component == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.emplace_back(component);
  }
}

/// The devices a report can go to, named in any case, with or without a
/// trailing colon: NUL, CON, PRN (which is LPT1), LPT1, LPT2 and LPT3.
enum class Device { kNone, kNull, kConsole, kPrinter1, kPrinter2, kPrinter3 };

/// The device that `name` names; kNone for any other name.
Device device_of(std::string_view name);

}  // namespace tallex
