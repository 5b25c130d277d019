// Whether any mount came or went in this process's namespace since a given
// moment: the kernel marks /proc/self/mounts, polled, once one has.
#pragma once

#include "platform/unique_fd.h"

namespace tallex {

class MountWatch {
 public:
  /// Watches from now on.
  MountWatch();

  /// Whether a mount came or went since it was made; true when it cannot
  /// tell (no /proc).
  bool changed();

 private:
  UniqueFd fd_;
  bool changed_ = false;
};

}  // namespace tallex
