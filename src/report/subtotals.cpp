#include "report/subtotals.h"

#include <string>

#include "text/format.h"
#include "text/grouped.h"

namespace tallex {

void roll_up_subtotals(const DirList& dirs, std::vector<SubtreeFigures>& figures) {
  // Backwards through a depth-first list, a directory's children have all
  // been met, and their subtree figures wait at the next depth, when the
  // directory itself comes up: one pass for any shape of tree.
  std::vector<SubtreeFigures> pending;
  for (std::size_t i = dirs.size(); i-- > 0;) {
    const auto depth = static_cast<std::size_t>(dirs[i].depth);
    if (pending.size() < depth + 2) pending.resize(depth + 2);
    SubtreeFigures& children = pending[depth + 1];
    SubtreeFigures& node = figures[i];
    node.files += children.files;
    node.bytes += children.bytes;
    children = SubtreeFigures{};
    pending[depth].files += node.files;
    pending[depth].bytes += node.bytes;
  }
}

void write_subtotal_line(ReportLines& report, const DirNode& node, std::string_view path,
                         const SubtreeFigures& subtree) {
  const std::string dirs = grouped_number(static_cast<std::uint32_t>(node.subtree_dirs));
  const std::string files = grouped_number(static_cast<std::uint32_t>(subtree.files));
  report.write_dir_heading(node, path);
  report.write(format("-  Directories: %6s   Files: %7s   Bytes: %13s\n", dirs.c_str(), files.c_str(),
                      grouped_wide(subtree.bytes).c_str()));
}

}  // namespace tallex
