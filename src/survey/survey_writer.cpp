/*
 * Turns a run into text with one JSON object per line: a header, directories with their files,
 * sub-totals and a summary. The methods build their lines in the shared string line_, which they
 * clear first, and hand them to out_. A file's line names its directory by number, taken from the
 * running count directories_, so directories must be written in the order a reader will count
 * them. SurveyReader expects the header first, then directories, then sub-totals, then the
 * summary, and nothing here enforces that order. The append functions put pieces onto the end of a
 * string, and it matters which of them bring a comma of their own.
 */
#include "survey/survey_writer.h"

#include <algorithm>

#include "platform/dos_path.h"
#include "survey/json.h"
#include "text/base64.h"
#include "text/date_time_text.h"
#include "text/format.h"
#include "text/utf8.h"

namespace tallex {

namespace {

// A directory's time can be unknown (0 and 0); a file's never is, and
// may be the first second of 1970.
void append_modified(std::string& out, std::int64_t seconds, std::uint32_t nanoseconds, std::int32_t offset,
                     bool may_be_unknown = false) {
  out.append(",\"modified\":");
  if (may_be_unknown && seconds == 0 && nanoseconds == 0) {
    out.append("null");
    return;
  }
  out.push_back('"');
  append_iso_time(out, seconds, nanoseconds, offset);
  out.push_back('"');
}

// Starts with a comma, so it can't write the first field of an object. The key goes in without
// escaping and must need none; its closing quote comes with the value.
void append_bool(std::string& out, const char* key, bool value) {
  out.append(",\"");
  out.append(key);
  out.append(value ? "\":true" : "\":false");
}

}  // namespace

// Leaves the object open, so that the caller can add fields such as "blocks" before closing it.
// What comes before must already end in a brace or a comma, as the first field written here has no
// comma in front.
void append_file_fields(std::string& out, const FileEntry& file, bool with_name) {
  if (with_name) {
    // Each thread has its own string, so no lock is needed; it must be filled anew each time
    // because it still holds the previous name.
    thread_local std::string name;  // one file after another, without allocating
    name.assign(file.base_name);
    name.append(file.extension);
    append_json_name(out, "name", name);
    append_json_number(out, "size", file.size);
  } else {
    // Written by hand because append_json_number puts a comma first, and without the name this is
    // the first field.
    out.append("\"size\":");
    out.append(std::to_string(file.size));
  }
  append_modified(out, file.modified, file.modified_ns, file.utc_offset);
  out.append(",\"attributes\":");
  append_json_attributes(out, file.attributes);
}

void append_json_paths(std::string& out, std::string_view shown) {
  append_json_name(out, "path", shown);
  out.push_back(',');
  // An empty result means the path has no Linux form; the field is still written, as null, so both
  // keys are present in either case.
  const std::string linux_path = linux_path_of(shown);
  if (linux_path.empty()) {
    out.append("\"linux\":null");
    return;
  }
  append_json_name(out, "linux", linux_path);
}

// Ends with a comma, so a field must follow: append_file_fields carries on from here.
void append_file_start(std::string& out, const char* type, std::uint64_t directory) {
  out.append("{\"type\":\"");
  out.append(type);
  out.append("\",\"directory\":");
  out.append(std::to_string(directory));
  out.push_back(',');
}

// Leaves header.version as SurveyHeader sets it by default; header() writes that value.
SurveyHeader header_of_run(const RunSettings& settings, const std::vector<std::string>& patterns,
                           const std::string& start_dir, const std::string& program, std::int64_t made,
                           std::int32_t made_offset) {
  SurveyHeader header;
  header.program = program;
  header.made = made;
  header.made_offset = made_offset;
  header.start_shown = start_dir;
  header.start_path = linux_path_of(start_dir);
  header.patterns = patterns;
  header.exclusions = settings.exclusions;
  header.date_from = settings.date_from;
  header.date_to = settings.date_to;
  header.time_from = settings.time_from;
  header.time_to = settings.time_to;
  // Totals list no files, so they have no order.
  header.sort =
      settings.totals_only ? static_cast<char>(SortKey::kNone) : static_cast<char>(settings.sort_key);
  header.totals_only = settings.totals_only;
  header.subtotal_levels = settings.subtotal_levels;
  header.root = settings.start_at_root;
  header.width = settings.page_width;
  // 0 stands for no block accounting, and header() writes it as null.
  header.block_size = settings.block_accounting ? settings.block_size : 0;
  return header;
}

// With an earlier survey the line takes the other format name and ends with an "earlier" object;
// without one, earlier_name is not used.
void SurveyWriter::header(const SurveyHeader& header, const SurveyHeader* earlier,
                          std::string_view earlier_name) {
  std::string& line = line_;
  line.assign("{\"format\":");
  append_json_string(line, earlier != nullptr ? kChangesFormat : kSurveyFormat);
  append_json_number(line, "version", static_cast<std::uint64_t>(header.version));
  line.append(",\"program\":");
  append_json_string(line, header.program);
  line.append(",\"made\":\"");
  append_iso_time(line, header.made, 0, header.made_offset);
  line.append("\",\"start\":{");
  append_json_name(line, "shown", header.start_shown);
  line.push_back(',');
  if (header.start_path.empty()) {
    line.append("\"linux\":null");
  } else {
    append_json_name(line, "linux", header.start_path);
  }
  // Patterns, like names, come back byte for byte: in base64, all of them,
  // when one is not UTF-8.
  const auto append_patterns = [&line](const char* key, const std::vector<std::string>& patterns) {
    // An empty list counts as UTF-8 and comes out as [] under the plain key.
    const bool utf8 = std::all_of(patterns.begin(), patterns.end(),
                                  [](const std::string& pattern) { return is_valid_utf8(pattern); });
    // The key tells a reader how to take the list: "patterns" holds plain strings,
    // "patterns_base64" encoded ones.
    line.append(format(utf8 ? ",\"%s\":[" : ",\"%s_base64\":[", key));
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      if (i != 0) line.push_back(',');
      if (utf8) {
        append_json_string(line, patterns[i]);
      } else {
        line.push_back('"');
        append_base64(line, patterns[i]);
        line.push_back('"');
      }
    }
    line.push_back(']');
  };
  // Closes the "start" object opened before the patterns helper was defined.
  line.push_back('}');
  append_patterns("patterns", header.patterns);
  // Only a survey that left directories out says so.
  if (!header.exclusions.empty()) append_patterns("exclude", header.exclusions);
  line.append(",\"dates\":");
  // A date_from of 0 alone decides that there is no range; date_to is not looked at.
  if (header.date_from == 0) {
    line.append("null");
  } else {
    line.append(format("{\"from\":\"%s\",\"to\":\"%s\"}", iso_date_of_packed(header.date_from).c_str(),
                       iso_date_of_packed(header.date_to).c_str()));
  }
  line.append(",\"times\":");
  // Here the mark for no range is -1, so a time_from of 0 is written as a time.
  if (header.time_from == -1) {
    line.append("null");
  } else {
    line.append(format("{\"from\":\"%s\",\"to\":\"%s\"}", iso_minute_of_packed(header.time_from).c_str(),
                       iso_minute_of_packed(header.time_to).c_str()));
  }
  line.append(",\"sort\":\"");
  // Goes in unescaped, so the sort key must be a character that JSON allows as it stands between
  // quotes.
  line.push_back(header.sort);
  line.push_back('"');
  append_bool(line, "totals_only", header.totals_only);
  append_json_number(line, "subtotal_levels", static_cast<std::uint64_t>(header.subtotal_levels));
  append_bool(line, "root", header.root);
  append_json_number(line, "width", static_cast<std::uint64_t>(header.width));
  if (header.block_size != 0) {
    append_json_number(line, "block_size", header.block_size);
  } else {
    line.append(",\"block_size\":null");
  }
  if (earlier != nullptr) {
    line.append(",\"earlier\":{");
    append_json_name(line, "file", earlier_name);
    line.append(",\"program\":");
    append_json_string(line, earlier->program);
    line.append(",\"made\":\"");
    append_iso_time(line, earlier->made, 0, earlier->made_offset);
    line.append("\"}");
  }
  line.append("}\n");
  out_.write(line);
}

// Writes the directory's line and then its files' lines. A block_size of 0 leaves the block fields
// out of both.
void SurveyWriter::directory(const DirNode& node, std::string_view path, const DirectoryScan& scan,
                             std::uint32_t block_size) {
  const bool block_accounting = block_size != 0;
  std::string& line = line_;
  line.assign("{\"type\":\"directory\",");
  append_json_paths(line, path);
  append_json_number(line, "depth", static_cast<std::uint64_t>(node.depth));
  append_modified(line, node.modified, node.modified_ns, node.utc_offset, true);
  line.append(",\"attributes\":");
  append_json_attributes(line, node.attributes);
  // Must equal the number of entries in scan.files, since a reader takes that many file lines
  // after this one.
  append_json_number(line, "files", static_cast<std::uint64_t>(scan.count));
  append_json_wide(line, "bytes", scan.bytes);
  if (block_accounting) {
    append_json_number(line, "blocks", scan.blocks);
    append_json_wide(line, "block_bytes", scan.block_bytes);
  }
  append_bool(line, "left_out", scan.left_out);
  line.append("}\n");
  // Directories without files are counted too, so the number is the directory's place among all
  // directory lines and not just among those with files.
  const std::uint64_t index = directories_++;
  // With a count of 0 the files pointer is never followed.
  if (scan.count != 0) {
    for (const FileEntry* file : *scan.files) {
      append_file_start(line, "file", index);
      append_file_fields(line, *file);
      if (block_accounting) {
        // Rounds up to whole blocks. With blocks of 4096, a size of 4096 gives 8191 / 4096 = 1, a
        // size of 4097 gives 8192 / 4096 = 2, and an empty file gives 4095 / 4096 = 0.
        append_json_number(line, "blocks", (file->size + block_size - 1) / block_size);
      }
      line.append("}\n");
      // Written in pieces, so that a wide directory's lines need no more
      // room than a few of them.
      if (line.size() >= std::size_t{64} * 1024) {
        // Tested only after a line feed, so a piece always ends with a whole line. The first piece
        // also holds the directory's own line.
        out_.write(line);
        line.clear();
      }
    }
  }
  // Writes what is left, which is the directory's line alone when it has no files, and an empty
  // string when the last file has just filled a piece.
  out_.write(line);
}

void SurveyWriter::subtotal(const DirNode& node, std::string_view path, const SubtreeFigures& subtree) {
  std::string& line = line_;
  line.assign("{\"type\":\"subtotal\",");
  append_json_paths(line, path);
  append_json_number(line, "depth", static_cast<std::uint64_t>(node.depth));
  // The count of directories comes from the node, while files and bytes come from the figures
  // passed beside it; both must describe the same subtree.
  append_json_number(line, "directories", static_cast<std::uint64_t>(node.subtree_dirs));
  append_json_number(line, "files", static_cast<std::uint64_t>(subtree.files));
  append_json_wide(line, "bytes", subtree.bytes);
  line.append("}\n");
  out_.write(line);
}

void SurveyWriter::summary(const RunSettings& settings, const RunTotals& totals, std::int32_t depth) {
  std::string& line = line_;
  // No comma at the end, unlike the other records, because the first field is a number and
  // append_json_number brings its own.
  line.assign("{\"type\":\"summary\"");
  append_json_number(line, "files", totals.files);
  append_json_number(line, "directories", totals.directories);
  append_json_figure(line, "bytes", totals.bytes.digits());
  // The depth must not be negative: the cast would turn -1 into 18446744073709551615.
  append_json_number(line, "depth", static_cast<std::uint64_t>(depth));
  append_json_number(line, "longest_name", totals.longest_name);
  append_json_number(line, "longest_path", totals.longest_path);
  append_json_number(line, "left_out", totals.unreadable);
  // Only a survey made with /X says how many it left out.
  if (!settings.exclusions.empty()) append_json_number(line, "excluded", totals.excluded);
  // The same setting decides block_size in header_of_run, so both must come from the same settings
  // for the header and the summary to agree on whether blocks were counted.
  if (settings.block_accounting) {
    append_json_figure(line, "used_bytes", totals.used_bytes.digits());
    append_json_number(line, "blocks", totals.blocks);
  }
  line.append("}\n");
  out_.write(line);
}

}  // namespace tallex
