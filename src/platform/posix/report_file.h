// The report: where a name sends it, whether that would destroy a file,
// and a buffered descriptor that never loses a write error.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tallex {

/// Whether the report `name` (typed, relative to the directory
/// `current_fd`) names an existing file that writing it would destroy:
/// devices, FIFOs and links hold nothing to lose (a link is refused when
/// opened).
bool report_file_exists(std::string_view name, int root_fd, int current_fd);

/// Why the report `name` could not be opened, as far as its status and
/// permissions tell, without making or changing anything; empty when
/// nothing tells. A device name tells nothing until it is opened.
std::string report_refusal_of(std::string_view name, int root_fd, int current_fd);

/// Opens the report `name` for writing. A new name is created; an existing
/// regular file stays as it is, locked, while the report is written as a
/// new file beside it (NAME.partial), which takes its place at commit and
/// is left beside it otherwise; devices and FIFOs are written directly. A
/// device name is opened without creating anything; the last name is
/// never followed when it is a link; a FIFO that nobody reads, a socket,
/// and a report that another run is writing, are refused at once. Nothing when it cannot be opened,
/// and `why` then says why. `stdout_usable` is false when standard output
/// was closed when the program started: CON is then no place for it.
std::unique_ptr<ReportSink> open_report_file(std::string_view name, int root_fd, int current_fd,
                                             bool stdout_usable, std::string& why);

/// Opens the regular file `name` (typed) for reading; links are followed,
/// as reading harms nothing. Nothing when it cannot be, and `why` then
/// says why.
/// Which file the report name `name` names, its last name not followed:
/// for CON the file standard output is; unknown for another device or a
/// name that names nothing.
EntryId file_identity_of(std::string_view name, int root_fd, int current_fd);

std::unique_ptr<InputFile> open_input_file(std::string_view name, int root_fd, int current_fd,
                                           std::string& why);

}  // namespace tallex
