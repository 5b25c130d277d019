/*
 * Writes the differences between two surveys as plain text. A directory gets a heading, a marked
 * line for each file that differs and a line with its change; a subtotal gets its present totals
 * and, below them, how they moved; the summary gets counts and then lists of subtrees. Headings
 * and file lines go through lines_ and the rest straight to out_, both over the same sink, so the
 * order of the calls is the order on the page.
 */
#include "survey/change_lines.h"

#include "text/columns.h"
#include "text/format.h"
#include "text/grouped.h"

namespace tallex {

namespace {

// Goes by the size of the change and not its direction: from 5 to 4 is 1 and takes `one`, while no
// change is 0 and takes `more`. The smaller figure is taken from the larger, so the difference
// cannot fall below zero.
const char* plural(const Change& figures, const char* one, const char* more) {
  const WideCount size = figures.now > figures.was ? figures.now - figures.was : figures.was - figures.now;
  return size == 1 ? one : more;
}

// What follows a directory's or a subtree's figures.
const char* standing_note(Standing standing) {
  switch (standing) {
    case Standing::kAdded:
      return "   (directory added)";
    case Standing::kRemoved:
      return "   (directory removed)";
    // An empty string and not a null pointer, because callers append the result or pass it to %s
    // without a test.
    default:
      return "";
  }
}

// Why a directory's files are not compared; nothing when they are.
const char* not_compared_text(Standing standing) {
  switch (standing) {
    case Standing::kUnreadNow:
      return "Not compared: it could not be read now";
    case Standing::kUnreadThen:
      return "Not compared: it could not be read then";
    case Standing::kAddedUnread:
      return "Added, not compared: it could not be read now";
    case Standing::kRemovedUnread:
      return "Removed, not compared: it could not be read then";
    // Has to be null: callers test the pointer, and an empty string would count as a reason and
    // print a blank one.
    default:
      return nullptr;
  }
}

}  // namespace

void ChangeLines::directory(const DirectoryChange& change) {
  lines_.write_dir_heading(*change.node, change.path);
  // With a reason to give, the heading and that reason are the whole entry; no file lines or
  // figures follow.
  if (const char* why = not_compared_text(change.standing)) {
    out_.write(format("     %s\n", why));
    return;
  }
  for (const FileChange& file : *change.changes) {
    // The kind decides which side may be read: `now` for an added file, `was` for a removed one,
    // both for a changed one, which takes two lines with the old state first.
    switch (file.kind) {
      case FileChange::Kind::kAdded:
        lines_.write_file_line(*file.now, '+');
        break;
      case FileChange::Kind::kRemoved:
        lines_.write_file_line(*file.was, '-');
        break;
      case FileChange::Kind::kChanged:
        lines_.write_file_line(*file.was, '<');
        lines_.write_file_line(*file.now, '>');
        break;
    }
  }
  // The singular words carry a trailing space to be as wide as the plurals, which keeps the bytes
  // column in place.
  std::string line =
      format("%4s %s   %16s %s", signed_grouped(change.files).c_str(), plural(change.files, "file ", "files"),
             signed_grouped(change.bytes).c_str(), plural(change.bytes, "byte ", "bytes"));
  if (change.standing == Standing::kKept) {
    std::string counts;
    // Zero counts are dropped, and the comma is added only after earlier text: 2, 0 and 1 give "2
    // added, 1 changed".
    const auto add = [&counts](std::uint64_t count, const char* what) {
      if (count == 0) return;
      if (!counts.empty()) counts += ", ";
      counts += grouped_number(count) + ' ' + what;
    };
    add(change.added, "added");
    add(change.removed, "removed");
    add(change.changed, "changed");
    line += "   " + counts;
  } else {
    line += standing_note(change.standing);
  }
  out_.write(line + '\n');
}

void ChangeLines::subtotal(const SubtreeChange& change) {
  lines_.write_dir_heading(*change.node, change.path);
  out_.write(format("-  Directories: %6s   Files: %7s   Bytes: %13s\n",
                    grouped_wide(change.directories.now).c_str(), grouped_wide(change.files.now).c_str(),
                    grouped_wide(change.bytes.now).c_str()));
  // The reason is tested first, so that a subtree that was not compared is never reported as "No
  // change". The standing is tested along with the figures, so an added or removed one keeps its
  // note.
  if (const char* why = not_compared_text(change.standing)) {
    out_.write(format("   %s\n", why));
  } else if (change.directories.none() && change.files.none() && change.bytes.none() &&
             change.standing == Standing::kKept) {
    out_.write("   No change\n");
  } else {
    // The widths repeat those of the totals line above, so each change stands under its total: 16
    // for "-  Directories: ", then 6, 10 for "   Files: ", 7, 10 for "   Bytes: " and 13. Change
    // both formats together.
    out_.write(format("%-16s%6s%10s%7s%10s%13s%s\n", "   Change:", signed_grouped(change.directories).c_str(),
                      "", signed_grouped(change.files).c_str(), "", signed_grouped(change.bytes).c_str(),
                      standing_note(change.standing)));
  }
}

void write_change_counts(TextSink& out, const ChangeSummary& summary) {
  if (summary.none()) {
    out.write("\nNo changes: the same directories and files, of the same sizes and times\n");
  } else {
    out.write("\n");
    const auto count = [&out](const char* label, std::uint64_t value) {
      out.write(format("%20s %13s\n", label, grouped_number(value).c_str()));
    };
    count("Files added:", summary.files_added);
    count("Files removed:", summary.files_removed);
    count("Files changed:", summary.files_changed);
    count("Directories added:", summary.directories_added);
    count("Directories removed:", summary.directories_removed);
    // Each sum is passed as a change, from 0 up to the bytes added or from the bytes removed down
    // to 0, to get the same signed form as the net figures.
    out.write(format("%20s %13s\n", "Bytes added:", signed_grouped({0, summary.bytes_added}).c_str()));
    out.write(format("%20s %13s\n", "Bytes removed:", signed_grouped({summary.bytes_removed, 0}).c_str()));
    out.write(format("%20s %13s %s, %s %s\n", "Net change:", signed_grouped(summary.files).c_str(),
                     plural(summary.files, "file", "files"), signed_grouped(summary.bytes).c_str(),
                     plural(summary.bytes, "byte", "bytes")));
  }
  // Stands outside the branches above, so the directories left out are told even after "No
  // changes".
  if (summary.not_compared != 0) {
    out.write(format("%20s %13s director%s that could not be read then or now, or lie below one\n",
                     "Not compared:", grouped_number(summary.not_compared).c_str(),
                     summary.not_compared == 1 ? "y" : "ies"));
  }
}

void ChangeLines::summary(const ChangeSummary& summary) {
  write_change_counts(out_, summary);
  const auto subtrees = [this](const char* title, const std::vector<ChangeSummary::Subtree>& list) {
    // An empty list loses its title too.
    if (list.empty()) return;
    out_.write(format("\n%s\n", title));
    for (const ChangeSummary::Subtree& subtree : list) {
      std::string line = format(
          "%18s %s %8s %s  ", signed_grouped(subtree.bytes).c_str(), plural(subtree.bytes, "byte ", "bytes"),
          signed_grouped(subtree.files).c_str(), plural(subtree.files, "file ", "files"));
      // The path comes after the padded figures, since its length varies and would push them out
      // of line.
      append_printable(line, subtree.path);
      if (subtree.standing == Standing::kAdded) line += " (added)";
      if (subtree.standing == Standing::kRemoved) line += " (removed)";
      out_.write(line + '\n');
    }
  };
  subtrees("Subtrees that grew most:", summary.grew);
  subtrees("Subtrees that shrank most:", summary.shrank);
}

}  // namespace tallex
