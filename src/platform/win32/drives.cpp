/*
 * Turns paths into full `X:\...` ones by joining them to a current directory held for each drive.
 * The constructor fills in the process's own drive, and current_dir() learns another drive's
 * directory when first asked. resolve() calls it for relative paths; its result is the form that
 * set_current_dir() stores and system_path() prefixes for system calls.
 */
#include "platform/win32/drives.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace tallex {

namespace {

// `X:\a\b` from what the system gave; nothing for a path on no drive (a
// share named `\\server\share`).
std::string drive_path_of(std::wstring_view path) {
  // Without the prefix, `\\?\UNC\server` starts with `UN`, so the colon test below turns it away.
  if (path.size() >= 4 && path.substr(0, 4) == L"\\\\?\\") path.remove_prefix(4);
  if (path.size() < 2 || path[1] != L':') return {};
  const wchar_t letter = path[0] >= L'a' && path[0] <= L'z' ? static_cast<wchar_t>(path[0] - 32) : path[0];
  if (letter < L'A' || letter > L'Z') return {};
  std::string full(1, static_cast<char>(letter));
  full += ":\\";
  // The root's backslash is already in `full`, so trimming both ends turns `c:\a\` into `C:\a` and
  // leaves a bare root as `C:\`.
  std::wstring_view rest = path.substr(2);
  while (!rest.empty() && rest.front() == L'\\') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == L'\\') rest.remove_suffix(1);
  append_utf8(rest, full);
  return full;
}

}  // namespace

Drives::Drives() {
  std::wstring cwd(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
    // When the buffer is too small, the length returned counts the terminating null and so is not
    // below the size; the loop then grows the buffer and asks again. A failure gives 0, which
    // leaves an empty path and drive_ at 3.
    if (length < cwd.size()) {
      cwd.resize(length);
      break;
    }
    cwd.resize(length + 1);
  }
  const std::string full = drive_path_of(cwd);
  if (!full.empty()) {
    drive_ = full[0] - 'A' + 1;
    dirs_[static_cast<std::size_t>(drive_)] = full;
  }
}

bool Drives::exists(int drive) {
  // Bit 0 stands for A, so drive 3 (C) tests bit 2.
  return drive >= 1 && drive <= 26 && (::GetLogicalDrives() & (1u << (drive - 1))) != 0;
}

void Drives::set_drive(int drive) {
  if (exists(drive)) drive_ = drive;
}

const std::string& Drives::current_dir(int drive) {
  if (drive == 0) drive = drive_;
  std::string& dir = dirs_[static_cast<std::size_t>(drive)];
  if (dir.empty()) {
    // What the system keeps for that drive, or its root.
    const wchar_t name[] = {static_cast<wchar_t>(L'A' + drive - 1), L':', L'\0'};
    std::wstring full(MAX_PATH, L'\0');
    const DWORD length = ::GetFullPathNameW(name, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length > 0 && length < full.size()) dir = drive_path_of(std::wstring_view(full.data(), length));
    // A failed call, an answer too long for the buffer or one on another drive falls back to the
    // root. The result stays in dirs_, so the system is not asked again.
    if (dir.empty() || dir[0] != static_cast<char>('A' + drive - 1)) {
      dir = std::string(1, static_cast<char>('A' + drive - 1)) + ":\\";
    }
  }
  return dir;
}

void Drives::set_current_dir(const std::string& full) {
  // `full` must start with a capital drive letter, as it gives the index: `C` is 3. The current
  // drive does not change.
  dirs_[static_cast<std::size_t>(full[0] - 'A') + 1] = full;
}

bool Drives::resolve(std::string_view path, std::string& full) {
  if (!parse_dos_path(path, parsed_)) return false;
  // Drive 0 means that the path named none. With `C:\a\b` current, `..\c` becomes `C:\a\c`.
  const int drive = parsed_.drive != 0 ? parsed_.drive : drive_;
  if (drive < 1 || drive > 26) return false;
  names_.clear();
  DosPath base;
  if (!parsed_.absolute && parse_dos_path(current_dir(drive), base)) names_ = base.components;
  apply_components(names_, parsed_.components);
  // Made apart: `path` may be a view of `full`.
  std::string made(1, static_cast<char>('A' + drive - 1));
  made += ":\\";
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (i != 0) made.push_back('\\');
    made.append(names_[i]);
  }
  full = std::move(made);
  return true;
}

std::wstring Drives::system_path(std::string_view full) {
  std::wstring path = L"\\\\?\\";
  append_wide(full, path);
  return path;
}

}  // namespace tallex
