// The pass over one directory: find, filter, sort and count its files.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/run_state.h"
#include "files/file_entry.h"
#include "files/file_spec.h"
#include "platform/platform.h"
#include "text/text_sink.h"
#include "text/wide_count.h"
#include "tree/dir_node.h"
#include "tree/look_ahead.h"

namespace tallex {

/// What the pass found in one directory.
struct DirectoryScan {
  const std::vector<const FileEntry*>* files = nullptr;  ///< in sort order; valid until the next scan
  std::int32_t count = 0;                         ///< files listed
  WideCount bytes = 0;                            ///< their sizes: sparse files pass 2^64
  std::uint64_t blocks = 0;                       ///< allocation blocks they take, with block accounting
  WideCount block_bytes = 0;
  bool left_out = false;  ///< it could not be read, and counts as empty
};

/// What the output of a run needs of the pass.
struct PassNeeds {
  /// Each directory's matching files, sorted; else only their count and sums.
  bool files = true;
  /// Every directory counts in the summary, one with no matching file
  /// too; else only those with one, or all of them with /V.
  bool count_every_directory = false;
};

class DirectoryPass {
 public:
  DirectoryPass(Platform& platform, TextSink& console, const RunSettings& settings, const FileSpecList& specs,
                RunTotals& totals, PassNeeds needs)
      : platform_(platform),
        console_(console),
        settings_(settings),
        specs_(specs),
        totals_(totals),
        // Files that are only counted need no order.
        files_(needs.files ? settings.sort_key : SortKey::kNone, specs.extra_specs() > 0, &platform),
        counts_only_(!needs.files && specs.extra_specs() <= 0),
        count_every_directory_(needs.count_every_directory || settings.show_empty) {}

  /// Enters the directory of `node`, whose path is `path`, finds its matching files and adds
  /// its figures to the run totals, itself to their directories when it
  /// counts. A directory that can no longer be
  /// entered or listed is named on the console (unless the walk already
  /// did) and counts as empty. Throws FatalError on any other failure.
  DirectoryScan scan_directory(const DirNode& node, std::string_view path);

  /// What the pass searches each directory for: the files `specs` name.
  static SearchRequest request_for(const FileSpecList& specs) {
    return {.patterns = specs.specs(), .mask = kSearchFiles};
  }

  /// Tells the platform which directories of `dirs`, from `next` on, the
  /// pass will scan soon, so that it may read them ahead.
  void look_ahead(const DirList& dirs, std::size_t next);

 private:
  /// Searches the current directory, adding its files to `scan`'s count
  /// and sums; false when it can no longer be listed.
  bool collect(std::string_view path, DirectoryScan& scan);
  void left_out(std::string_view path, const std::string& reason);
  SearchRequest request() const { return request_for(specs_); }

  Platform& platform_;
  TextSink& console_;
  const RunSettings& settings_;
  const FileSpecList& specs_;
  RunTotals& totals_;
  FileList files_;
  // No file is listed and no two patterns can find one file twice: the
  // files are counted, never kept.
  bool counts_only_;
  bool count_every_directory_;
  SearchEntry entry_;
  LookAhead look_ahead_;
  bool first_call_ = true;
  std::int32_t dir_countdown_ = 0;
};

}  // namespace tallex
