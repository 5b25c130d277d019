/*
 * Writes the page front to back into the sink: markup and style, a JSON block for the heading, one
 * for the tree, one for the closing figures, and then the script. The header leaves the tree's
 * array open, each directory adds one element, and finish closes it, so the calls must come in
 * that order. In a comparison, a change to a directory that still exists is held in the pending
 * members until the directory call that follows, while one that is gone is written at once. Text
 * is gathered in line_, which the methods share as a scratch buffer, so its content does not
 * outlive a call.
 */
#include "view/page_writer.h"

#include <string>

#include "text/grouped.h"
#include "view/page_assets.h"
#include "view/page_data.h"

namespace tallex {

namespace {

// A directory's record's flags.
constexpr std::uint32_t kLeftOut = 1;
// The flags are single bits that are combined into one number, so a directory with both gets 3.
constexpr std::uint32_t kUnnamable = 2;
// A wide directory goes out in pieces of about this many bytes.
constexpr std::size_t kPieceBytes = std::size_t{64} * 1024;

// A record's name: a slash separates the fields, and no name on Linux
// holds one; one that came from elsewhere shows a division slash instead.
void append_record_name(std::string& out, std::string_view name) {
  for (std::size_t begin = 0;;) {
    const std::size_t slash = name.find('/', begin);
    append_page_text(out, name.substr(begin, slash - begin));
    if (slash == std::string_view::npos) break;
    out += "\\u2215";
    begin = slash + 1;
  }
}

std::string_view last_name(const DirNode& node) { return node.name; }

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  append_page_text(out, text);
  out.push_back('"');
}

// A figure that may pass 2^53 goes as a string of digits: no reader of
// JSON numbers rounds it then.
void append_json_wide(std::string& out, WideCount value) {
  out.push_back('"');
  out += wide_digits(value);
  out.push_back('"');
}

// `text`'s lines as a JSON array of strings.
void append_json_lines(std::string& out, std::string_view text) {
  out.push_back('[');
  bool first = true;
  // A newline ends a line rather than starting another, so "a\n\nb\n" gives "a", "" and "b", and
  // empty text gives an empty array.
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    if (!first) out.push_back(',');
    first = false;
    std::string_view line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\f') line.remove_suffix(1);
    append_json_string(out, line);
    begin = end + 1;
  }
  out.push_back(']');
}

void append_json_change(std::string& out, const Change& change) {
  out += "{\"was\":";
  append_json_wide(out, change.was);
  out += ",\"now\":";
  append_json_wide(out, change.now);
  out.push_back('}');
}

}  // namespace

void PageWriter::header(const PageHeading& heading) {
  line_.clear();
  line_ += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  // Nothing but the page's own script and style, and no fetch of any kind.
  line_ += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'sha256-";
  // The browser compares these hashes with the exact content of the script and style elements, so
  // the pieces must be written between their tags with nothing added, not even a newline.
  line_ += page_script_hash();
  line_ += "'; style-src 'sha256-";
  line_ += page_style_hash();
  line_ += "'; img-src 'none'; connect-src 'none'; form-action 'none'; base-uri 'none'\">\n";
  line_ += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  append_html_text(line_, heading.start_dir);
  line_ += " - TALLEX</title>\n<style>";
  out_.write(line_);
  for (const std::string_view piece : page_style()) out_.write(piece);
  out_.write("</style>\n</head>\n<body>\n");
  for (const std::string_view piece : page_body()) out_.write(piece);

  line_.clear();
  // Elements of type application/json are data that the browser does not run, so the policy needs
  // no hash for them.
  line_ += "<script type=\"application/json\" id=\"tallex-head\">{\"program\":";
  append_json_string(line_, heading.program);
  line_ += ",\"generated\":";
  append_json_string(line_, heading.generated);
  line_ += ",\"start\":";
  append_json_string(line_, heading.start_dir);
  line_ += ",\"patterns\":[";
  for (std::size_t i = 0; i < heading.patterns.size(); ++i) {
    if (i != 0) line_.push_back(',');
    append_json_string(line_, heading.patterns[i]);
  }
  line_ += "],\"heading\":";
  append_json_lines(line_, heading.heading_text);
  line_ += ",\"blockSize\":" + std::to_string(heading.block_size);
  line_ += heading.show_empty ? ",\"showEmpty\":true" : ",\"showEmpty\":false";
  if (changes_) {
    line_ += ",\"earlier\":{\"name\":";
    append_json_string(line_, heading.earlier_name);
    line_ += ",\"made\":";
    append_json_string(line_, heading.earlier_made);
    line_ += ",\"program\":";
    append_json_string(line_, heading.earlier_program);
    line_ += "}";
  }
  // The array opened here stays open for the directory records; finish writes its closing bracket.
  line_ += "}</script>\n<script type=\"application/json\" id=\"tallex-tree\">[";
  out_.write(line_);
}

// Numbers extensions from 1 in the order they are first met, with 0 for none. The number n stands
// for element n - 1 of extension_names_, which finish writes out in the same order.
std::uint32_t PageWriter::extension_index(std::string_view extension) {
  if (extension.empty()) return 0;
  // Files of one kind tend to come together: the last one asked is the
  // likeliest.
  if (last_extension_ != 0 && extension_names_[last_extension_ - 1] == extension) return last_extension_;
  // The new number is used only if the extension was not yet in the map. The name must then be
  // added to the list as well, or later numbers would no longer match their positions.
  const auto [at, added] = extensions_.try_emplace(std::string(extension),
                                                   static_cast<std::uint32_t>(extension_names_.size() + 1));
  if (added) extension_names_.emplace_back(extension);
  last_extension_ = at->second;
  return at->second;
}

// The slash ends the name, and the numbers after it end themselves. A file "notes" without
// extension or date, with just the archive bit and 100 bytes, becomes "notes/We3aW"; a comparison
// adds one more number.
void PageWriter::append_file(const FileEntry& file, std::uint64_t was) {
  append_record_name(line_, file.base_name);
  line_.push_back('/');
  append_page_number(line_, extension_index(file.extension));
  append_page_number(line_, page_attributes(file.attributes));
  append_page_number(line_, file.size);
  append_page_number(line_, page_stamp(file.date, file.time));
  if (changes_) append_page_number(line_, was);
}

// Starts a record and leaves its second string, the one for the files, open: the caller has to
// close it and the record. The comma goes before every record but the first, as JSON allows none
// after the last.
void PageWriter::begin_directory(const DirNode& node, std::uint32_t standing) {
  line_.clear();
  if (!first_directory_) line_.push_back(',');
  first_directory_ = false;
  line_ += "\n[\"";
  append_record_name(line_, last_name(node));
  line_ += "\",\"";
  append_page_number(line_, static_cast<std::uint64_t>(node.depth));
  append_page_number(line_, page_stamp(node.date, node.time));
  append_page_number(line_, page_attributes(node.attributes));
  append_page_number(line_, (node.unreadable ? kLeftOut : 0u) | (node.unnamable ? kUnnamable : 0u));
  if (changes_) append_page_number(line_, standing);
  line_ += "\",\"";
}

void PageWriter::directory(const DirNode& node, const DirectoryScan& scan) {
  // The flag is taken and cleared at once, so that a following directory without changes does not
  // inherit this one's.
  const bool changed = change_pending_;
  change_pending_ = false;
  begin_directory(node, changed ? pending_standing_ : 0);
  if (scan.count != 0) {
    for (const FileEntry* file : *scan.files) {
      std::uint64_t was = 0;
      if (changed) {
        // The lookup is by the entry's address, so change must have been given the same FileEntry
        // objects that this scan holds. A file that is not found is unchanged and keeps 0.
        const auto found = pending_was_.find(file);
        if (found != pending_was_.end()) was = found->second;
      }
      append_file(*file, was);
      // Wide directories go out in pieces.
      if (line_.size() >= kPieceBytes) {
        out_.write(line_);
        line_.clear();
      }
    }
  }
  line_ += "\"";
  // In a comparison each record has a third string for the removed files, which stays empty when
  // there are none.
  if (changes_) {
    line_ += ",\"";
    if (changed) line_ += pending_removed_;
    line_ += "\"";
  }
  line_ += "]";
  out_.write(line_);
  // The keys are addresses of this directory's entries and must not be matched against those of a
  // later one.
  pending_was_.clear();
  pending_removed_.clear();
}

// Sorts the file changes first: added and changed files are noted by entry, to be coded when
// directory writes them, while removed ones are turned into records right away, as the run will
// not meet them again.
void PageWriter::change(const DirectoryChange& change) {
  const bool gone = change.standing == Standing::kRemoved || change.standing == Standing::kRemovedUnread;
  line_.clear();
  if (change.changes != nullptr) {
    for (const FileChange& file : *change.changes) {
      switch (file.kind) {
        case FileChange::Kind::kAdded:
          pending_was_[file.now] = 1;
          break;
        case FileChange::Kind::kChanged:
          // The offset of 2 keeps 0 and 1 free for unchanged and added: a file that had 100 bytes
          // gets 102, and one that was empty gets 2.
          pending_was_[file.now] = file.was->size + 2;
          break;
        case FileChange::Kind::kRemoved:
          append_file(*file.was, 0);
          break;
      }
    }
  }
  // append_file has built the removed records in line_, so they are moved out before
  // begin_directory clears it. A moved-from string has no specified content, hence the clear that
  // follows.
  std::string removed = std::move(line_);
  line_.clear();
  if (!gone) {
    change_pending_ = true;
    pending_standing_ = static_cast<std::uint32_t>(change.standing);
    pending_removed_ = std::move(removed);
    return;
  }
  // A directory that is gone stands where it stood, with its files as
  // they were, all removed.
  pending_was_.clear();
  begin_directory(*change.node, static_cast<std::uint32_t>(change.standing));
  // Closes the files string while it is still empty and opens the one for removed files.
  line_ += "\",\"";
  line_ += removed;
  line_ += "\"]";
  out_.write(line_);
}

// The extension table can only be written here, since any file up to the last may have added to
// it.
void PageWriter::finish(std::string_view summary, const ChangeSummary* changes) {
  line_.clear();
  line_ += "]</script>\n<script type=\"application/json\" id=\"tallex-end\">{\"extensions\":[";
  for (std::size_t i = 0; i < extension_names_.size(); ++i) {
    if (i != 0) line_.push_back(',');
    append_json_string(line_, extension_names_[i]);
  }
  line_ += "],\"summary\":";
  append_json_lines(line_, summary);
  if (changes != nullptr) {
    line_ += ",\"changes\":{\"filesAdded\":" + std::to_string(changes->files_added);
    line_ += ",\"filesRemoved\":" + std::to_string(changes->files_removed);
    line_ += ",\"filesChanged\":" + std::to_string(changes->files_changed);
    line_ += ",\"directoriesAdded\":" + std::to_string(changes->directories_added);
    line_ += ",\"directoriesRemoved\":" + std::to_string(changes->directories_removed);
    line_ += ",\"bytesAdded\":";
    append_json_wide(line_, changes->bytes_added);
    line_ += ",\"bytesRemoved\":";
    append_json_wide(line_, changes->bytes_removed);
    line_ += ",\"files\":";
    append_json_change(line_, changes->files);
    line_ += ",\"bytes\":";
    append_json_change(line_, changes->bytes);
    for (const auto* list : {&changes->grew, &changes->shrank}) {
      // Both lists have the same layout, so one loop writes them and tells them apart by address
      // to choose the key.
      line_ += list == &changes->grew ? ",\"grew\":[" : ",\"shrank\":[";
      for (std::size_t i = 0; i < list->size(); ++i) {
        const ChangeSummary::Subtree& subtree = (*list)[i];
        if (i != 0) line_.push_back(',');
        line_ += "{\"path\":";
        append_json_string(line_, subtree.path);
        line_ += ",\"standing\":" + std::to_string(static_cast<int>(subtree.standing));
        line_ += ",\"files\":";
        append_json_change(line_, subtree.files);
        line_ += ",\"bytes\":";
        append_json_change(line_, subtree.bytes);
        line_ += "}";
      }
      line_ += "]";
    }
    line_ += "}";
  }
  // The script stands after the data blocks, so they are already parsed when the browser runs it.
  line_ += "}</script>\n<script>";
  out_.write(line_);
  for (const std::string_view piece : page_script()) out_.write(piece);
  out_.write("</script>\n</body>\n</html>\n");
}

}  // namespace tallex
