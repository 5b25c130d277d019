// The report file and the earlier survey. A report is opened with no
// sharing, so that no other run (or any program) reads or writes it while
// it is written; an earlier survey is opened for reading with others kept
// from writing it while it is read, as the locks do on Linux. The
// devices are the system's own: NUL, CON (standard output), PRN and LPT1
// to LPT3.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/entry.h"
#include "platform/platform.h"
#include "platform/win32/console.h"
#include "platform/win32/drives.h"

namespace tallex {

/// Whether writing a report `name` would destroy a file: devices and
/// reparse points hold nothing to lose (a reparse point is refused when
/// opened), nor does a directory (refused too).
bool report_file_exists(std::string_view name, Drives& drives);

/// Opens the report; nothing when it cannot be, and `why` says why.
std::unique_ptr<ReportSink> open_report_file(std::string_view name, Drives& drives, StandardStream& out,
                                             std::string& why);

std::unique_ptr<InputFile> open_input_file(std::string_view name, Drives& drives, std::string& why);

/// The volume and file index of what `name` names, its last name never
/// followed; unknown when nothing.
EntryId file_identity_of(std::string_view name, Drives& drives);

}  // namespace tallex
