// What every layer knows of a directory entry: its attribute bits, and
// what tells one directory from every other while a run lasts.
#pragma once

#include <cstdint>

namespace tallex {

// Attribute bits of a directory entry.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrVolume = 0x08;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;

/// The bits the report and a survey show, each with its word, in the order
/// of the report's columns.
struct AttributeWord {
  std::uint32_t bit;
  const char* word;
};
inline constexpr AttributeWord kAttributeWords[] = {
    {kAttrReadOnly, "READ"}, {kAttrHidden, "HIDDEN"}, {kAttrSystem, "SYSTEM"}, {kAttrArchive, "ARCHIVE"}};

/// What tells one directory from every other while a run lasts. A search
/// gives it with every directory it finds, and entering the directory later
/// checks that the one found there is still that one. All zero: unknown.
struct EntryId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool known() const { return device != 0 || inode != 0; }
  friend bool operator==(const EntryId&, const EntryId&) = default;
};

}  // namespace tallex
