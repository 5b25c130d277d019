// Whether any mount came or went in this process's namespace since a given
// moment: the kernel marks /proc/self/mounts, polled, once one has. As a
// path is, what it says is trusted for `kPathTrustedNs` once polled.
#pragma once

#include <cstdint>

#include "platform/unique_fd.h"

namespace tallex {

class MountWatch {
 public:
  /// Watches from now on.
  MountWatch();

  /// Whether a mount came or went since it was made, as last polled within
  /// `kPathTrustedNs`; true when it cannot tell (no /proc).
  bool changed();

 private:
  UniqueFd fd_;
  bool changed_ = false;
  bool polled_ = false;
  std::int64_t polled_at_ = 0;
};

}  // namespace tallex
