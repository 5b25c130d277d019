#include "files/file_spec.h"

#include <algorithm>

namespace tallex {

void FileSpecList::add_file_spec(std::string_view text) {
  if (std::find(specs_.begin(), specs_.end(), text) != specs_.end()) return;
  specs_.emplace_back(text);
}

}  // namespace tallex
