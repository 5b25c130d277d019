#include "run/driver.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "files/directory_pass.h"
#include "files/file_spec.h"
#include "report/dir_lines.h"
#include "report/report_writer.h"
#include "report/subtotals.h"
#include "report/summary.h"
#include "run/credit.h"
#include "run/fatal.h"
#include "run/run_state.h"
#include "run/switches.h"
#include "text/ascii.h"
#include "text/columns.h"
#include "text/date_time_text.h"
#include "text/format.h"
#include "text/grouped.h"
#include "tree/dir_node.h"
#include "tree/walk.h"

namespace tallex {

namespace {

constexpr const char* kEdition = "OS/2 version";
constexpr const char* kVersion = "1.84";

class ConsoleSink final : public TextSink {
 public:
  explicit ConsoleSink(Platform& platform) : platform_(platform) {}
  void write(std::string_view text) override { platform_.write_console(text); }

 private:
  Platform& platform_;
};

// How a run ends: thrown by finish_run once everything is put back.
struct RunEnd {
  int status;
};

// "mm/dd/yy" rebuilt as "yy.mm.dd".
std::string report_date(const std::string& today) {
  if (today.size() < 8) return today;
  return today.substr(6, 2) + '.' + today.substr(0, 2) + '.' + today.substr(3, 2);
}

class Run {
 public:
  explicit Run(Platform& platform) : platform_(platform), console_(platform) {}

  int execute(std::vector<std::string>& arguments) {
    try {
      try {
        run(arguments);
      } catch (const FatalError& error) {
        console_.write(error.console_text());
        finish_run(1);
      } catch (const std::bad_alloc&) {
        out_of_memory();
      }
    } catch (const RunEnd& end) {
      return end.status;
    } catch (const std::bad_alloc&) {
      return 1;
    }
    return 1;
  }

 private:
  void run(std::vector<std::string>& arguments);
  void prepare_report();
  void write_header();
  [[noreturn]] void finish_run(int status);
  [[noreturn]] void out_of_memory();

  Platform& platform_;
  ConsoleSink console_;
  RunSettings settings_;
  RunTotals totals_;
  FileSpecList specs_;
  DirList dirs_;
  std::int64_t start_time_ = 0;
  int start_drive_ = 0;
  std::string start_dir_saved_;
  std::string start_dir_;
  std::string report_date_;
  std::unique_ptr<ReportWriter> report_;  // set once the report is open
  std::optional<ReportLines> lines_;
};

void Run::run(std::vector<std::string>& arguments) {
  start_time_ = platform_.clock_seconds();
  report_date_ = report_date(platform_.current_date_text());
  console_.write(format("\nTALLEX  (%s %s)", kEdition, kVersion));
  print_credit_block(console_, 't', 1, 'n');

  start_dir_saved_ = platform_.current_dir();
  start_drive_ = platform_.current_drive();
  settings_.drive = start_drive_;
  SwitchParser parser(platform_, settings_, specs_);
  for (std::string& argument : arguments) {
    for (char& c : argument) c = ascii_upper(c);
    parser.parse_argument(argument);
  }

  if (settings_.totals_only || settings_.subtotal_levels != 0) settings_.show_empty = true;
  if (specs_.empty()) specs_.add_file_spec("*.*");
  if (settings_.block_size != 0) {
    const auto info = platform_.allocation_info();
    if (!info) {
      // Ends at once: nothing is open and nothing has been changed yet.
      platform_.write_stdout("Error in _dos_getdiskfree() call\n");
      throw RunEnd{1};
    }
    settings_.block_size = info->sectors_per_unit * info->bytes_per_sector;
    console_.write(format("Bytes per block: %u\n", settings_.block_size));
  }
  start_dir_ = platform_.current_dir();
  if (settings_.totals_only) settings_.sort_key = 'N';

  TreeWalk(platform_, console_, totals_, dirs_).build(settings_, start_dir_);
  const char* phase = settings_.totals_only           ? "Accumulating Totals"
                      : settings_.subtotal_levels != 0 ? "Accumulating Sub-Totals"
                                                       : "Printing";
  console_.write(format("%-78s\n", format("Finished Search - %s", phase).c_str()));

  // A relative report name belongs where the program was started.
  platform_.set_drive(start_drive_);
  platform_.change_dir(start_dir_saved_);
  if (!settings_.totals_only) {
    prepare_report();
    write_header();
  }
  platform_.set_drive(settings_.drive);

  DirectoryPass pass(platform_, console_, settings_, specs_, totals_, lines_ ? &*lines_ : nullptr);
  for (DirNode& node : dirs_) pass.scan_directory(node);
  std::int32_t depth = 0;
  for (const DirNode& node : dirs_) depth = std::max(depth, node.depth);

  if (settings_.subtotal_levels != 0) {
    console_.write(format("%-78s\n", "Sub-total processing"));
    roll_up_subtotals(dirs_);
    if (lines_) {
      for (const DirNode& node : dirs_) {
        if (node.depth <= settings_.subtotal_levels) write_subtotal_line(*lines_, node);
      }
    }
  }
  if (!settings_.totals_only) totals_.lines += static_cast<std::uint32_t>(write_summary(*report_, settings_, totals_, depth, false));
  write_summary(console_, settings_, totals_, depth, true);
  if (!settings_.totals_only) {
    if (totals_.files != 0) report_->write("\f");
    // The lines-printed message stands only for a report that is written.
    report_->flush();
    console_.write(format("\n%s lines printed to %s\n", grouped_number(totals_.lines).c_str(),
                          printable(settings_.report_name).c_str()));
  }
  console_.write(format("Elapsed time: %s\n",
                        elapsed_text(static_cast<double>(platform_.clock_seconds() - start_time_)).c_str()));
  finish_run(0);
}

void Run::prepare_report() {
  if (settings_.report_name.empty()) {
    settings_.report_name = format("TALLEX-%c", 'A' + settings_.drive - 1);
  }
  const std::string shown = printable(settings_.report_name);
  if (platform_.report_exists(settings_.report_name)) {
    console_.write(format("\nFile \"%s\" exists - Overwrite (Y/N) \a", shown.c_str()));
    for (;;) {
      const int key = platform_.read_key();
      if (key == 'N' || key == 'n') {
        console_.write("No\nProgram Terminated\n");
        finish_run(0);
      }
      if (key == 'Y' || key == 'y') {
        console_.write("Yes\n");
        break;
      }
      console_.write("\a");
    }
  }
  auto sink = platform_.open_report(settings_.report_name);
  if (!sink) throw FatalError(format("\nCannot open %s for output\n\a", shown.c_str()));
  report_ = std::make_unique<ReportWriter>(std::move(sink), settings_.report_name);
  lines_.emplace(*report_, settings_.page_width, totals_.lines);
}

void Run::write_header() {
  ReportWriter& report = *report_;
  std::uint32_t& lines = totals_.lines;
  report.write(format("TALLEX  (%s %s)\n", kEdition, kVersion));
  lines += print_credit_block(report, 't', 2, 'f');
  report.write(format("\n\nReport Generated on %s at %s\n", report_date_.c_str(),
                      platform_.current_time_text().c_str()));
  const auto& specs = specs_.specs();
  report.write(format("File Search Specification: %s\n", printable(specs.front()).c_str()));
  lines += 6;
  for (std::size_t i = 1; i < specs.size(); ++i) {
    report.write(format("%25s: %s\n", "", printable(specs[i]).c_str()));
    ++lines;
  }
  if (settings_.date_from != 0) {
    const auto show = [](std::uint32_t date) {
      return format("%04u.%02u.%02u", (date >> 9) + 1980, (date >> 5) & 15u, date & 31u);
    };
    report.write("Date Range " + show(settings_.date_from) + " to " + show(settings_.date_to) + "\n");
    ++lines;
  }
  if (settings_.block_size != 0) {
    report.write(format("Bytes per block: %u\n", settings_.block_size));
    ++lines;
  }
  if (!settings_.start_at_root) {
    report.write(format("Start Directory: %s\n", printable(start_dir_).c_str()));
    ++lines;
  }
  if (!settings_.show_empty) {
    report.write("Not showing empty directories\n");
    ++lines;
  }
  if (settings_.subtotal_levels == kAllLevels) {
    report.write("Subdirectory Totals only\n");
    ++lines;
  } else if (settings_.subtotal_levels != 0) {
    report.write(format("Subdirectory Totals only (limited to %d level%s)\n", settings_.subtotal_levels,
                        settings_.subtotal_levels == 1 ? " " : "s"));
    ++lines;
  }
}

void Run::finish_run(int status) {
  if (report_) {
    const bool failure_shown = report_->failed();
    if (status != 0) {
      try {
        report_->write("\n\n********************** Bad End **********************\n");
      } catch (const FatalError& error) {
        console_.write(error.console_text());
      }
    }
    if (!report_->close() && !failure_shown && status == 0) {
      console_.write(report_->failure_text());
      status = 1;
    }
  }
  if (!start_dir_.empty()) platform_.change_dir(start_dir_);
  platform_.set_drive(start_drive_);
  platform_.change_dir(start_dir_saved_);
  throw RunEnd{status};
}

void Run::out_of_memory() {
  console_.write("\nOut of memory !!\n\a");
  finish_run(1);
}

}  // namespace

int run_tallex(Platform& platform, std::vector<std::string> arguments) {
  Run run(platform);
  return run.execute(arguments);
}

}  // namespace tallex
