/*
 * Keeps patterns in first-given order; a set turns away repeats.
 */
#include "files/file_spec.h"

namespace tallex {

void FileSpecList::add_file_spec(std::string_view text) {
  if (!seen_.emplace(text).second) return;
  specs_.emplace_back(text);
}

}  // namespace tallex
