// One directory read with the system's search, which gives every entry's
// name, size, last write time and attributes at once: nothing is examined
// entry by entry.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tallex {

struct FoundEntry {
  std::string name;              ///< UTF-8, an unpaired surrogate as its three bytes
  std::uint32_t attributes = 0;  ///< the program's bits (see attributes_of)
  std::uint64_t size = 0;
  FILETIME written{};
};

/// The program's attribute bits of an entry with the system's
/// `attributes`: read-only, hidden, system, directory and archive as they
/// are, except that a reparse point (a junction, a symbolic link, a mount
/// point) is a system entry and never a directory, as a link is.
std::uint32_t attributes_of(DWORD attributes);

class DirSearch {
 public:
  /// Reads the directory `path` (in the system's `\\?\` form): 0, or the
  /// system's error code. What it found stays until the next read.
  std::uint32_t read(const std::wstring& path);
  std::size_t size() const { return count_; }
  const FoundEntry& operator[](std::size_t index) const { return entries_[index]; }

  /// What it read, taken away: its entries, and about the memory they hold.
  std::vector<FoundEntry> take(std::size_t& bytes);
  /// Makes `entries`, taken before, what it found.
  void give(std::vector<FoundEntry> entries);

 private:
  std::vector<FoundEntry> entries_;  // the first count_, the rest kept for their memory
  std::size_t count_ = 0;
  std::wstring pattern_;
};

}  // namespace tallex
