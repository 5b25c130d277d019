#include "platform/posix/mount_watch.h"

#include <fcntl.h>
#include <poll.h>

#include "platform/posix/dir_state.h"

namespace tallex {

MountWatch::MountWatch() : fd_(::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC)) { changed_ = !fd_; }

bool MountWatch::changed() {
  if (changed_) return true;
  const std::int64_t now = steady_ns();
  if (polled_ && now - polled_at_ <= kPathTrustedNs) return false;
  polled_ = true;
  polled_at_ = now;
  // The mark is taken by the poll that sees it: kept from then on.
  pollfd watched{fd_.get(), POLLPRI, 0};
  if (::poll(&watched, 1, 0) != 0) changed_ = (watched.revents & (POLLPRI | POLLERR | POLLNVAL)) != 0;
  return changed_;
}

}  // namespace tallex
