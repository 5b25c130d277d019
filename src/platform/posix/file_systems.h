// What a file system's type (statfs's f_type) tells of its directories.
#pragma once

#include <cstdint>

namespace tallex {

// The types that <linux/magic.h> does not name: zfs, kept out of the
// kernel's tree; jfs, whose number lives only in its own sources; and
// bcachefs, which only the headers of newer kernels name.
inline constexpr std::int64_t kBcachefsMagic = 0xCA451A4E;
inline constexpr std::int64_t kZfsMagic = 0x2FC12FC1;
inline constexpr std::int64_t kJfsMagic = 0x3153464A;

/// Whether directory times on a file system of this type change whenever
/// an entry comes or goes: local disk file systems, tmpfs and overlays of
/// them. Not so proc, sysfs, cgroup, FUSE or network file systems, whose
/// listings are never kept.
bool keeps_directory_times(std::int64_t file_system_type);

/// Whether a directory's link count on a file system of this type is 2
/// plus its sub-directories, so that 2 tells it holds none.
bool links_count_subdirectories(std::int64_t file_system_type);

}  // namespace tallex
