// The drives the system has and a current directory on each, as Windows
// keeps them: the process's own for its drive and, for the others, what
// the system holds for each (the hidden "=X:" variables that a command
// shell sets), learnt when a drive is first used. Paths are kept in the
// program's notation (`X:\a\b`) and handed to the system whole, in the
// `\\?\` form that takes any length.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"

namespace tallex {

class Drives {
 public:
  /// Takes the process's current drive and directory.
  Drives();

  int current_drive() const { return drive_; }
  /// Whether drive `drive` (1 = A) exists now.
  static bool exists(int drive);
  /// Makes `drive` current when it exists.
  void set_drive(int drive);

  /// The current directory of `drive` (0: the current one), `X:\...`.
  const std::string& current_dir(int drive = 0);
  /// Sets it, `full` as resolve() gives it.
  void set_current_dir(const std::string& full);

  /// `path` (`X:\...`, `\...` or relative, "." and ".." taken) as a full
  /// path of its drive, into `full`; false when it names no drive there is.
  bool resolve(std::string_view path, std::string& full);
  /// A full path as the system takes it at any length.
  static std::wstring system_path(std::string_view full);

 private:
  int drive_ = 3;
  std::array<std::string, 27> dirs_;  // by drive number; empty until used
  DosPath parsed_;
  std::vector<std::string_view> names_;
};

}  // namespace tallex
