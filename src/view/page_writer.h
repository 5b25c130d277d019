// The survey, or what changed since an earlier one, as one self-contained
// HTML page (/H): the page's own script and style, and the tree as data
// that the script lays out as a treemap. Written a directory at a time,
// as the report is, so that it costs no memory beyond what the report does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/directory_pass.h"
#include "survey/comparison.h"
#include "text/text_sink.h"
#include "tree/dir_node.h"

namespace tallex {

/// What the page says of the run, as the report's heading says it.
struct PageHeading {
  std::string program;    ///< "tallex 1.84"
  std::string generated;  ///< the report's date and time: "26.12.21 09:00:12"
  std::string start_dir;  ///< as the report shows it
  std::vector<std::string> patterns;
  std::string heading_text;      ///< the report's header, as it writes it
  std::uint32_t block_size = 0;  ///< with /B: areas are block bytes
  bool show_empty = false;       ///< /V
  /// With /C: the earlier survey as typed, when it was made, and by what.
  std::string earlier_name;
  std::string earlier_made;
  std::string earlier_program;
};

class PageWriter {
 public:
  /// `changes`: the page shows what changed since an earlier survey.
  PageWriter(TextSink& out, bool changes) : out_(out), changes_(changes) {}

  /// The page up to its data: the markup, the style, the heading.
  void header(const PageHeading& heading);

  /// A directory of the run and its files, in the order of the walk. In a
  /// comparison, what changed in it was told by `change` just before.
  void directory(const DirNode& node, const DirectoryScan& scan);

  /// In a comparison, a directory that changed: the run's next one, told
  /// before `directory`, or one that is gone, written at once in its place.
  void change(const DirectoryChange& change);

  /// The rest: the summary's lines as the report writes them (`summary`),
  /// and in a comparison the subtrees that changed most; then the script.
  void finish(std::string_view summary, const ChangeSummary* changes);

 private:
  void begin_directory(const DirNode& node, std::uint32_t standing);
  /// One file's record: name, extension, attributes, size, date; in a
  /// comparison, `was` codes its change (0 none, 1 added, 2 + the size it had).
  void append_file(const FileEntry& file, std::uint64_t was);
  std::uint32_t extension_index(std::string_view extension);

  TextSink& out_;
  bool changes_;
  bool first_directory_ = true;
  std::string line_;
  std::unordered_map<std::string, std::uint32_t> extensions_;
  std::vector<std::string> extension_names_;
  std::uint32_t last_extension_ = 0;  // the extension asked last, or 0
  // The run's next directory's changes, told before it: its standing, the
  // changed files by entry (what each was), the removed ones as records.
  bool change_pending_ = false;
  std::uint32_t pending_standing_ = 0;
  std::unordered_map<const FileEntry*, std::uint64_t> pending_was_;
  std::string pending_removed_;
};

}  // namespace tallex
