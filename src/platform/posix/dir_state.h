// What a directory's status tells of whether it changed.
#pragma once

#include <cstdint>

namespace tallex {

/// Which directory it is, and its change times: adding, removing or
/// renaming an entry sets them, and nobody can set the status-change time
/// back. Equal states: the same directory, unchanged.
struct DirState {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  friend bool operator==(const DirState&, const DirState&) = default;
};

/// Whether a directory looked at at `now_ns` in `state` last changed long
/// enough before that a later change cannot carry the same times: longer
/// than any file system's step of time stamps. A change time in the future
/// tells nothing either.
inline bool settled(const DirState& state, std::int64_t now_ns) {
  constexpr std::int64_t kSettledAfterNs = 2'000'000'000;
  const std::int64_t latest = state.modified_ns > state.changed_ns ? state.modified_ns : state.changed_ns;
  return latest + kSettledAfterNs < now_ns;
}

}  // namespace tallex
