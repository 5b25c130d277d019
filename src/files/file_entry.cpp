#include "files/file_entry.h"

#include <algorithm>
#include <tuple>

#include "text/columns.h"

namespace tallex {

void split_file_name(std::string_view name, FileEntry& entry) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    entry.base_name = name;
    entry.extension.clear();
    return;
  }
  entry.base_name = name.substr(0, dot);
  entry.extension = name.substr(dot);
}

bool sorts_before(const FileEntry& a, const FileEntry& b, char sort_key) {
  switch (sort_key) {
    case 'F':
      return std::tie(a.base_name, a.extension) < std::tie(b.base_name, b.extension);
    case 'E':
      return std::tie(a.extension, a.base_name) < std::tie(b.extension, b.base_name);
    case 'D':
      // Same date, time and base name: the greater extension first.
      return std::tie(a.date, a.time, a.base_name, b.extension) <
             std::tie(b.date, b.time, b.base_name, a.extension);
    case 'S':
      return std::tie(a.size, a.base_name, a.extension) < std::tie(b.size, b.base_name, b.extension);
    default:
      return false;
  }
}

bool FileList::insert_file_entry(FileEntry entry, std::uint32_t& longest_name) {
  if (remove_duplicates_ && !names_.insert(entry.base_name + entry.extension).second) return false;
  const auto length = static_cast<std::uint32_t>(char_count(entry.base_name) + char_count(entry.extension));
  longest_name = std::max(longest_name, length);
  entries_.push_back(std::move(entry));
  sorted_ = false;
  return true;
}

const std::vector<FileEntry>& FileList::entries() {
  // Every key order is total over (base name, extension), which is unique
  // in the list, so one sort gives exactly the order of inserting each
  // entry at its place; the order of discovery stays for any other key.
  if (!sorted_) {
    const char key = sort_key_;
    if (key == 'F' || key == 'E' || key == 'D' || key == 'S') {
      std::sort(entries_.begin(), entries_.end(),
                [key](const FileEntry& a, const FileEntry& b) { return sorts_before(a, b, key); });
    }
    sorted_ = true;
  }
  return entries_;
}

}  // namespace tallex
