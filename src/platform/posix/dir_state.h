// What a directory's status tells of whether it changed, and how long what
// was seen of a directory's place is trusted.
#pragma once

#include <cstdint>
#include <ctime>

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

/// A clock that no setting of the date moves, for durations: nanoseconds.
inline std::int64_t steady_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

/// How long a directory's path, once found to lead to it, is taken to
/// still do so. What is opened by its name inside a directory opened
/// earlier lies at the path only while that directory does: one moved away
/// meanwhile takes what lies below it along. Past this, the path is
/// followed again from the start of the walk, so that a subtree moved
/// away is no longer read at its old place (one open of the whole path,
/// at most ten times a second, instead of one of a name).
inline constexpr std::int64_t kPathTrustedNs = 100'000'000;

}  // namespace tallex
