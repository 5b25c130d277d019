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

bool sorts_before(const FileEntry& a, const FileEntry& b, SortKey sort_key) {
  switch (sort_key) {
    case SortKey::kName:
      return compare_names(a, b) < 0;
    case SortKey::kExtension: {
      const int extension = a.extension.compare(b.extension);
      return extension != 0 ? extension < 0 : a.base_name.compare(b.base_name) < 0;
    }
    case SortKey::kDate: {
      // Same date, time and base name: the greater extension first.
      int order = compare_numbers(a.date, b.date);
      if (order == 0) order = compare_numbers(a.time, b.time);
      if (order == 0) order = a.base_name.compare(b.base_name);
      if (order == 0) order = b.extension.compare(a.extension);
      return order < 0;
    }
    case SortKey::kSize: {
      const int size = compare_numbers(a.size, b.size);
      return size != 0 ? size < 0 : compare_names(a, b) < 0;
    }
    case SortKey::kNone:
      break;
  }
  return false;
}

namespace {

std::uint32_t name_hash(const FileEntry& entry) {
  const std::hash<std::string_view> hash;
  return static_cast<std::uint32_t>(hash(entry.base_name) * 31 + hash(entry.extension));
}

}  // namespace

bool FileList::listed_before(std::uint32_t index) {
  if ((used_slots_ + 1) * 2 > slots_.size()) {
    // Grow to keep the table at most half full, placing every entry again.
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), 0);
    for (const std::uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t at = (slot >> 32) & (slots_.size() - 1);
      while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }
  const FileEntry& entry = entries_[index];
  const std::uint32_t hash = name_hash(entry);
  std::size_t at = hash & (slots_.size() - 1);
  for (; slots_[at] != 0; at = (at + 1) & (slots_.size() - 1)) {
    if ((slots_[at] >> 32) != hash) continue;
    const FileEntry& other = entries_[static_cast<std::uint32_t>(slots_[at]) - 1];
    if (other.base_name == entry.base_name && other.extension == entry.extension) return true;
  }
  slots_[at] = (static_cast<std::uint64_t>(hash) << 32) | (index + 1);
  ++used_slots_;
  return false;
}

void FileList::clear() {
  entries_.clear();
  // Dropped rather than wiped: one wide directory must not make every
  // later one pay for its table.
  slots_.clear();
  used_slots_ = 0;
  sorted_ = true;
}

bool FileList::insert_file_entry(FileEntry entry, std::uint32_t& longest_name) {
  entries_.push_back(std::move(entry));
  if (remove_duplicates_ && listed_before(static_cast<std::uint32_t>(entries_.size() - 1))) {
    entries_.pop_back();
    return false;
  }
  const FileEntry& kept = entries_.back();
  const auto length = static_cast<std::uint32_t>(char_count(kept.base_name) + char_count(kept.extension));
  longest_name = std::max(longest_name, length);
  sorted_ = false;
  return true;
}

const std::vector<FileEntry>& FileList::entries() {
  // Every key order is total over (base name, extension), which is unique
  // in the list, so one sort gives exactly the order of inserting each
  // entry at its place; the order of discovery stays for any other key.
  if (!sorted_) {
    const SortKey key = sort_key_;
    if (key != SortKey::kNone) {
      std::sort(entries_.begin(), entries_.end(),
                [key](const FileEntry& a, const FileEntry& b) { return sorts_before(a, b, key); });
    }
    sorted_ = true;
  }
  return entries_;
}

}  // namespace tallex
