#include "files/file_entry.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "text/columns.h"

namespace tallex {

void split_file_name(std::string_view name, FileEntry& entry) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    entry.base_name = name;
    entry.extension = std::string_view();
  } else {
    entry.base_name = name.substr(0, dot);
    entry.extension = name.substr(dot);
  }
  entry.base_columns = static_cast<std::uint32_t>(column_count(entry.base_name));
  entry.extension_columns = static_cast<std::uint32_t>(column_count(entry.extension));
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

bool FileList::listed_before(std::uint32_t index) {
  const std::vector<FileEntry>& entries = entries_;
  const FileEntry& entry = entries[index];
  return names_
      .find_or_add(name_hash(entry), index,
                   [&](std::uint32_t other) {
                     return entries[other].base_name == entry.base_name &&
                            entries[other].extension == entry.extension;
                   })
      .has_value();
}

void FileList::clear() {
  entries_.clear();
  sorted_view_.clear();
  name_block_ = 0;
  name_used_ = 0;
  long_names_.clear();
  names_.clear();
  sorted_ = true;
}

void FileList::keep_name(FileEntry& entry) {
  const std::size_t base_size = entry.base_name.size();
  const std::size_t size = base_size + entry.extension.size();
  char* at = nullptr;
  if (size > kNameBlock) {
    long_names_.push_back(std::make_unique<char[]>(size));
    at = long_names_.back().get();
  } else {
    if (name_block_ < name_blocks_.size() && name_used_ + size > kNameBlock) {
      ++name_block_;
      name_used_ = 0;
    }
    if (name_block_ == name_blocks_.size()) name_blocks_.push_back(std::make_unique<char[]>(kNameBlock));
    at = name_blocks_[name_block_].get() + name_used_;
    name_used_ += size;
  }
  if (base_size != 0) std::memcpy(at, entry.base_name.data(), base_size);
  if (!entry.extension.empty()) std::memcpy(at + base_size, entry.extension.data(), entry.extension.size());
  entry.base_name = std::string_view(at, base_size);
  entry.extension = std::string_view(at + base_size, entry.extension.size());
}

bool FileList::insert_file_entry(FileEntry entry, std::uint32_t& longest_name) {
  entries_.push_back(entry);
  if (remove_duplicates_ && listed_before(static_cast<std::uint32_t>(entries_.size() - 1))) {
    entries_.pop_back();
    return false;
  }
  // Kept: its name copied, as the caller's text goes away.
  FileEntry& kept = entries_.back();
  keep_name(kept);
  // A name takes as many columns as bytes only when every character is one
  // byte; any other name is counted again, in characters.
  const std::size_t bytes = kept.base_name.size() + kept.extension.size();
  const std::size_t chars = kept.base_columns + kept.extension_columns == bytes
                                ? bytes
                                : char_count(kept.base_name) + char_count(kept.extension);
  longest_name = std::max(longest_name, static_cast<std::uint32_t>(chars));
  sorted_ = false;
  return true;
}

namespace {

// The texts a name key compares, in order: base name then extension, or
// the other way round. Nothing for the keys that start with a number.
bool text_key(const FileEntry& entry, SortKey key, std::string_view& first, std::string_view& second) {
  if (key == SortKey::kName) {
    first = entry.base_name;
    second = entry.extension;
    return true;
  }
  if (key == SortKey::kExtension) {
    first = entry.extension;
    second = entry.base_name;
    return true;
  }
  return false;
}

// Eight bytes from `at` on of the first text, a zero byte and the second
// text, with zeros beyond, as a number that orders as those bytes do. As
// names hold no zero byte, comparing these compares the first texts and
// then the second, a shorter text before a longer one it begins.
std::uint64_t word_at(std::string_view first, std::string_view second, std::size_t at) {
  unsigned char bytes[8] = {};
  if (at + 8 <= first.size()) {
    std::memcpy(bytes, first.data() + at, 8);
  } else {
    std::size_t filled = 0;
    if (at < first.size()) {
      filled = first.size() - at;
      std::memcpy(bytes, first.data() + at, filled);
    }
    // Then the zero byte between the texts, and the second text.
    const std::size_t second_at = at + filled - first.size();  // bytes of "\0" + second already behind
    if (filled < 8) {
      const std::size_t skip = second_at == 0 ? 1 : 0;
      const std::size_t from = second_at == 0 ? 0 : second_at - 1;
      if (from < second.size()) {
        const std::size_t take = std::min(second.size() - from, 8 - filled - skip);
        std::memcpy(bytes + filled + skip, second.data() + from, take);
      }
    }
  }
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, 8);
  // The first byte most significant, whatever the machine's order.
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

// The key's numbers from byte `at` of its texts on; for the keys that
// start with a number, that number and the base name's first bytes.
void set_key(const FileEntry& entry, SortKey key, std::size_t at, FileList::Keyed& keyed) {
  std::string_view first;
  std::string_view second;
  if (text_key(entry, key, first, second)) {
    keyed.first = word_at(first, second, at);
    keyed.second = word_at(first, second, at + 8);
  } else if (key == SortKey::kDate) {
    // The extensions of one base name list in falling order: not in here.
    keyed.first = (static_cast<std::uint64_t>(entry.date) << 32) | entry.time;
    keyed.second = word_at(entry.base_name, std::string_view(), 0);
  } else {
    keyed.first = entry.size;
    keyed.second = word_at(entry.base_name, entry.extension, 0);
  }
}

bool same_key(const FileList::Keyed& a, const FileList::Keyed& b) {
  return a.first == b.first && a.second == b.second;
}

bool key_before(const FileList::Keyed& a, const FileList::Keyed& b) {
  return a.first != b.first ? a.first < b.first : a.second < b.second;
}

// Fills `order` by `keyed` (which fills one item) and sorts it by
// `before`, which must order every two items: a long one in pieces beside
// the caller, each filled and sorted, then merged. A wide directory's sort
// was a sixth of its pass on the thread that writes.
template <class Keyed, class Before>
void sort_in_pieces(std::vector<FileList::Keyed>& order, Platform* helpers, Keyed keyed, Before before) {
  constexpr std::size_t kPieceSize = 16384;
  constexpr std::size_t kMostPieces = 8;
  const std::size_t count = order.size();
  if (helpers == nullptr || count < 2 * kPieceSize) {
    for (std::size_t i = 0; i < count; ++i) keyed(i);
    std::sort(order.begin(), order.end(), before);
    return;
  }
  const std::size_t pieces = std::min(kMostPieces, count / kPieceSize);
  const std::size_t piece_size = (count + pieces - 1) / pieces;
  const auto at = [&order](std::size_t index) {
    return order.begin() + static_cast<std::ptrdiff_t>(std::min(index, order.size()));
  };
  const auto fill_and_sort = [&order, count, keyed, before](std::size_t begin, std::size_t end) {
    end = std::min(end, count);
    for (std::size_t i = begin; i < end; ++i) keyed(i);
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(begin),
              order.begin() + static_cast<std::ptrdiff_t>(end), before);
  };
  std::vector<std::unique_ptr<Background>> work;
  for (std::size_t piece = 1; piece < pieces; ++piece) {
    work.push_back(helpers->start_background([fill_and_sort, begin = piece * piece_size, piece_size] {
      fill_and_sort(begin, begin + piece_size);
    }));
  }
  fill_and_sort(0, piece_size);
  for (const std::unique_ptr<Background>& piece : work) piece->finish();
  for (std::size_t width = piece_size; width < count; width *= 2) {
    for (std::size_t begin = 0; begin + width < count; begin += 2 * width)
      std::inplace_merge(at(begin), at(begin + width), at(begin + 2 * width), before);
  }
}

}  // namespace

void FileList::sort_order(SortKey key) {
  order_.resize(entries_.size());
  const auto keyed = [this, key](std::size_t i) {
    order_[i].index = static_cast<std::uint32_t>(i);
    set_key(entries_[i], key, 0, order_[i]);
  };
  std::string_view first;
  std::string_view second;
  if (!text_key(entries_.front(), key, first, second)) {
    sort_in_pieces(order_, helpers_, keyed, [this, key](const Keyed& a, const Keyed& b) {
      if (!same_key(a, b)) return key_before(a, b);
      return sorts_before(entries_[a.index], entries_[b.index], key);
    });
    return;
  }
  // Names: sixteen bytes at a time, each run that the bytes so far leave
  // equal sorted again by the next sixteen, so that names with long equal
  // beginnings cost no more than others. Equal numbers are told apart
  // below, so sorting in pieces changes no order.
  sort_in_pieces(order_, helpers_, keyed, key_before);
  struct Run {
    std::size_t begin;
    std::size_t end;
    std::size_t at;  // bytes of the texts already compared
  };
  std::vector<Run> runs{{0, order_.size(), 0}};
  while (!runs.empty()) {
    const Run run = runs.back();
    runs.pop_back();
    for (std::size_t begin = run.begin; begin < run.end;) {
      std::size_t end = begin + 1;
      while (end < run.end && same_key(order_[begin], order_[end])) ++end;
      if (end - begin > 1) {
        const std::size_t at = run.at + 16;
        bool more = false;
        for (std::size_t i = begin; i < end; ++i) {
          const FileEntry& entry = entries_[order_[i].index];
          text_key(entry, key, first, second);
          more = more || first.size() + 1 + second.size() > at;
          set_key(entry, key, at, order_[i]);
        }
        std::sort(order_.begin() + static_cast<std::ptrdiff_t>(begin),
                  order_.begin() + static_cast<std::ptrdiff_t>(end), key_before);
        if (more) runs.push_back({begin, end, at});
      }
      begin = end;
    }
  }
}

const std::vector<const FileEntry*>& FileList::entries() {
  // Every key order is total over (base name, extension), which is unique
  // in the list, so one sort gives exactly the order of inserting each
  // entry at its place; the order of discovery stays for any other key.
  if (!sorted_) {
    sorted_view_.clear();
    sorted_view_.reserve(entries_.size());
    if (sort_key_ == SortKey::kNone) {
      for (const FileEntry& entry : entries_) sorted_view_.push_back(&entry);
    } else {
      sort_order(sort_key_);
      for (const Keyed& keyed : order_) sorted_view_.push_back(&entries_[keyed.index]);
    }
    sorted_ = true;
  }
  return sorted_view_;
}

std::uint32_t name_hash(const FileEntry& entry) {
  const std::hash<std::string_view> hash;
  return static_cast<std::uint32_t>(hash(entry.base_name) * 31 + hash(entry.extension));
}

}  // namespace tallex
