#include "files/file_entry.h"

#include <algorithm>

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

namespace {

// Three-way comparisons, so that each text is compared once per key.
int compare_names(const FileEntry& a, const FileEntry& b) {
  const int base = a.base_name.compare(b.base_name);
  return base != 0 ? base : a.extension.compare(b.extension);
}

template <typename T>
int compare_numbers(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

bool sorts_before(const FileEntry& a, const FileEntry& b, char sort_key) {
  switch (sort_key) {
    case 'F':
      return compare_names(a, b) < 0;
    case 'E': {
      const int extension = a.extension.compare(b.extension);
      return extension != 0 ? extension < 0 : a.base_name.compare(b.base_name) < 0;
    }
    case 'D': {
      // Same date, time and base name: the greater extension first.
      int order = compare_numbers(a.date, b.date);
      if (order == 0) order = compare_numbers(a.time, b.time);
      if (order == 0) order = a.base_name.compare(b.base_name);
      if (order == 0) order = b.extension.compare(a.extension);
      return order < 0;
    }
    case 'S': {
      const int size = compare_numbers(a.size, b.size);
      return size != 0 ? size < 0 : compare_names(a, b) < 0;
    }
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
