/*
 * Builds the console messages for unreadable directories. The left-out line is padded so that it
 * covers a progress text still standing on the line; the other message rings the bell.
 */
#include "tree/left_out.h"

#include "text/columns.h"
#include "text/format.h"

namespace tallex {

std::string left_out_text(std::string_view path, const std::string& reason) {
  return pad_right("Cannot read: " + printable(path) + " - left out: " + printable(reason), 78) + "\n";
}

std::string cannot_read_text(std::string_view path, const std::string& reason) {
  return format("\nCannot read: %s: %s\n\a", printable(path).c_str(), reason.c_str());
}

}  // namespace tallex
