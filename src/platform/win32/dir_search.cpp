/*
 * Lists a directory through one system search, into a vector whose entries are overwritten by the
 * next read so that their name buffers are reused. Only the first count_ entries are valid. take()
 * moves that part out, and give() puts such a list back, to be read through size() and indexing
 * like a fresh one.
 */
#include "platform/win32/dir_search.h"

#include "core/entry.h"
#include "platform/win32/wide_text.h"

namespace tallex {

namespace {

// Closes a search however the reading ends.
struct SearchHandle {
  HANDLE handle;
  ~SearchHandle() {
    if (handle != INVALID_HANDLE_VALUE) ::FindClose(handle);
  }
};

}  // namespace

std::uint32_t attributes_of(DWORD attributes) {
  constexpr std::uint32_t kShown = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive;
  // A read-only junction, 0x411, keeps its read-only bit, gains the system bit and loses the
  // directory bit.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return (attributes & (kAttrReadOnly | kAttrHidden)) | kAttrSystem;
  return attributes & kShown;
}

std::uint32_t DirSearch::read(const std::wstring& path) {
  count_ = 0;
  pattern_ = path;
  if (pattern_.empty() || pattern_.back() != L'\\') pattern_.push_back(L'\\');
  pattern_.push_back(L'*');
  WIN32_FIND_DATAW found;
  const SearchHandle search{::FindFirstFileExW(pattern_.c_str(), FindExInfoBasic, &found,
                                               FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH)};
  if (search.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A root that holds nothing has not even "." to give.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) {
      // Asks about the path without the added `*`, which tells an empty directory from a failed
      // search.
      const DWORD itself = ::GetFileAttributesW(path.c_str());
      if (itself != INVALID_FILE_ATTRIBUTES && (itself & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
    }
    return error;
  }
  do {
    if (count_ == entries_.size()) entries_.emplace_back();
    FoundEntry& entry = entries_[count_++];
    entry.name.clear();
    append_utf8(found.cFileName, entry.name);
    entry.attributes = attributes_of(found.dwFileAttributes);
    entry.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    entry.written = found.ftLastWriteTime;
  } while (::FindNextFileW(search.handle, &found));
  // FindNextFileW returns false at the end and on failure alike; only the error code tells them
  // apart. After a failure the entries read so far remain.
  const DWORD error = ::GetLastError();
  return error == ERROR_NO_MORE_FILES ? 0 : error;
}

std::vector<FoundEntry> DirSearch::take(std::size_t& bytes) {
  // Drops leftovers of a longer earlier read, so that neither the result nor `bytes` includes
  // them.
  entries_.resize(count_);
  bytes = 0;
  for (const FoundEntry& entry : entries_) bytes += sizeof entry + entry.name.capacity();
  count_ = 0;
  return std::move(entries_);
}

void DirSearch::give(std::vector<FoundEntry> entries) {
  entries_ = std::move(entries);
  count_ = entries_.size();
}

}  // namespace tallex
