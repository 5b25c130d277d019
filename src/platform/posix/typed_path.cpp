#include "platform/posix/typed_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "platform/dos_path.h"
#include "platform/platform.h"
#include "platform/posix/memory_reserve.h"
#include "text/ascii.h"

namespace tallex {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The exact name of the entry of `dir_fd` that the typed `name` means:
// `name` itself when it exists, else the first entry in byte order that
// equals it but for ASCII case. Empty when there is none.
std::string find_entry(int dir_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  if (errno == ENOMEM) throw_no_memory();
  UniqueFd fd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOMEM) throw_no_memory();
    return {};
  }
  DirHandle dir(::fdopendir(fd.get()));
  if (!dir) {
    if (errno == ENOMEM) throw_no_memory();
    return {};
  }
  fd.release();
  std::string best;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view candidate = entry->d_name;
    if (!equal_ignoring_case(candidate, name)) continue;
    if (best.empty() || candidate < best) best = candidate;
  }
  return best;
}

}  // namespace

bool resolve_typed_path(std::string_view path, int root_fd, int current_fd, TypedPath& out) {
  const auto parsed = parse_dos_path(path);
  if (!parsed || (parsed->drive != 0 && parsed->drive != kDriveC)) return false;
  std::vector<std::string_view> components = parsed->components;
  std::string last;
  if (!components.empty() && components.back() != "." && components.back() != "..") {
    last = components.back();
    components.pop_back();
  }
  const int start = parsed->absolute ? root_fd : current_fd;
  if (start < 0) return false;
  UniqueFd fd(::openat(start, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (const std::string_view component : components) {
    if (!fd) break;
    if (component.find('/') != std::string_view::npos) return false;
    // A typed path may pass through a linked directory, and its names
    // match whatever their case.
    const std::string name(component);
    const std::string exact = component == "." || component == ".." ? name : find_entry(fd.get(), name);
    if (exact.empty()) return false;
    fd.reset(::openat(fd.get(), exact.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!fd) {
    if (errno == ENOMEM) throw_no_memory();
    return false;
  }
  if (last.find('/') != std::string::npos) return false;
  // The last name is the one typed: another file whose name differs only
  // in case is never taken for it.
  out.name = last.empty() ? "." : last;
  out.dir_fd = std::move(fd);
  return true;
}

}  // namespace tallex
