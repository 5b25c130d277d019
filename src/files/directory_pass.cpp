#include "files/directory_pass.h"

#include "files/file_entry.h"
#include "run/fatal.h"
#include "text/columns.h"
#include "text/format.h"
#include "text/grouped.h"

namespace tallex {

namespace {

std::string count_text(std::int32_t count) { return format("%4d\r", count); }

}  // namespace

void DirectoryPass::scan_directory(DirNode& node) {
  // No report is open in totals-only mode; sub-totals mode lists no files.
  const bool listing = report_ != nullptr && settings_.subtotal_levels == 0;
  if (report_ != nullptr) report_->start_directory(node);
  if (first_call_) {
    dir_countdown_ = static_cast<std::int32_t>(totals_.directories_found);
    first_call_ = false;
  }
  if (!platform_.change_dir(node.path)) {
    throw FatalError(format("Cannot change to: %s\n\a", printable(node.path).c_str()));
  }
  console_.write(format("%4d (%4d) ", 0, dir_countdown_) + fit(printable(node.path), 50) + "\r");
  --dir_countdown_;

  FileList files(settings_.sort_key, specs_.extra_specs() > 0);
  std::int32_t found = 0;
  std::uint64_t dir_bytes = 0;
  for (const std::string& spec : specs_.specs()) {
    if (!platform_.search_first(spec, kSearchAll, entry_)) continue;
    do {
      if ((entry_.attributes & (kAttrDirectory | kAttrVolume)) != 0) continue;
      if (!within_date_time_range(settings_, entry_.write_date, entry_.write_time)) continue;
      FileEntry file;
      split_file_name(entry_.name, file);
      file.size = entry_.size;
      file.date = entry_.write_date;
      file.time = entry_.write_time;
      file.attributes = static_cast<std::uint8_t>(entry_.attributes & 0xFFu);
      if (!files.insert_file_entry(std::move(file), totals_.longest_name)) continue;
      ++found;
      dir_bytes += entry_.size;
      if (found % 15 == 0) console_.write(count_text(found));
    } while (platform_.search_next(entry_));
  }
  console_.write(count_text(found));

  if (found == 0) {
    if (!settings_.show_empty) {
      --totals_.directories;
    } else if (listing) {
      report_->write_dir_heading(node);
    }
    return;
  }

  std::int32_t shown = 0;
  std::uint64_t dir_blocks = 0;
  const std::uint64_t block_size = settings_.block_size;
  for (const FileEntry& file : files.entries()) {
    --found;
    if (!settings_.totals_only && found % 5 == 0) console_.write(count_text(found));
    ++shown;
    if (block_size != 0) dir_blocks += (file.size + block_size - 1) / block_size;
    if (listing) report_->write_file_line(file);
  }
  console_.write(count_text(found));

  const std::uint64_t dir_alloc = dir_blocks * block_size;
  if (block_size != 0) {
    decimal_add(totals_.used_bytes, dir_alloc);
    totals_.blocks += static_cast<std::uint32_t>(dir_blocks);
  }
  if (report_ != nullptr) {
    if (!listing) {
      node.subtotal_files = shown;
      node.subtotal_bytes = dir_bytes;
    } else {
      report_->write_counted(format("%4d file%c   ", shown, shown == 1 ? ' ' : 's') +
                                 pad_left(grouped_number(dir_bytes), 16) +
                                 format(" byte%c\n", dir_bytes == 1 ? ' ' : 's'),
                             1);
      if (block_size != 0) {
        const double usage = dir_bytes != 0 && dir_alloc != 0
                                 ? static_cast<double>(dir_bytes) / static_cast<double>(dir_alloc) * 100.0
                                 : 0.0;
        report_->write_counted(std::string(13, ' ') + pad_left(grouped_number(dir_alloc), 16) +
                                   format(" Block bytes (%6.2f%% usage)\n", usage),
                               1);
      }
    }
  }
  totals_.files += static_cast<std::uint32_t>(shown);
  decimal_add(totals_.bytes, dir_bytes);
}

}  // namespace tallex
