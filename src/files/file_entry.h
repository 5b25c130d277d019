// One directory's matching files, kept in the run's sort order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tallex {

struct FileEntry {
  std::uint8_t attributes = 0;  ///< never the directory or volume bit
  std::uint32_t time = 0;       ///< FTIME
  std::uint32_t date = 0;       ///< FDATE
  std::uint64_t size = 0;
  std::string base_name;        ///< the name before its last dot
  std::string extension;        ///< from the last dot on, or empty
};

/// Splits a found name at its last dot after the first character:
/// README.TXT gives README and .TXT; .profile and MAKEFILE have no extension.
void split_file_name(std::string_view name, FileEntry& entry);

/// Whether `a` lists before `b` under `sort_key` (F name, E extension,
/// D date, S size; anything else keeps the order of discovery). Texts
/// compare byte by byte as unsigned values.
bool sorts_before(const FileEntry& a, const FileEntry& b, char sort_key);

/// The files of the directory being reported.
class FileList {
 public:
  /// `remove_duplicates`: more than one pattern, so a file can be found twice.
  FileList(char sort_key, bool remove_duplicates)
      : sort_key_(sort_key), remove_duplicates_(remove_duplicates) {}

  /// Takes a filled entry: false when a file of the same name is already
  /// listed and the entry is dropped. A kept entry raises `longest_name`
  /// to its name's length in characters.
  bool insert_file_entry(FileEntry entry, std::uint32_t& longest_name);

  /// The entries in sort order.
  const std::vector<FileEntry>& entries();

 private:
  char sort_key_;
  bool remove_duplicates_;
  bool sorted_ = true;
  std::vector<FileEntry> entries_;
  std::unordered_set<std::string> names_;
};

}  // namespace tallex
