// What a run writes: one output object per mode, chosen once when the
// switches are known. The run hands it the header's facts, then every
// directory the pass scanned, in the walk's order, then the end.
//
// To add an output: a class with these calls, in the folder of what it
// writes, and one line where the driver chooses the output for the switches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_state.h"
#include "files/directory_pass.h"
#include "text/text_sink.h"
#include "tree/dir_node.h"

namespace tallex {

/// The facts every header tells: what was asked, of which directory, when.
struct RunHeading {
  const RunSettings& settings;
  const std::vector<std::string>& patterns;
  const std::string& start_dir;  ///< C:\... as the report shows it
  std::string title;             ///< "TALLEX  (Linux version 1.84)", the report's first line
  std::string program;           ///< "tallex 1.84", as a survey names its maker
  /// The moment the header is written: seconds since 1970, the local
  /// time's offset from UTC then, and its local date and time as texts
  /// ("yy.mm.dd", "hh:mm:ss"), all of one reading of the clock.
  std::int64_t now = 0;
  std::int32_t utc_offset = 0;
  std::string date_text;
  std::string time_text;
  /// What follows the report's name in the name of the file it is written
  /// to, beside the one it replaces (".partial"); empty when there is none.
  std::string report_beside;
};

/// The end of a run: what the walk and the pass found.
struct RunEnd {
  const DirList& dirs;
  const RunTotals& totals;
  std::int32_t depth = 0;  ///< the deepest directory's
  TextSink& console;       ///< for the console's copy of the result
};

class RunOutput {
 public:
  virtual ~RunOutput() = default;
  /// What it needs of the directory pass.
  virtual PassNeeds needs() const = 0;
  /// Writes the header to `out`, where everything after it goes too: the
  /// report, or standard output when there is none. Once, before the
  /// first directory.
  virtual void header(TextSink& out, const RunHeading& heading) = 0;
  /// Every directory of the list in its turn, with its path (valid for
  /// the call), and what the pass found in it; which of them to show is the
  /// output's choice.
  virtual void directory(const DirNode& node, std::string_view path, const DirectoryScan& scan) = 0;
  /// After the last directory: the summary, into the output and on the console.
  virtual void finish(const RunEnd& end) = 0;
};

}  // namespace tallex
