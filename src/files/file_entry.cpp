#include "files/file_entry.h"

#include <algorithm>

#include "text/columns.h"

namespace tallex {

void split_file_name(std::string_view name, FileEntry& entry) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    entry.base_name = name;
    entry.extension.clear();
  } else {
    entry.base_name = name.substr(0, dot);
    entry.extension = name.substr(dot);
  }
  entry.base_chars = static_cast<std::uint32_t>(char_count(entry.base_name));
  entry.extension_chars = static_cast<std::uint32_t>(char_count(entry.extension));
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
  longest_name = std::max(longest_name, kept.base_chars + kept.extension_chars);
  sorted_ = false;
  return true;
}

namespace {

// Eight bytes of `text` from `from` on as a number that orders as the text
// does; a shorter text is filled with zero bytes, which no name holds.
std::uint64_t bytes_from(const std::string& text, std::size_t from) {
  std::uint64_t value = 0;
  for (std::size_t i = from; i < from + 8; ++i) {
    value <<= 8;
    if (i < text.size()) value |= static_cast<unsigned char>(text[i]);
  }
  return value;
}

// Numbers whose order agrees with `sorts_before` wherever they differ: the
// first key and what follows it. Texts are taken after `skip` bytes that
// all of them share.
FileList::Keyed leading_key(const FileEntry& entry, SortKey key, std::size_t skip, std::uint32_t index) {
  switch (key) {
    case SortKey::kName:
      return {bytes_from(entry.base_name, skip), bytes_from(entry.base_name, skip + 8), index};
    case SortKey::kExtension:
      return {bytes_from(entry.extension, skip), bytes_from(entry.extension, skip + 8), index};
    case SortKey::kDate:
      return {(static_cast<std::uint64_t>(entry.date) << 32) | entry.time, bytes_from(entry.base_name, 0),
              index};
    case SortKey::kSize:
      return {entry.size, bytes_from(entry.base_name, 0), index};
    case SortKey::kNone:
      break;
  }
  return {0, 0, index};
}

// How many leading bytes the first key's texts of all entries share: in a
// directory of names like "Makefile1", "Makefile2" only what follows tells.
std::size_t shared_beginning(const std::vector<FileEntry>& entries, SortKey key) {
  if ((key != SortKey::kName && key != SortKey::kExtension) || entries.empty()) return 0;
  const auto text = [key](const FileEntry& entry) -> const std::string& {
    return key == SortKey::kName ? entry.base_name : entry.extension;
  };
  std::string_view shared = text(entries.front());
  for (const FileEntry& entry : entries) {
    const std::string& other = text(entry);
    std::size_t same = 0;
    const std::size_t most = std::min(shared.size(), other.size());
    while (same < most && shared[same] == other[same]) ++same;
    shared = shared.substr(0, same);
    if (shared.empty()) break;
  }
  return shared.size();
}

}  // namespace

const std::vector<FileEntry>& FileList::entries() {
  // Every key order is total over (base name, extension), which is unique
  // in the list, so one sort gives exactly the order of inserting each
  // entry at its place; the order of discovery stays for any other key.
  if (!sorted_) {
    const SortKey key = sort_key_;
    if (key != SortKey::kNone) {
      order_.clear();
      order_.reserve(entries_.size());
      const std::size_t skip = shared_beginning(entries_, key);
      for (std::size_t i = 0; i < entries_.size(); ++i)
        order_.push_back(leading_key(entries_[i], key, skip, static_cast<std::uint32_t>(i)));
      std::sort(order_.begin(), order_.end(), [this, key](const Keyed& a, const Keyed& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second != b.second) return a.second < b.second;
        return sorts_before(entries_[a.index], entries_[b.index], key);
      });
      // Each entry moved once to its place, cycle by cycle; a place done
      // points at itself.
      for (std::uint32_t start = 0; start < order_.size(); ++start) {
        if (order_[start].index == start) continue;
        FileEntry held = std::move(entries_[start]);
        std::uint32_t at = start;
        for (;;) {
          const std::uint32_t from = order_[at].index;
          order_[at].index = at;
          if (from == start) break;
          entries_[at] = std::move(entries_[from]);
          at = from;
        }
        entries_[at] = std::move(held);
      }
    }
    sorted_ = true;
  }
  return entries_;
}

}  // namespace tallex
