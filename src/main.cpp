// TALLEX surveys a directory tree and writes a plain-text report of it.
//
// The run, by call chain (src/run/driver.cpp):
//   banner; SwitchParser::parse_argument per argument (run/switches,
//   run/date_filter, run/help) -> the output of the switches, chosen once
//   (report/text_report; survey/survey_output for /J; survey/change_report
//   for /C, with the earlier survey checked beside the walk,
//   survey/earlier_survey) -> TreeWalk::build, the directory list
//   (tree/walk) -> the output's header -> DirectoryPass::scan_directory per
//   directory (files/directory_pass, files/file_entry), handed to the
//   output (report/dir_lines, report/subtotals, survey/survey_writer,
//   survey/comparison) -> the output's end, its summary (report/summary)
//   -> finish_run; a restorer puts the drive and directories back on every
//   way out.
// Only this file picks the real platform: Win32 on Windows, POSIX elsewhere.
#include <new>
#include <string>
#include <vector>

#include "run/driver.h"

#ifdef _WIN32
#include "platform/win32_platform.h"
using SystemPlatform = tallex::Win32Platform;
#else
#include "platform/posix_platform.h"
using SystemPlatform = tallex::PosixPlatform;
#endif

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  if (!SystemPlatform::keep_memory_in_reserve()) {
    SystemPlatform::write_out_of_memory();
    return 1;
  }
  int status = 1;
  try {
    SystemPlatform platform;
    platform.take_signals();
#ifdef _WIN32
    // The command line as the system keeps it, in UTF-16, not in a code page.
    status = tallex::run_tallex(platform, SystemPlatform::arguments());
#else
    status = tallex::run_tallex(platform, std::vector<std::string>(argv + 1, argv + argc));
#endif
  } catch (const std::bad_alloc&) {
    // Even the platform could not be set up.
    SystemPlatform::write_out_of_memory();
    return 1;
  }
  if (status > tallex::kEndBySignal) SystemPlatform::end_by_signal(status - tallex::kEndBySignal);
  return status;
}
