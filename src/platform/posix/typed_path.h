// Paths the user typed: found whatever the case of their names.
#pragma once

#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace tallex {

struct TypedPath {
  UniqueFd dir_fd;   ///< the directory holding the last name
  std::string name;  ///< the last name, "." when the path names a directory alone
};

/// Resolves the typed path `path` (`X:\...`, `\...` or relative to the
/// directory `current_fd`; `root_fd` is the root): each directory on the
/// way is looked up exactly first and, failing that, ignoring ASCII case
/// (the first match in byte order), and may be a link; the last name is
/// taken as typed. False when a directory on the way is missing, or the
/// path names another drive.
bool resolve_typed_path(std::string_view path, int root_fd, int current_fd, TypedPath& out);

}  // namespace tallex
