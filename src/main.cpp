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
// Only this file picks the real platform.
#include <new>
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "run/driver.h"

int main(int argc, char** argv) {
  if (!tallex::PosixPlatform::keep_memory_in_reserve()) {
    tallex::PosixPlatform::write_out_of_memory();
    return 1;
  }
  int status = 1;
  try {
    tallex::PosixPlatform platform;
    platform.take_signals();
    status = tallex::run_tallex(platform, std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // Even the platform could not be set up.
    tallex::PosixPlatform::write_out_of_memory();
    return 1;
  }
  if (status > tallex::kEndBySignal) tallex::PosixPlatform::end_by_signal(status - tallex::kEndBySignal);
  return status;
}
