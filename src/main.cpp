// TALLEX surveys a directory tree and writes a plain-text report of it.
//
// The run, by call chain (src/run/driver.cpp):
//   banner; SwitchParser::parse_argument per argument (run/switches,
//   run/date_filter, run/help) -> TreeWalk::build, the directory list
//   (tree/walk) -> report header -> DirectoryPass::scan_directory per
//   directory (files/directory_pass, files/file_entry), its lines
//   (report/dir_lines) -> sub-totals (report/subtotals) -> write_summary
//   (report/summary) -> finish_run; a restorer puts the drive and
//   directories back on every way out.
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
