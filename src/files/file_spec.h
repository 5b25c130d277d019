// The run's file name patterns.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tallex {

class FileSpecList {
 public:
  /// Appends `text` unless an equal text (byte for byte) is already there.
  void add_file_spec(std::string_view text);
  const std::vector<std::string>& specs() const { return specs_; }
  bool empty() const { return specs_.empty(); }
  /// The number of patterns less one: -1 while empty; above 0 a file can
  /// match twice, so duplicates must be removed.
  int extra_specs() const { return static_cast<int>(specs_.size()) - 1; }

 private:
  std::vector<std::string> specs_;
  std::unordered_set<std::string> seen_;  // so that many patterns cost linear time
};

}  // namespace tallex
