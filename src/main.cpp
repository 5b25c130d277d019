// TALLEX surveys a directory tree and writes a plain-text report of it.
//
// The run, by call chain (src/run/driver.cpp):
//   banner; SwitchParser::parse_argument per argument (run/switches,
//   run/date_filter, run/help) -> TreeWalk::build, the directory list
//   (tree/walk) -> report header -> DirectoryPass::scan_directory per
//   directory (files/directory_pass, files/file_entry, report/dir_lines)
//   -> sub-totals (report/subtotals) -> write_summary (report/summary)
//   -> finish_run, which restores the drive and directories.
// Only this file picks the real platform.
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "run/driver.h"

int main(int argc, char** argv) {
  tallex::PosixPlatform platform;
  return tallex::run_tallex(platform, std::vector<std::string>(argv + 1, argv + argc));
}
