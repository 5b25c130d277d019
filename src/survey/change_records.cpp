/*
 * Writes the same differences as JSON, one object to a line. Each method starts its record afresh
 * in the shared buffer line_, appends the fields and hands the text to out_. A directory's record
 * goes out ahead of those of its files, which point back to it by its index, so the count in
 * directories_ has to keep step with the directory records written.
 */
#include "survey/change_records.h"

#include "survey/json.h"
#include "survey/survey_writer.h"

namespace tallex {

namespace {

// Records go out in pieces of about this size.
constexpr std::size_t kFlushAt = std::size_t{64} * 1024;

// `,"key":{"was":…,"now":…}`: both figures, never a sign to lose.
void append_change(std::string& out, std::string_view key, const Change& figures) {
  out.append(",\"");
  out.append(key);
  out.append("\":{");
  // Marks where append_json_wide will put its leading comma, so that the erase removes just that
  // character.
  const std::size_t open = out.size();
  append_json_wide(out, "was", figures.was);
  out.erase(open, 1);  // no comma before the first
  append_json_wide(out, "now", figures.now);
  out.push_back('}');
}

void append_standing(std::string& out, Standing standing) {
  out.append(",\"standing\":\"");
  out.append(standing_word(standing));
  out.push_back('"');
}

}  // namespace

void ChangeRecords::directory(const DirectoryChange& change) {
  std::string& line = line_;
  // Ends in a comma because the path fields bring none of their own, while the number fields after
  // them do.
  line.assign("{\"type\":\"directory\",");
  append_json_paths(line, change.path);
  append_json_number(line, "depth", static_cast<std::uint64_t>(change.node->depth));
  append_standing(line, change.standing);
  append_change(line, "files", change.files);
  append_change(line, "bytes", change.bytes);
  append_json_number(line, "added", change.added);
  append_json_number(line, "removed", change.removed);
  append_json_number(line, "changed", change.changed);
  line.append("}\n");
  // Taken before the count goes up, so indexes start at 0: the files of the first directory carry
  // 0, those of the second 1. Subtotals do not count.
  const std::uint64_t index = directories_++;
  for (const FileChange& file : *change.changes) {
    switch (file.kind) {
      case FileChange::Kind::kAdded:
        append_file_start(line, "added", index);
        append_file_fields(line, *file.now);
        break;
      case FileChange::Kind::kRemoved:
        append_file_start(line, "removed", index);
        append_file_fields(line, *file.was);
        break;
      case FileChange::Kind::kChanged: {
        append_file_start(line, "changed", index);
        // The present state fills the record itself and the earlier one is nested under "was". The
        // brace added in this case closes only the nested object; the record is closed after the
        // switch, as for the other kinds.
        append_file_fields(line, *file.now);
        // What it was, without its name again.
        line.append(",\"was\":{");
        append_file_fields(line, *file.was, false);
        line.push_back('}');
        break;
      }
    }
    line.append("}\n");
    // Tested only after a complete record, so a piece never ends inside one and may run somewhat
    // past 65,536 bytes. Emptying the buffer here keeps a directory with very many files from
    // piling up in memory.
    if (line.size() >= kFlushAt) {
      out_.write(line);
      line.clear();
    }
  }
  // Sends what is left since the last flush; for a directory without file changes that is its own
  // record alone.
  out_.write(line);
}

void ChangeRecords::subtotal(const SubtreeChange& change) {
  std::string& line = line_;
  line.assign("{\"type\":\"subtotal\",");
  append_json_paths(line, change.path);
  append_json_number(line, "depth", static_cast<std::uint64_t>(change.node->depth));
  append_standing(line, change.standing);
  append_change(line, "directories", change.directories);
  append_change(line, "files", change.files);
  append_change(line, "bytes", change.bytes);
  line.append("}\n");
  out_.write(line);
}

void ChangeRecords::summary(const ChangeSummary& summary) {
  std::string& line = line_;
  // No comma at the end here, since a number field follows and brings its own.
  line.assign("{\"type\":\"summary\"");
  append_json_number(line, "files_added", summary.files_added);
  append_json_number(line, "files_removed", summary.files_removed);
  append_json_number(line, "files_changed", summary.files_changed);
  append_json_number(line, "directories_added", summary.directories_added);
  append_json_number(line, "directories_removed", summary.directories_removed);
  append_json_number(line, "not_compared", summary.not_compared);
  append_json_wide(line, "bytes_added", summary.bytes_added);
  append_json_wide(line, "bytes_removed", summary.bytes_removed);
  append_change(line, "files", summary.files);
  append_change(line, "bytes", summary.bytes);
  // An empty list is still written, as `"grew":[]`, so both keys are present in every summary.
  const auto subtrees = [&line](const char* key, const std::vector<ChangeSummary::Subtree>& list) {
    line.append(",\"");
    line.append(key);
    line.append("\":[");
    for (std::size_t i = 0; i < list.size(); ++i) {
      // The comma goes before each element but the first, which leaves none after the last, where
      // JSON does not allow it.
      if (i != 0) line.push_back(',');
      line.push_back('{');
      append_json_paths(line, list[i].path);
      append_standing(line, list[i].standing);
      append_change(line, "files", list[i].files);
      append_change(line, "bytes", list[i].bytes);
      line.push_back('}');
    }
    line.push_back(']');
  };
  subtrees("grew", summary.grew);
  subtrees("shrank", summary.shrank);
  line.append("}\n");
  out_.write(line);
}

}  // namespace tallex
