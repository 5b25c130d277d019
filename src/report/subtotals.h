// Sub-totals mode: per directory, the figures of its whole subtree.
#pragma once

#include <cstdint>
#include <vector>

#include "report/dir_lines.h"
#include "text/wide_count.h"
#include "tree/dir_node.h"

namespace tallex {

/// A directory's files and bytes: its own, or its whole subtree's.
struct SubtreeFigures {
  std::int32_t files = 0;
  WideCount bytes = 0;
};

/// Turns `figures`, each directory's own in the order of `dirs`, into
/// those of each directory's subtree.
void roll_up_subtotals(const DirList& dirs, std::vector<SubtreeFigures>& figures);

/// The node's heading and its line of directories, files and bytes.
void write_subtotal_line(ReportLines& report, const DirNode& node, std::string_view path,
                         const SubtreeFigures& subtree);

}  // namespace tallex
