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

void FileList::reserve(std::size_t count) {
  const std::size_t before = entries_.capacity();
  entries_.reserve(count);
  // The room of a wide directory's files is backed beside the search that
  // fills it, where the helpers can: fresh memory's page faults were a
  // fifth of taking a wide directory's files. Room kept from an earlier
  // directory is backed already: asked again for every directory after a
  // wide one, the helpers only queued on the page tables' lock.
  if (helpers_ != nullptr && entries_.capacity() != before)
    helpers_->expect_writes(entries_.data() + entries_.size(),
                            (entries_.capacity() - entries_.size()) * sizeof(FileEntry));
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

// A function object, not a function, so that the sorts inline it.
constexpr auto key_before = [](const FileList::Keyed& a, const FileList::Keyed& b) {
  return a.first != b.first ? a.first < b.first : a.second < b.second;
};

// So few items are sorted by comparing them.
constexpr std::size_t kCompared = 48;

// Byte `at` of a key's sixteen, the most significant first.
unsigned key_byte(const FileList::Keyed& keyed, unsigned at) {
  const std::uint64_t word = at < 8 ? keyed.first : keyed.second;
  return static_cast<unsigned>(word >> (56 - 8 * (at % 8))) & 0xFFu;
}

// Sorts `count` items from `items` on by their two numbers, a byte at a
// time from byte `at` on, by way of `spare` (room for as many): a
// comparison sort spent most of its time on the branches of names that
// begin alike (sorting in place took half as long again). Bytes that all
// the items share are passed over at once; a few items are sorted by
// comparing.
void radix_sort(FileList::Keyed* items, FileList::Keyed* spare, std::size_t count, unsigned at) {
  if (count <= kCompared) {
    std::sort(items, items + count, key_before);
    return;
  }
  // The first byte from `at` on in which any two items differ.
  std::uint64_t first_differs = 0;
  std::uint64_t second_differs = 0;
  for (std::size_t i = 1; i < count; ++i) {
    first_differs |= items[i].first ^ items[0].first;
    second_differs |= items[i].second ^ items[0].second;
  }
  if (at < 8 && first_differs != 0) {
    at = std::max(at, static_cast<unsigned>(std::countl_zero(first_differs)) / 8);
  } else if (second_differs != 0) {
    at = std::max(at, 8 + static_cast<unsigned>(std::countl_zero(second_differs)) / 8);
  } else {
    return;  // all alike
  }
  std::size_t bucket_end[256] = {};
  for (std::size_t i = 0; i < count; ++i) ++bucket_end[key_byte(items[i], at)];
  std::size_t bucket_at[256];
  std::size_t sum = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    bucket_at[b] = sum;
    sum += bucket_end[b];
    bucket_end[b] = sum;
  }
  for (std::size_t i = 0; i < count; ++i) spare[bucket_at[key_byte(items[i], at)]++] = items[i];
  std::memcpy(static_cast<void*>(items), spare, count * sizeof *items);
  if (at == 15) return;
  std::size_t begin = 0;
  for (const std::size_t end : bucket_end) {
    if (end - begin > 1) radix_sort(items + begin, spare + begin, end - begin, at + 1);
    begin = end;
  }
}

}  // namespace

void FileList::SpareKeys::make_room(std::size_t count) {
  if (count <= kCompared || count <= size_) return;
  // Left uninitialised: a sort writes each item before it reads it.
  keys_ = std::make_unique_for_overwrite<Keyed[]>(count);
  size_ = count;
}

namespace {

// Sorts items `begin` to `end` of `order` by their two numbers, by way of
// `spare`, which has room for all of `order`.
void sort_keys(std::vector<FileList::Keyed>& order, FileList::SpareKeys& spare, std::size_t begin,
               std::size_t end) {
  if (end - begin <= kCompared) {
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(begin),
              order.begin() + static_cast<std::ptrdiff_t>(end), key_before);
    return;
  }
  radix_sort(order.data() + begin, spare.keys() + begin, end - begin, 0);
}

// Fills `order` by `keyed` (which fills one item) and sorts it by
// `sort_range` (which sorts items `begin` to `end` of it by way of
// `spare`) into the order of `before`, which must order every two items: a
// long one in pieces beside the caller, each filled and sorted, then
// merged by `before`. A wide directory's sort was a sixth of its pass
// on the thread that writes.
template <class Keyed, class SortRange, class Before>
void sort_in_pieces(std::vector<FileList::Keyed>& order, FileList::SpareKeys& spare, Platform* helpers,
                    Keyed keyed, SortRange sort_range, Before before) {
  constexpr std::size_t kPieceSize = 16384;
  constexpr std::size_t kMostPieces = 8;
  const std::size_t count = order.size();
  // Before any piece begins, as they share it.
  spare.make_room(count);
  if (helpers == nullptr || count < 2 * kPieceSize) {
    for (std::size_t i = 0; i < count; ++i) keyed(i);
    sort_range(order, spare, 0, count);
    return;
  }
  const std::size_t pieces = std::min(kMostPieces, count / kPieceSize);
  const std::size_t piece_size = (count + pieces - 1) / pieces;
  const auto at = [&order](std::size_t index) {
    return order.begin() + static_cast<std::ptrdiff_t>(std::min(index, order.size()));
  };
  const auto fill_and_sort = [&order, &spare, count, keyed, sort_range](std::size_t begin, std::size_t end) {
    end = std::min(end, count);
    for (std::size_t i = begin; i < end; ++i) keyed(i);
    sort_range(order, spare, begin, end);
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
    const auto before = [this, key](const Keyed& a, const Keyed& b) {
      if (!same_key(a, b)) return key_before(a, b);
      return sorts_before(entries_[a.index], entries_[b.index], key);
    };
    // By the numbers, then each run of equal numbers by the entries.
    const auto sort_range = [before](std::vector<Keyed>& order, SpareKeys& spare, std::size_t begin,
                                     std::size_t end) {
      sort_keys(order, spare, begin, end);
      for (std::size_t run = begin; run < end;) {
        std::size_t run_end = run + 1;
        while (run_end < end && same_key(order[run], order[run_end])) ++run_end;
        if (run_end - run > 1) {
          std::sort(order.begin() + static_cast<std::ptrdiff_t>(run),
                    order.begin() + static_cast<std::ptrdiff_t>(run_end), before);
        }
        run = run_end;
      }
    };
    sort_in_pieces(order_, spare_, helpers_, keyed, sort_range, before);
    return;
  }
  // Names: sixteen bytes at a time, each run that the bytes so far leave
  // equal sorted again by the next sixteen, so that names with long equal
  // beginnings cost no more than others. Equal numbers are told apart
  // below, so sorting in pieces changes no order.
  sort_in_pieces(order_, spare_, helpers_, keyed, sort_keys, key_before);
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
        sort_keys(order_, spare_, begin, end);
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
