// One directory's matching files, kept in the run's sort order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_state.h"
#include "files/name_table.h"
#include "platform/platform.h"

namespace tallex {

struct FileEntry {
  std::uint8_t attributes = 0;  ///< never the directory or volume bit
  std::uint32_t time = 0;       ///< FTIME
  std::uint32_t date = 0;       ///< FDATE
  std::uint64_t size = 0;
  std::int64_t modified = 0;      ///< the last write exactly: seconds since 1970
  std::uint32_t modified_ns = 0;  ///< and nanoseconds
  std::int32_t utc_offset = 0;    ///< the local time's offset then
  // Views of the name: of the caller's text until the entry is inserted,
  // then of the list's own copy.
  std::string_view base_name;         ///< the name before its last dot
  std::string_view extension;         ///< from the last dot on, or empty
  std::uint32_t base_columns = 0;     ///< columns the base name takes on a line
  std::uint32_t extension_columns = 0;  ///< and the extension
};

/// Splits a found name at its last dot after the first character:
/// README.TXT gives README and .TXT; .profile and MAKEFILE have no extension.
/// Also counts the columns of each part. The parts are views of `name`.
void split_file_name(std::string_view name, FileEntry& entry);

/// The hash of an entry's name, from its two parts.
std::uint32_t name_hash(const FileEntry& entry);

/// Whether `a` lists before `b` under `sort_key`; kNone keeps the order of
/// discovery. Texts compare byte by byte as unsigned values.
bool sorts_before(const FileEntry& a, const FileEntry& b, SortKey sort_key);

/// The files of the directory being reported.
class FileList {
 public:
  /// `remove_duplicates`: more than one pattern, so a file can be found
  /// twice. `helpers`, when given, sorts a wide directory's files in pieces
  /// beside the caller; the order is the same.
  FileList(SortKey sort_key, bool remove_duplicates, Platform* helpers = nullptr)
      : sort_key_(sort_key), remove_duplicates_(remove_duplicates), helpers_(helpers) {}

  /// Empties the list for the next directory, keeping its memory.
  void clear();
  /// Makes room for `count` entries at once.
  void reserve(std::size_t count);

  /// Takes a filled entry, copying its name: false when a file of the same
  /// name is already listed and the entry is dropped. A kept entry raises `longest_name`
  /// to its name's length in characters.
  bool insert_file_entry(FileEntry entry, std::uint32_t& longest_name);

  /// The entries in sort order, valid until the next insert or clear.
  const std::vector<const FileEntry*>& entries();

  /// What sorting compares before the entries themselves: the leading
  /// part of the sort keys, as numbers, and the entry's index.
  struct Keyed {
    std::uint64_t first;
    std::uint64_t second;
    std::uint32_t index;
  };
  /// Room for as many keys as a sort moves, kept from one directory to
  /// the next.
  class SpareKeys {
   public:
    /// Room for `count` keys at least, where a sort of that many needs it.
    void make_room(std::size_t count);
    Keyed* keys() { return keys_.get(); }

   private:
    std::unique_ptr<Keyed[]> keys_;
    std::size_t size_ = 0;
  };

 private:
  /// Whether an entry of the same name is listed; if not, `entries_[index]`
  /// (already appended) is recorded as listed.
  bool listed_before(std::uint32_t index);
  /// Fills `order_` with the entries' indexes in sort order.
  void sort_order(SortKey key);

  SortKey sort_key_;
  bool remove_duplicates_;
  Platform* helpers_;
  bool sorted_ = true;
  std::vector<FileEntry> entries_;
  // The entries by name, to find one named twice.
  NameTable names_;
  // Sorting moves small keys, never the entries, which stay where they
  // were found; `sorted_view_` points at them in order.
  std::vector<Keyed> order_;
  SpareKeys spare_;
  std::vector<const FileEntry*> sorted_view_;
  // The names, in blocks that never move while the list lives, so that the
  // entries' views stay valid; emptied, not freed, with the list.
  static constexpr std::size_t kNameBlock = std::size_t{64} * 1024;
  std::vector<std::unique_ptr<char[]>> name_blocks_;
  std::vector<std::unique_ptr<char[]>> long_names_;  // longer than a block
  std::size_t name_block_ = 0;                       // the block being filled
  std::size_t name_used_ = 0;                        // bytes of it used
  /// Copies the name of `entry` into the blocks and points it there.
  void keep_name(FileEntry& entry);
};

}  // namespace tallex
