/*
 * Scans one directory at a time for the run: it enters the directory, searches it, filters what
 * the search finds, and returns the count, sums and sorted files. scan_directory drives this and
 * hands the search loop to collect, which works on whatever directory the platform has entered.
 * Both add to the shared run totals and write progress to the console. A directory that cannot be
 * read yields an empty scan, while a failed search or entry ends the run.
 */
#include "files/directory_pass.h"

#include <algorithm>

#include "core/fatal.h"
#include "text/columns.h"
#include "text/format.h"
#include "tree/left_out.h"

namespace tallex {

namespace {

std::string count_text(std::int32_t count) { return format("%4d\r", count); }

}  // namespace

void DirectoryPass::left_out(std::string_view path, const std::string& reason) {
  ++totals_.unreadable;
  console_.write(left_out_text(path, reason));
}

bool DirectoryPass::collect(std::string_view path, DirectoryScan& scan) {
  const bool progress = console_.shows_progress();
  const std::uint64_t block_size = settings_.block_size;
  SearchStatus status = platform_.search_first(request(), entry_);
  if (!counts_only_) files_.reserve(platform_.search_size());
  for (; status == SearchStatus::kFound; status = platform_.search_next(entry_)) {
    if ((entry_.attributes & (kAttrDirectory | kAttrVolume)) != 0) continue;
    if (entry_.vanished) {
      // Named by the listing, gone (or renamed) before it could be
      // examined: counted as left out, never dropped without a word.
      ++totals_.files_left_out;
      std::string shown(path);
      append_name(shown, entry_.name);
      console_.write(left_out_text(shown, "No such file or directory"));
      continue;
    }
    if (!within_date_time_range(settings_, entry_.write_date, entry_.write_time)) continue;
    if (counts_only_) {
      totals_.longest_name =
          std::max(totals_.longest_name, static_cast<std::uint32_t>(char_count(entry_.name)));
    } else {
      FileEntry file;
      // The two parts are views into entry_.name, so the file must be inserted, which copies them,
      // before the next search step refills entry_.
      split_file_name(entry_.name, file);
      file.size = entry_.size;
      file.date = entry_.write_date;
      file.time = entry_.write_time;
      file.modified = entry_.modified;
      file.modified_ns = entry_.modified_ns;
      file.utc_offset = entry_.utc_offset;
      file.attributes = static_cast<std::uint8_t>(entry_.attributes & 0xFFu);
      // Refused when another pattern already found this name; skipping here keeps the file out of
      // the count and sums too.
      if (!files_.insert_file_entry(file, totals_.longest_name)) continue;
    }
    ++scan.count;
    scan.bytes += entry_.size;
    // Rounds up to whole blocks: with 4096-byte blocks, 4097 bytes take 2 and an empty file takes
    // 0.
    if (block_size != 0) scan.blocks += (entry_.size + block_size - 1) / block_size;
    if (scan.count % 15 == 0 && progress) console_.write(count_text(scan.count));
  }
  if (status == SearchStatus::kFailed) throw FatalError(cannot_read_text(path, platform_.last_error()));
  return status != SearchStatus::kUnreadable;
}

void DirectoryPass::look_ahead(const DirList& dirs, std::size_t next) {
  look_ahead_.announce(platform_, dirs, next, request());
}

DirectoryScan DirectoryPass::scan_directory(const DirNode& node, std::string_view path) {
  if (first_call_) {
    // Read at the first scan, since the constructor may run before the walk has counted. With 3
    // found, successive scans show 3, 2, 1, 0.
    dir_countdown_ = static_cast<std::int32_t>(totals_.directories_found);
    first_call_ = false;
  }
  DirectoryScan scan;
  // The walk has already named such a directory, so it is neither entered nor reported again.
  scan.left_out = node.unreadable;
  if (!scan.left_out) {
    switch (platform_.enter_dir(path, node.id)) {
      case DirStatus::kOk:
        break;
      case DirStatus::kUnreadable:
        scan.left_out = true;
        left_out(path, platform_.last_error());
        break;
      case DirStatus::kFailed:
        throw FatalError(cannot_read_text(path, platform_.last_error()));
    }
  }
  const bool progress = console_.shows_progress();
  if (progress) console_.write(format("%4d (%4d) ", 0, dir_countdown_) + fit(printable(path), 50) + "\r");
  --dir_countdown_;

  // Ends the life of the files the previous scan returned.
  files_.clear();
  if (!scan.left_out && !collect(path, scan)) {
    // Gone or locked since the walk: nothing of it counts.
    scan.left_out = true;
    left_out(path, platform_.last_error());
    files_.clear();
    scan.count = 0;
    scan.bytes = 0;
    scan.blocks = 0;
  }
  if (progress) console_.write(count_text(scan.count));
  scan.files = &files_.entries();
  // A left-out directory has a count of 0 here, so it counts only where every directory does.
  if (scan.count != 0 || count_every_directory_) ++totals_.directories;
  if (scan.count == 0) return scan;

  // The count on the console falls back to 0 before the directory's lines
  // go out, which is the output's business, after the scan.
  if (progress) {
    // A count of 12 shows 10, 5 and 0.
    for (std::int32_t left = scan.count; left > 0;) {
      --left;
      if (!settings_.totals_only && left % 5 == 0) console_.write(count_text(left));
    }
    console_.write(count_text(0));
  }

  // Widened before multiplying, so that the product is not cut to 64 bits.
  scan.block_bytes = WideCount{scan.blocks} * settings_.block_size;
  if (settings_.block_accounting) {
    decimal_add_wide(totals_.used_bytes, scan.block_bytes);
    totals_.blocks += scan.blocks;
  }
  totals_.files += static_cast<std::uint32_t>(scan.count);
  decimal_add_wide(totals_.bytes, scan.bytes);
  return scan;
}

}  // namespace tallex
