#include "platform/posix/file_systems.h"

#include <array>

namespace tallex {

namespace {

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
    {0xEF53, true, true},       // ext2, ext3, ext4 (1 link once past 65,000)
    {0x58465342, true, true},   // xfs
    {0x9123683E, true, false},  // btrfs
    {0xF2F52010, true, true},   // f2fs
    {0xCA451A4E, true, false},  // bcachefs
    {0x2FC12FC1, true, false},  // zfs
    {0x3153464A, true, true},   // jfs
    {0x52654973, true, false},  // reiserfs
    {0x3434, true, true},       // nilfs
    {0x01021994, true, true},   // tmpfs
    {0x858458F6, true, true},   // ramfs
    {0x794C7630, true, false},  // overlayfs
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
