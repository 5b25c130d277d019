// Sub-totals mode: per directory, the figures of its whole subtree.
#pragma once

#include "report/dir_lines.h"
#include "tree/dir_node.h"

namespace tallex {

/// Turns every node's own files and bytes into those of its subtree.
void roll_up_subtotals(DirList& dirs);

/// The node's heading and its line of directories, files and bytes.
void write_subtotal_line(ReportLines& report, const DirNode& node);

}  // namespace tallex
