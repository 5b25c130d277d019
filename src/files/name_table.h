// Entries held elsewhere, found by their names: open addressing, where a
// slot holds a name's hash and its entry's index plus one (0: free). Flat
// and at most half full, so that a lookup in a directory of many files
// costs about one cache miss.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tallex {

class NameTable {
 public:
  /// Empty, its memory dropped: one wide directory must not make every
  /// later one pay for its table.
  void clear() {
    slots_.clear();
    used_ = 0;
  }

  /// The index of the entry whose name hashes to `hash` and that
  /// `same(index)` says is the one looked for; nothing when none is.
  template <typename Same>
  std::optional<std::uint32_t> find(std::uint32_t hash, Same same) const {
    if (slots_.empty()) return std::nullopt;
    for (std::size_t at = hash & mask(); slots_[at] != 0; at = (at + 1) & mask()) {
      if ((slots_[at] >> 32) != hash) continue;
      const auto index = static_cast<std::uint32_t>(slots_[at]) - 1;
      if (same(index)) return index;
    }
    return std::nullopt;
  }

  /// Records entry `index`, whose name hashes to `hash`, unless one that
  /// `same` says is named alike is there: then its index, and nothing is
  /// recorded.
  template <typename Same>
  std::optional<std::uint32_t> find_or_add(std::uint32_t hash, std::uint32_t index, Same same) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    std::size_t at = hash & mask();
    for (; slots_[at] != 0; at = (at + 1) & mask()) {
      if ((slots_[at] >> 32) != hash) continue;
      const auto other = static_cast<std::uint32_t>(slots_[at]) - 1;
      if (same(other)) return other;
    }
    slots_[at] = (std::uint64_t{hash} << 32) | (std::uint64_t{index} + 1);
    ++used_;
    return std::nullopt;
  }

 private:
  std::size_t mask() const { return slots_.size() - 1; }
  /// Twice the room, every entry placed again.
  void grow();

  std::vector<std::uint64_t> slots_;
  std::size_t used_ = 0;
};

}  // namespace tallex
