#include "report/subtotals.h"

#include <string>
#include <vector>

#include "text/format.h"
#include "text/grouped.h"

namespace tallex {

void roll_up_subtotals(DirList& dirs) {
  // Backwards through a depth-first list, a directory's children have all
  // been met, and their subtree figures wait at the next depth, when the
  // directory itself comes up: one pass for any shape of tree.
  struct Pending {
    std::int32_t files = 0;
    WideCount bytes = 0;
  };
  std::vector<Pending> pending;
  for (auto node = dirs.rbegin(); node != dirs.rend(); ++node) {
    const auto depth = static_cast<std::size_t>(node->depth);
    if (pending.size() < depth + 2) pending.resize(depth + 2);
    Pending& children = pending[depth + 1];
    node->subtotal_files += children.files;
    node->subtotal_bytes += children.bytes;
    children = Pending{};
    pending[depth].files += node->subtotal_files;
    pending[depth].bytes += node->subtotal_bytes;
  }
}

void write_subtotal_line(ReportLines& report, const DirNode& node) {
  const std::string dirs = grouped_number(static_cast<std::uint32_t>(node.subtree_dirs));
  const std::string files = grouped_number(static_cast<std::uint32_t>(node.subtotal_files));
  report.write_dir_heading(node);
  report.write(format("-  Directories: %6s   Files: %7s   Bytes: %13s\n", dirs.c_str(), files.c_str(),
                      grouped_wide(node.subtotal_bytes).c_str()));
}

}  // namespace tallex
