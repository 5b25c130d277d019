/*
 * Walks two directory sequences in step, the current run's as it is scanned and an earlier
 * survey's as it is streamed, and sorts directories and files into kept, added, removed, changed
 * or not comparable. Each call for a run directory first consumes the earlier directories that the
 * walk order puts before it, then matches or adds its own. The same step feeds a stack of open
 * directories, whose figures roll up into the parent as each one closes, giving sub-total rows and
 * the ranking of subtrees. Directories must arrive in walk order from the start directory on, and
 * finishing flushes what remains before the summary is written.
 */
#include "survey/comparison.h"

#include <algorithm>
#include <climits>

#include "text/calendar.h"
#include "text/date_time_text.h"
#include "text/format.h"
#include "text/grouped.h"
#include "text/path_order.h"

namespace tallex {

namespace {

// The subtrees named in the summary, each way.
constexpr std::size_t kMostSubtrees = 5;

std::string range_text(std::uint32_t from, std::uint32_t to) {
  return iso_date_of_packed(from) + " to " + iso_date_of_packed(to);
}

std::string minutes_text(std::int32_t from, std::int32_t to) {
  return iso_minute_of_packed(from) + " to " + iso_minute_of_packed(to);
}

std::string patterns_text(const std::vector<std::string>& patterns) {
  std::string text;
  for (const std::string& pattern : patterns) {
    if (!text.empty()) text += ' ';
    text += pattern;
  }
  return text.empty() ? "(none)" : text;
}

// Whether `path`, of `depth`, lies below the directory `top` of
// `top_depth`. The names above a path's last are whole names, so one
// deeper that begins with the top's path lies below it (a top is never one
// whose own name holds a backslash).
// The last name of the path of a directory of `depth`; the start's is its path.
std::string last_name_of(std::string_view path, std::int32_t depth) {
  // The start directory has no parent within the survey, so its whole path serves as its name. At
  // depth 2, "C:\A\B" gives "B".
  if (depth == 0) return std::string(path);
  const std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool is_below(std::string_view path, std::int32_t depth, std::string_view top, std::int32_t top_depth) {
  return depth > top_depth && lies_below(path, top);
}

// An unknown directory counts neither then nor now, so uncompared subtrees do not shift the
// directory counts of those above them.
bool exists_then(Standing standing) {
  return standing != Standing::kAdded && standing != Standing::kAddedUnread && standing != Standing::kUnknown;
}
bool exists_now(Standing standing) {
  return standing != Standing::kRemoved && standing != Standing::kRemovedUnread &&
         standing != Standing::kUnknown;
}

}  // namespace

// The switch has no default and names every standing; kUnknown breaks out to the shared return at
// the end.
const char* standing_word(Standing standing) {
  switch (standing) {
    case Standing::kKept:
      return "kept";
    case Standing::kAdded:
      return "added";
    case Standing::kRemoved:
      return "removed";
    case Standing::kUnreadNow:
      return "unread_now";
    case Standing::kUnreadThen:
      return "unread_then";
    case Standing::kAddedUnread:
      return "added_unread";
    case Standing::kRemovedUnread:
      return "removed_unread";
    case Standing::kUnknown:
      break;
  }
  return "unknown";
}

// Checks run in a fixed order and the first difference found is the one returned. Each text is a
// clause beginning with "it", and an empty string means that the two can be compared.
std::string difference_between(const SurveyHeader& earlier, const SurveyHeader& now) {
  if (earlier.totals_only) return "it was made with /T, and holds totals but no files";
  if (earlier.subtotal_levels != 0) return "it was made with /TS, and holds sub-totals but no files";
  const bool both_linux = !earlier.start_path.empty() && !now.start_path.empty();
  // The exact start paths decide only when both headers hold one; otherwise the shown forms are
  // compared.
  if (both_linux ? earlier.start_path != now.start_path : earlier.start_shown != now.start_shown) {
    // Paths shown alike can only differ as Linux paths.
    const bool alike = earlier.start_shown == now.start_shown;
    return "it surveyed " + (alike ? earlier.start_path : earlier.start_shown) + ", and this run surveys " +
           (alike ? now.start_path : now.start_shown);
  }
  // Sorted copies make the order of the patterns irrelevant: "*.c *.h" equals "*.h *.c". A
  // repeated pattern still counts, so "*.c *.c" differs from "*.c". The message uses the unsorted
  // lists, in the order each header holds them.
  std::vector<std::string> then_patterns = earlier.patterns;
  std::vector<std::string> now_patterns = now.patterns;
  std::sort(then_patterns.begin(), then_patterns.end());
  std::sort(now_patterns.begin(), now_patterns.end());
  if (then_patterns != now_patterns) {
    return "it was made with the patterns " + patterns_text(earlier.patterns) + ", and this run has " +
           patterns_text(now.patterns);
  }
  // Exclusions are compared like the patterns, without regard to order, but an empty list reads as
  // "nothing" rather than "(none)".
  std::vector<std::string> then_left_out = earlier.exclusions;
  std::vector<std::string> now_left_out = now.exclusions;
  std::sort(then_left_out.begin(), then_left_out.end());
  std::sort(now_left_out.begin(), now_left_out.end());
  if (then_left_out != now_left_out) {
    const auto left_out = [](const std::vector<std::string>& patterns) {
      return patterns.empty() ? std::string("nothing") : "/X " + patterns_text(patterns);
    };
    return "it was made leaving out " + left_out(earlier.exclusions) + ", and this run leaves out " +
           left_out(now.exclusions);
  }
  if (earlier.date_from != now.date_from || earlier.date_to != now.date_to) {
    return std::string("it holds ") +
           (earlier.date_from == 0 ? "files of all dates"
                                   : "files dated " + range_text(earlier.date_from, earlier.date_to)) +
           ", and this run " +
           (now.date_from == 0 ? "files of all dates"
                               : "files dated " + range_text(now.date_from, now.date_to));
  }
  // No time limit is marked by -1, where no date limit is marked by 0.
  if (earlier.time_from != now.time_from || earlier.time_to != now.time_to) {
    return std::string("it holds ") +
           (earlier.time_from == -1 ? "files of all times"
                                    : "files of " + minutes_text(earlier.time_from, earlier.time_to)) +
           ", and this run " +
           (now.time_from == -1 ? "files of all times"
                                : "files of " + minutes_text(now.time_from, now.time_to));
  }
  return {};
}

WideChange signed_change(const Change& figures) {
  // Both figures are far below 2^127: the difference fits either way.
  return static_cast<WideChange>(figures.now) - static_cast<WideChange>(figures.was);
}

// Takes the smaller figure from the larger, so the number passed on is never negative and the sign
// is put in front by hand. 1500 then and 266 now give "-1,234".
std::string signed_grouped(const Change& figures) {
  if (figures.now == figures.was) return "0";
  return figures.now > figures.was ? "+" + grouped_wide(figures.now - figures.was)
                                   : "-" + grouped_wide(figures.was - figures.now);
}

// The stream must already stand on its first directory, since its current one is taken here
// without advancing. From then on `met_` is the one earlier directory not yet matched, and null
// once the stream has ended.
Comparison::Comparison(EarlierStream& earlier, ChangeOutput& out, std::int32_t subtotal_levels,
                       bool list_directories)
    : earlier_(earlier), out_(out), subtotal_levels_(subtotal_levels), show_directories_(list_directories) {
  met_ = earlier_.current();
}

void Comparison::read_earlier() {
  earlier_.advance();
  met_ = earlier_.current();
}

// Copies the heading and files of `met_` into members, so that they stay usable after
// read_earlier() has moved on. Each call overwrites the previous directory's copy, so pointers
// into `earlier_files_` hold only until the next one.
void Comparison::take_earlier_files() {
  const SurveyDirectory& directory = met_->directory;
  earlier_node_ = DirNode{};
  earlier_path_ = directory.path;
  earlier_node_.name = last_name_of(directory.path, directory.depth);
  earlier_node_.depth = directory.depth;
  earlier_node_.attributes = directory.attributes;
  earlier_node_.modified = directory.modified;
  earlier_node_.modified_ns = directory.modified_ns;
  earlier_node_.utc_offset = directory.utc_offset;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  // A stamp of zero seconds and zero nanoseconds counts as no time at all, and the packed date and
  // time then stay 0.
  if (directory.modified != 0 || directory.modified_ns != 0) {
    // The packed fields are local time: the offset recorded with the entry is added, not the
    // offset of the machine now running.
    pack_local_seconds(directory.modified + directory.utc_offset, date, time);
  }
  earlier_node_.date = date;
  earlier_node_.time = time;

  const std::size_t count = met_->files.size();
  earlier_files_.clear();
  earlier_names_.clear();
  std::vector<std::size_t>& ends = earlier_ends_;
  ends.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const SurveyFile& file = met_->files[i];
    FileEntry entry;
    entry.size = file.size;
    entry.modified = file.modified;
    entry.modified_ns = file.modified_ns;
    entry.utc_offset = file.utc_offset;
    entry.attributes = static_cast<std::uint8_t>(file.attributes);
    if (file.modified != 0 || file.modified_ns != 0) {
      pack_local_seconds(file.modified + file.utc_offset, date, time);
      entry.date = date;
      entry.time = time;
    }
    earlier_files_.push_back(entry);
    earlier_names_ += file.name;
    // Ends are recorded instead of views, because appending further names can move the string's
    // buffer. With "a.txt" and "bc" the ends are 5 and 7, so the second name starts at 5 and is 2
    // long.
    ends.push_back(earlier_names_.size());
  }
  // The names are in place: their views can be taken, and the files found
  // by them.
  earlier_by_name_.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    split_file_name(std::string_view(earlier_names_.data() + start, ends[i] - start), earlier_files_[i]);
    // The matcher refuses every candidate, so each file is added under its index even when hashes
    // collide. This relies on names being unique within a directory; earlier_index_of() does the
    // real comparison of names.
    earlier_by_name_.find_or_add(name_hash(earlier_files_[i]), static_cast<std::uint32_t>(i),
                                 [](std::uint32_t) { return false; });
    start = ends[i];
  }
  // One flag per earlier file, set when a current file matches it. Those still false at the end of
  // directory() are the removed files.
  earlier_met_.assign(count, false);
}

// The hash only narrows the search; base name and extension must both be equal for a match.
std::size_t Comparison::earlier_index_of(const FileEntry& now) const {
  const auto found = earlier_by_name_.find(name_hash(now), [&](std::uint32_t index) {
    const FileEntry& was = earlier_files_[index];
    return was.base_name == now.base_name && was.extension == now.extension;
  });
  return found ? *found : SIZE_MAX;
}

// Files without a known identity or a name are dropped, as they could never be told apart from the
// tree's own. Needs to be called before the first directory, since files already compared are not
// looked at again.
void Comparison::leave_out(std::vector<OwnFile> files,
                           std::function<EntryId(const std::string&)> identity_of) {
  own_files_.clear();
  for (OwnFile& file : files) {
    if (file.id.known() && !file.name.empty()) own_files_.push_back(std::move(file));
  }
  identity_of_ = std::move(identity_of);
}

bool Comparison::own_file(std::string_view path, const FileEntry& file) const {
  for (const OwnFile& own : own_files_) {
    const std::string_view name = own.name;
    // With the lengths equal, a matching start and a matching end together cover the whole name,
    // so no joined string need be built. This cheap test comes first so that the identity is asked
    // for only when the name fits.
    if (name.size() != file.base_name.size() + file.extension.size() || !name.starts_with(file.base_name) ||
        !name.ends_with(file.extension))
      continue;
    // The name alone is not enough: a file elsewhere in the tree may share it, and is then
    // compared as usual.
    if (identity_of_(std::string(path) + "\\" + own.name) == own.id) return true;
  }
  return false;
}

void Comparison::directory(const DirNode& node, std::string_view path, const DirectoryScan& scan) {
  // Counts every call, including those that return early, because finish() uses this number as the
  // directory's position in the run's list.
  const std::int32_t index = dir_index_++;
  if (node.depth == 0) start_length_ = path.size();
  // Earlier directories that the walk would have reached before this one are gone. With A, B, C
  // then and A, C now, the call for C finds B waiting, reports it as removed, and then matches C.
  // A new directory leaves the waiting one in place for a later call.
  while (met_ != nullptr &&
         walks_before(met_->directory.path, met_->directory.depth, path, node.depth, start_length_)) {
    removed_directory();
  }
  // The walk goes depth first, so the first directory outside the skipped subtree ends the
  // skipping for good.
  if (!skip_below_.empty() && !is_below(path, node.depth, skip_below_, skip_depth_)) skip_below_.clear();
  // A path alone can name two: a directory "B\X" and "X" in "B".
  const bool met = met_ != nullptr && met_->directory.path == path && met_->directory.depth == node.depth;

  DirectoryChange change;
  change.node = &node;
  change.path = path;
  changes_.clear();
  // The run's own files met here, now and then.
  struct {
    WideCount files = 0;
    WideCount bytes = 0;
  } own_now, own_then;
  if (!skip_below_.empty()) {
    // Below a directory that could not be read then: nothing to compare.
    if (met) {
      take_earlier_files();
      read_earlier();
    }
    ++summary_.not_compared;
    enter(path, node.depth, Standing::kUnknown, {}, {}, index);
    return;
  }
  if (met) {
    take_earlier_files();
    // Has to be read before read_earlier(), which replaces `met_`; the files themselves are
    // already copied.
    const bool unread_then = met_->directory.left_out;
    read_earlier();
    if (unread_then || scan.left_out) {
      // When it was unreadable both times, the present failure is the one reported.
      change.standing = scan.left_out ? Standing::kUnreadNow : Standing::kUnreadThen;
      skip_below(path, node.depth, node.unnamable);
      ++summary_.not_compared;
      enter(path, node.depth, change.standing, {}, {}, index);
      report(change);
      return;
    }
    for (std::int32_t i = 0; i < scan.count; ++i) {
      const FileEntry* now = (*scan.files)[static_cast<std::size_t>(i)];
      const std::size_t found = earlier_index_of(*now);
      if (!own_files_.empty() && own_file(path, *now)) {
        // Neither side counts: the file is the run's, not the tree's.
        own_now.files += 1;
        own_now.bytes += now->size;
        if (found != SIZE_MAX) {
          // Marks the earlier entry as met even though it is not compared, else it would be listed
          // as removed.
          earlier_met_[found] = true;
          own_then.files += 1;
          own_then.bytes += earlier_files_[found].size;
        }
        continue;
      }
      if (found == SIZE_MAX) {
        changes_.push_back({FileChange::Kind::kAdded, now, nullptr});
        continue;
      }
      earlier_met_[found] = true;
      const FileEntry& was = earlier_files_[found];
      // Only size and modification time to the nanosecond decide. A file whose attributes or
      // recorded offset alone differ counts as unchanged.
      if (was.size != now->size || was.modified != now->modified || was.modified_ns != now->modified_ns) {
        changes_.push_back({FileChange::Kind::kChanged, now, &was});
      }
    }
  } else if (scan.left_out) {
    // New, but what it holds cannot be told.
    change.standing = Standing::kAddedUnread;
    skip_below(path, node.depth, node.unnamable);
    ++summary_.not_compared;
    enter(path, node.depth, change.standing, {}, {}, index);
    report(change);
    return;
  } else {
    change.standing = Standing::kAdded;
    for (std::int32_t i = 0; i < scan.count; ++i) {
      const FileEntry* now = (*scan.files)[static_cast<std::size_t>(i)];
      if (!own_files_.empty() && own_file(path, *now)) {
        own_now.files += 1;
        own_now.bytes += now->size;
        continue;
      }
      changes_.push_back({FileChange::Kind::kAdded, now, nullptr});
    }
  }
  // Removed files after the added ones, in the earlier survey's order;
  // changed ones last.
  const auto changed_from =
      std::stable_partition(changes_.begin(), changes_.end(),
                            [](const FileChange& c) { return c.kind == FileChange::Kind::kAdded; }) -
      changes_.begin();
  // Changed files are set aside so that removed ones can go in before them. Found as changed c,
  // added a, added b, with d removed, the list ends as a, b, d, c.
  std::vector<FileChange> changed(changes_.begin() + changed_from, changes_.end());
  changes_.resize(static_cast<std::size_t>(changed_from));
  // The first figure is then, the second now. A scan of 10 files, one of them the run's own, gives
  // 9 now; for an added directory the earlier figure stays 0.
  Change files{0, static_cast<WideCount>(scan.count) - own_now.files};
  Change bytes{0, scan.bytes - own_now.bytes};
  if (met) {
    files.was = earlier_files_.size() - own_then.files;
    for (const FileEntry& was : earlier_files_) bytes.was += was.size;
    bytes.was -= own_then.bytes;
    for (std::size_t i = 0; i < earlier_files_.size(); ++i) {
      if (!earlier_met_[i]) changes_.push_back({FileChange::Kind::kRemoved, nullptr, &earlier_files_[i]});
    }
  }
  changes_.insert(changes_.end(), changed.begin(), changed.end());
  change.files = files;
  change.bytes = bytes;
  enter(path, node.depth, change.standing, files, bytes, index);
  report(change);
}

void Comparison::skip_below(std::string_view path, std::int32_t depth, bool unnamable) {
  // Nothing lies below a directory whose own name holds a backslash.
  if (unnamable) return;
  // The depth is kept beside the path because is_below() needs both: a path beginning with this
  // one counts as below it only when it is also deeper.
  skip_below_ = path;
  skip_depth_ = depth;
}

// Requires `met_` to be set. `directory` refers into it, so read_earlier() comes last on every way
// out, after the path has been used.
void Comparison::removed_directory() {
  take_earlier_files();
  const SurveyDirectory& directory = met_->directory;
  if (!skip_below_.empty() && !is_below(directory.path, directory.depth, skip_below_, skip_depth_))
    skip_below_.clear();
  if (!skip_below_.empty()) {
    // Below a directory that cannot be read now.
    ++summary_.not_compared;
    // The index -1 says that the directory is not in the run's list, so a sub-total row would have
    // to carry its own heading.
    enter(directory.path, directory.depth, Standing::kUnknown, {}, {}, -1);
    read_earlier();
    return;
  }
  DirectoryChange change;
  change.node = &earlier_node_;
  change.path = earlier_path_;
  changes_.clear();
  if (directory.left_out) {
    // Gone, but what it held was never told.
    change.standing = Standing::kRemovedUnread;
    skip_below(directory.path, directory.depth, directory.unnamable);
    ++summary_.not_compared;
    enter(directory.path, directory.depth, change.standing, {}, {}, -1);
    report(change);
    read_earlier();
    return;
  }
  change.standing = Standing::kRemoved;
  Change files{earlier_files_.size(), 0};
  Change bytes;
  for (const FileEntry& was : earlier_files_) {
    bytes.was += was.size;
    changes_.push_back({FileChange::Kind::kRemoved, nullptr, &was});
  }
  change.files = files;
  change.bytes = bytes;
  enter(directory.path, directory.depth, Standing::kRemoved, files, bytes, -1);
  report(change);
  read_earlier();
}

// Counts everything into the summary before deciding whether to write, so the totals are complete
// even when directories are not listed. Directories below an unread one never get here.
void Comparison::report(DirectoryChange& change) {
  for (const FileChange& file : changes_) {
    switch (file.kind) {
      case FileChange::Kind::kAdded:
        ++change.added;
        ++summary_.files_added;
        summary_.bytes_added += file.now->size;
        break;
      case FileChange::Kind::kRemoved:
        ++change.removed;
        ++summary_.files_removed;
        summary_.bytes_removed += file.was->size;
        break;
      case FileChange::Kind::kChanged:
        ++change.changed;
        ++summary_.files_changed;
        // A changed file adds only its difference: from 10 to 25 bytes counts 15 as added, from 25
        // to 10 counts 15 as removed. One with a new time but the same size counts as changed and
        // moves no bytes.
        if (file.now->size > file.was->size) summary_.bytes_added += file.now->size - file.was->size;
        if (file.now->size < file.was->size) summary_.bytes_removed += file.was->size - file.now->size;
        break;
    }
  }
  if (change.standing == Standing::kAdded || change.standing == Standing::kAddedUnread)
    ++summary_.directories_added;
  if (change.standing == Standing::kRemoved || change.standing == Standing::kRemovedUnread)
    ++summary_.directories_removed;
  summary_.files += change.files;
  summary_.bytes += change.bytes;
  // Only a kept directory is passed over for want of file changes; an added, removed or unread one
  // is written even with an empty list.
  if (change.standing == Standing::kKept && changes_.empty()) return;
  change.changes = &changes_;
  if (subtotal_levels_ == 0 && show_directories_) out_.directory(change);
}

// First closes everything at this depth or deeper, so that the top of the stack is the parent.
// Then extends the shared path: with "C:\A" open, entering "C:\A\B" appends "\B" and records the
// size 6.
void Comparison::enter(std::string_view path, std::int32_t depth, Standing standing, const Change& files,
                       const Change& bytes, std::int32_t index) {
  leave_to(depth);
  Open frame;
  frame.path_size = path.size();
  if (open_.empty()) {
    open_path_.assign(path);
  } else if (path.starts_with(open_path_)) {
    open_path_.append(path.substr(open_path_.size()));
  } else {
    frame.goes_on = false;
    // The parent's path cannot be recovered by cutting this one short, so it is moved into the
    // frame and put back when the frame closes.
    frame.parent_path = std::move(open_path_);
    open_path_.assign(path);
  }
  frame.standing = standing;
  frame.files = files;
  frame.bytes = bytes;
  if (subtotal_levels_ != 0 && depth <= subtotal_levels_ && standing != Standing::kUnknown) {
    Row row;
    row.index = index;
    if (index < 0) {
      row.earlier = earlier_node_;
      row.earlier_path = earlier_path_;
    }
    row.standing = standing;
    // The row is remembered by position, not by pointer, since `rows_` may move as it grows. Its
    // figures are filled in by leave_to(), once the subtree is complete.
    frame.row = static_cast<std::int32_t>(rows_.size());
    rows_.push_back(std::move(row));
  }
  open_.push_back(std::move(frame));
}

// Keeps as many frames as `depth`: entering at depth 2 leaves those of depths 0 and 1 open, and 0
// closes them all. Deepest first, so each frame holds its whole subtree by the time it is added to
// its parent.
void Comparison::leave_to(std::int32_t depth) {
  while (open_.size() > static_cast<std::size_t>(std::max(depth, 0))) {
    Open frame = std::move(open_.back());
    open_.pop_back();
    const WideChange change = signed_change(frame.bytes);
    if (frame.row >= 0) {
      Row& row = rows_[static_cast<std::size_t>(frame.row)];
      row.directories = frame.directories;
      // The start directory's count holds itself.
      if (open_.empty()) row.directories += Change{1, 1};
      row.files = frame.files;
      row.bytes = frame.bytes;
    }
    // The start directory ranks as any other.
    if ((change > 0 && change > frame.most_child) || (change < 0 && change < frame.least_child)) {
      rank(open_path_, frame.standing, frame.files, frame.bytes, change);
    }
    if (!frame.goes_on) {
      open_path_ = std::move(frame.parent_path);
    } else if (!open_.empty()) {
      open_path_.resize(open_.back().path_size);
    }
    if (open_.empty()) break;
    Open& parent = open_.back();
    // A frame counts only what lies below it, so the parent adds the subtree's count and one for
    // the directory itself, on each side where it existed.
    parent.directories.was += frame.directories.was + (exists_then(frame.standing) ? 1 : 0);
    parent.directories.now += frame.directories.now + (exists_now(frame.standing) ? 1 : 0);
    parent.files += frame.files;
    parent.bytes += frame.bytes;
    parent.most_child = std::max(parent.most_child, change);
    parent.least_child = std::min(parent.least_child, change);
  }
}

void Comparison::rank(std::string_view path, Standing standing, const Change& files, const Change& bytes,
                      WideChange change) {
  // Growth and shrinking have separate lists, each ordered by absolute size, largest first. A
  // change of 0 never reaches this point.
  std::vector<ChangeSummary::Subtree>& list = change > 0 ? summary_.grew : summary_.shrank;
  const auto size_of = [](const ChangeSummary::Subtree& s) {
    const WideChange c = signed_change(s.bytes);
    return c < 0 ? -c : c;
  };
  const WideChange size = change < 0 ? -change : change;
  auto at = list.begin();
  // Equal changes keep the order of the walk.
  while (at != list.end() && size_of(*at) >= size) ++at;
  // Behind five that are as large or larger there is no place left. Otherwise it is inserted, and
  // the smallest falls off if the list then holds six.
  if (at - list.begin() >= static_cast<std::ptrdiff_t>(kMostSubtrees)) return;
  list.insert(at, ChangeSummary::Subtree{std::string(path), standing, files, bytes});
  if (list.size() > kMostSubtrees) list.pop_back();
}

void Comparison::finish(const DirList& dirs) {
  while (met_ != nullptr) removed_directory();
  // Closes the start directory too, which completes the rows and the ranking; both have to be
  // finished before anything below is written.
  leave_to(0);
  if (subtotal_levels_ != 0) {
    DirPaths paths(dirs);
    for (const Row& row : rows_) {
      SubtreeChange change;
      // A directory of the run takes its heading and path from `dirs`, which must therefore be in
      // the order in which directory() was called. A removed one uses the copies kept in its row.
      change.node = row.index >= 0 ? &dirs[static_cast<std::size_t>(row.index)] : &row.earlier;
      change.path = row.index >= 0 ? std::string_view(paths[static_cast<std::size_t>(row.index)])
                                   : std::string_view(row.earlier_path);
      change.standing = row.standing;
      change.directories = row.directories;
      change.files = row.files;
      change.bytes = row.bytes;
      out_.subtotal(change);
    }
  }
  out_.summary(summary_);
}

}  // namespace tallex
