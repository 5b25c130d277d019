/*
 * Grows the table from 64 slots by doubling, because mask() needs a power of two.
 */
#include "files/name_table.h"

#include <algorithm>

namespace tallex {

void NameTable::grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(64, old.size() * 2), 0);
  for (const std::uint64_t slot : old) {
    if (slot == 0) continue;
    // The wider mask can change an entry's home slot.
    std::size_t at = (slot >> 32) & mask();
    while (slots_[at] != 0) at = (at + 1) & mask();
    slots_[at] = slot;
  }
}

}  // namespace tallex
