#include "platform/posix/file_systems.h"

#include <linux/magic.h>

#include <array>

namespace tallex {

namespace {

#ifdef BCACHEFS_SUPER_MAGIC
static_assert(BCACHEFS_SUPER_MAGIC == kBcachefsMagic);
#endif

struct FileSystem {
  std::int64_t type;
  bool keeps_directory_times;
  bool links_count_subdirectories;
};

// Any other type has neither. Link counts are not relied on where btrfs
// counts 1 for every directory, overlayfs 1 for a merged one, nor on
// bcachefs, zfs and reiserfs; network and FUSE file systems say what
// their server says.
constexpr std::array<FileSystem, 12> kFileSystems{{
    {EXT4_SUPER_MAGIC, true, true},  // ext2, ext3 and ext4 alike (1 link once past 65,000)
    {XFS_SUPER_MAGIC, true, true},
    {BTRFS_SUPER_MAGIC, true, false},
    {F2FS_SUPER_MAGIC, true, true},
    {kBcachefsMagic, true, false},
    {kZfsMagic, true, false},
    {kJfsMagic, true, true},
    {REISERFS_SUPER_MAGIC, true, false},
    {NILFS_SUPER_MAGIC, true, true},
    {TMPFS_MAGIC, true, true},
    {RAMFS_MAGIC, true, true},
    {OVERLAYFS_SUPER_MAGIC, true, false},
}};

const FileSystem* find(std::int64_t type) {
  for (const FileSystem& known : kFileSystems) {
    if (known.type == type) return &known;
  }
  return nullptr;
}

}  // namespace

bool keeps_directory_times(std::int64_t file_system_type) {
  const FileSystem* known = find(file_system_type);
  return known != nullptr && known->keeps_directory_times;
}

bool links_count_subdirectories(std::int64_t file_system_type) {
  const FileSystem* known = find(file_system_type);
  return known != nullptr && known->links_count_subdirectories;
}

}  // namespace tallex
