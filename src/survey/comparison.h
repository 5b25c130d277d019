// What changed since an earlier survey (/C): the run's directories, as the
// pass scans them, beside the earlier survey's, both in the order of a
// walk, so that neither is ever held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/entry.h"
#include "core/run_state.h"
#include "files/directory_pass.h"
#include "files/file_entry.h"
#include "survey/earlier_stream.h"
#include "survey/survey_format.h"
#include "tree/dir_node.h"

namespace tallex {

/// Why the earlier survey `earlier` cannot be compared with a run whose
/// own survey would have the header `now`; empty when it can.
std::string difference_between(const SurveyHeader& earlier, const SurveyHeader& now);

/// Two figures, then and now; the change is the second less the first.
struct Change {
  WideCount was = 0;
  WideCount now = 0;

  bool none() const { return was == now; }
  Change& operator+=(const Change& other) {
    was += other.was;
    now += other.now;
    return *this;
  }
};

/// The change of `figures` as a signed number.
WideChange signed_change(const Change& figures);

/// "+1,234", "-1,234", or "0".
std::string signed_grouped(const Change& figures);

/// How a directory of either survey stands.
enum class Standing : std::uint8_t {
  kKept,           ///< in both
  kAdded,          ///< only now
  kRemoved,        ///< only then
  kUnreadNow,      ///< it could not be read now: its files are not compared
  kUnreadThen,     ///< it could not be read then
  kUnknown,        ///< below one that could not be read then or now: not compared
  kAddedUnread,    ///< only now, and it could not be read: not compared
  kRemovedUnread,  ///< only then, when it could not be read: not compared
};

/// "kept", "added", "removed", "unread_now", "unread_then", "unknown",
/// "added_unread" or "removed_unread".
const char* standing_word(Standing standing);

struct FileChange {
  enum class Kind : std::uint8_t { kAdded, kRemoved, kChanged };
  Kind kind = Kind::kAdded;
  const FileEntry* now = nullptr;  ///< added and changed
  const FileEntry* was = nullptr;  ///< removed and changed
};

/// One directory that changed, with its files that did.
struct DirectoryChange {
  const DirNode* node = nullptr;  ///< now, or as the earlier survey had it
  std::string_view path;          ///< its path, for as long as the call
  Standing standing = Standing::kKept;
  Change files;
  Change bytes;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t changed = 0;
  const std::vector<FileChange>* changes = nullptr;  ///< added, then removed, then changed
};

/// A directory's whole subtree, then and now.
struct SubtreeChange {
  const DirNode* node = nullptr;
  std::string_view path;  ///< its path, for as long as the call
  Standing standing = Standing::kKept;
  Change directories;
  Change files;
  Change bytes;
};

/// The summary of all changes.
struct ChangeSummary {
  std::uint64_t files_added = 0;
  std::uint64_t files_removed = 0;
  std::uint64_t files_changed = 0;
  std::uint64_t directories_added = 0;
  std::uint64_t directories_removed = 0;
  std::uint64_t not_compared = 0;   ///< directories that could not be read then or now
  WideCount bytes_added = 0;        ///< of added files, and what changed files grew by
  WideCount bytes_removed = 0;      ///< of removed files, and what changed files shrank by
  Change files;
  Change bytes;
  /// The subtrees that grew and shrank most, most first. A directory is
  /// left out when one subdirectory's subtree changed as much: its line
  /// would tell nothing new.
  struct Subtree {
    std::string path;
    Standing standing = Standing::kKept;
    Change files;
    Change bytes;
  };
  std::vector<Subtree> grew;
  std::vector<Subtree> shrank;

  bool none() const {
    return files_added == 0 && files_removed == 0 && files_changed == 0 && directories_added == 0 &&
           directories_removed == 0;
  }
};

/// Where the changes are written: as text or as data.
class ChangeOutput {
 public:
  virtual ~ChangeOutput() = default;
  virtual void directory(const DirectoryChange& change) = 0;
  virtual void subtotal(const SubtreeChange& change) = 0;
  virtual void summary(const ChangeSummary& summary) = 0;
};

class Comparison {
 public:
  /// Compares with `earlier`. `out` takes the changes: each changed
  /// directory when `list_directories`, or with `subtotal_levels` (/TS)
  /// the sub-totals down to that depth instead; then the summary.
  Comparison(EarlierStream& earlier, ChangeOutput& out, std::int32_t subtotal_levels, bool list_directories);

  /// A file of the run itself (its report, the earlier survey): its last
  /// name, and which file it is.
  struct OwnFile {
    std::string name;
    EntryId id;
  };
  /// Leaves the run's own files out of the comparison, wherever they lie
  /// in the tree: the file that is one of them now, and the earlier
  /// survey's file of its name in that directory, which was the same file
  /// while it was being written. `identity_of` tells which file a full
  /// path names; it is asked only of files named as one of `files`.
  void leave_out(std::vector<OwnFile> files, std::function<EntryId(const std::string&)> identity_of);

  /// The run's next directory, in the order of the walk, and what the
  /// pass found in it.
  void directory(const DirNode& node, std::string_view path, const DirectoryScan& scan);

  /// The earlier directories after the last of the run's are gone. Then,
  /// with /TS, the sub-totals of the run's directories `dirs`, rolled up;
  /// then the summary.
  void finish(const DirList& dirs);

  const ChangeSummary& summary() const { return summary_; }

 private:
  /// On to the earlier survey's next directory.
  void read_earlier();
  /// Takes the files of the earlier directory met.
  void take_earlier_files();
  /// The index of its file named as `now` is; SIZE_MAX when there is none.
  std::size_t earlier_index_of(const FileEntry& now) const;
  /// Leaves what lies below the directory `path` of `depth` uncompared.
  void skip_below(std::string_view path, std::int32_t depth, bool unnamable);
  /// An earlier directory that is gone, with all it held.
  void removed_directory();
  /// Adds the directory `path` (of `depth`, its own files and bytes then
  /// and now) to the walk of subtrees; `index` in the run's list, or -1.
  void enter(std::string_view path, std::int32_t depth, Standing standing, const Change& files,
             const Change& bytes, std::int32_t index);
  /// Closes the directories open below `depth`, adding each subtree to
  /// the one above it.
  void leave_to(std::int32_t depth);
  /// Whether `file`, in the directory `path`, is one of the run's own.
  bool own_file(std::string_view path, const FileEntry& file) const;
  /// Counts a directory's changes and writes them.
  void report(DirectoryChange& change);
  /// Keeps the subtree of the directory `path` among those that changed
  /// most.
  void rank(std::string_view path, Standing standing, const Change& files, const Change& bytes,
            WideChange change);

  EarlierStream& earlier_;
  ChangeOutput& out_;
  std::int32_t subtotal_levels_;
  bool show_directories_;
  const EarlierDirectory* met_ = nullptr;  // the earlier directory that waits to be met
  std::string skip_below_;                 // earlier or later directories below it are not compared
  std::int32_t skip_depth_ = 0;            // its depth
  std::size_t start_length_ = 0;           // of the start directory's path

  // The earlier directory's files, by name.
  std::vector<FileEntry> earlier_files_;
  std::string earlier_names_;  // one after another
  std::vector<std::size_t> earlier_ends_;  // where each name ends
  NameTable earlier_by_name_;  // names are unique in a checked survey
  std::vector<bool> earlier_met_;
  std::vector<FileChange> changes_;
  DirNode earlier_node_;
  std::string earlier_path_;
  std::vector<OwnFile> own_files_;
  std::function<EntryId(const std::string&)> identity_of_;

  // The directories open on the way down, with their subtrees' figures.
  // The path of the deepest is `open_path_`, and each one's begins its
  // child's, so that a deep tree's open directories hold its path once,
  // not once a level; one whose path does not go on from its parent's
  // keeps the parent's beside it.
  struct Open {
    std::size_t path_size = 0;
    bool goes_on = true;      // its path goes on from its parent's
    std::string parent_path;  // else the parent's
    std::int32_t row = -1;    // its sub-total row, or -1
    Standing standing = Standing::kKept;
    Change directories;
    Change files;
    Change bytes;
    WideChange most_child = 0;   // the largest growth of one subdirectory's subtree
    WideChange least_child = 0;  // and the largest shrinking
  };
  std::vector<Open> open_;
  std::string open_path_;

  // With /TS: a row for every directory down to the levels, in the order
  // of the walk; the run's own figures come from its list at the end.
  struct Row {
    std::int32_t index = -1;  // in the run's list, or -1 for a removed directory
    DirNode earlier;          // a removed directory's heading
    std::string earlier_path;
    Standing standing = Standing::kKept;
    Change directories;
    Change files;
    Change bytes;
  };
  std::vector<Row> rows_;
  std::int32_t dir_index_ = 0;

  ChangeSummary summary_;
};

}  // namespace tallex
