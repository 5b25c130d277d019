#include "run/driver.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "core/fatal.h"
#include "core/run_state.h"
#include "files/directory_pass.h"
#include "files/file_spec.h"
#include "platform/dos_path.h"
#include "report/credit.h"
#include "report/output.h"
#include "report/report_writer.h"
#include "report/text_report.h"
#include "run/help.h"
#include "run/switches.h"
#include "survey/change_report.h"
#include "survey/earlier_survey.h"
#include "survey/survey_output.h"
#include "survey/survey_reader.h"
#include "text/columns.h"
#include "text/date_time_text.h"
#include "text/format.h"
#include "text/grouped.h"
#include "tree/dir_node.h"
#include "tree/left_out.h"
#include "tree/walk.h"
#include "view/page_report.h"

namespace tallex {

namespace {

// The banner's and the report's first line.
std::string edition_title(const Platform& platform) {
  return format("TALLEX  (%s %s)", platform.edition(), program_version());
}

// Progress waits at most this long to be written with the next texts.
constexpr std::int64_t kProgressInterval = 50;

// Standard error as the run sees it. Progress texts (those ending in a
// carriage return) are shown only to someone watching a terminal, and are
// gathered into one write per interval; every other text goes out at once,
// with everything before it.
class Console final : public TextSink {
 public:
  explicit Console(Platform& platform)
      : platform_(platform), terminal_(platform.console_is_terminal()), bell_(terminal_) {}

  void write(std::string_view text) override {
    if (quiet_) return;
    const bool progress = !text.empty() && text.back() == '\r';
    if (progress && !terminal_) return;
    // The bell rings on a terminal; a log holds no ^G.
    if (bell_) {
      pending_.append(text);
    } else {
      for (const char c : text) {
        if (c != '\a') pending_.push_back(c);
      }
    }
    if (!progress || platform_.monotonic_ms() - last_write_ >= kProgressInterval) flush();
  }

  bool shows_progress() const override { return terminal_ && !quiet_; }

  void flush() {
    if (pending_.empty() || quiet_) return;
    // A report on the same terminal comes first, so that the two keep
    // their order.
    if (const std::shared_ptr<ReportWriter> report = report_before_.lock()) report->flush();
    platform_.write_console(pending_);
    pending_.clear();
    last_write_ = platform_.monotonic_ms();
  }

  /// Flushes `report` before every console write, while it lives.
  void keep_in_order_with(const std::shared_ptr<ReportWriter>& report) { report_before_ = report; }
  /// Shows no more progress: the report goes where the progress would
  /// draw into it (a pager reading standard output, say).
  void hide_progress() { terminal_ = false; }
  /// Writes nothing more: standard error or output has no reader.
  void go_quiet() {
    quiet_ = true;
    pending_.clear();
  }

 private:
  Platform& platform_;
  bool terminal_;
  bool bell_;
  bool quiet_ = false;
  std::string pending_;
  std::int64_t last_write_ = 0;
  std::weak_ptr<ReportWriter> report_before_;
};

// Standard output, for the results of a run that makes no report: the
// summary and the sub-totals. Gathered and written in large pieces; a
// failure to write is remembered, since the result is then lost.
class Results final : public TextSink {
 public:
  explicit Results(Platform& platform) : platform_(platform) {}

  void write(std::string_view text) override {
    pending_.append(text);
    if (pending_.size() >= kFlushAt) flush();
  }
  void flush() {
    if (!pending_.empty() && !failed_ && !platform_.write_stdout(pending_)) {
      failed_ = true;
      why_ = platform_.last_error();
    }
    pending_.clear();
  }
  bool failed() const { return failed_; }
  const std::string& why() const { return why_; }

 private:
  static constexpr std::size_t kFlushAt = std::size_t{64} * 1024;
  Platform& platform_;
  std::string pending_;
  bool failed_ = false;
  std::string why_;
};

// Puts the drive and directories current at start back, however the run ends.
class Restorer {
 public:
  Restorer(Platform& platform, int start_drive, std::string start_dir_saved)
      : platform_(platform), start_drive_(start_drive), start_dir_saved_(std::move(start_dir_saved)) {}
  Restorer(const Restorer&) = delete;
  Restorer& operator=(const Restorer&) = delete;
  ~Restorer() {
    try {
      if (!start_dir_.empty()) platform_.change_dir(start_dir_);
      platform_.set_drive(start_drive_);
      platform_.change_dir(start_dir_saved_);
    } catch (...) {
      // Nothing is left to report to: the run is over.
    }
  }
  /// The target drive's directory, to restore first.
  void also_restore(std::string start_dir) { start_dir_ = std::move(start_dir); }

 private:
  Platform& platform_;
  int start_drive_;
  std::string start_dir_saved_;
  std::string start_dir_;
};

class Run {
 public:
  explicit Run(Platform& platform) : platform_(platform), console_(platform), results_(platform) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  int execute(const std::vector<std::string>& arguments) {
    int status = 1;
    try {
      status = run(arguments);
    } catch (const FatalError& error) {
      status = fail(error.console_text());
    } catch (const std::bad_alloc&) {
      status = out_of_memory();
    } catch (const Interrupted& interrupt) {
      status = interrupted(interrupt.signal_number);
    } catch (const StreamClosed&) {
      status = stream_closed();
    } catch (const SurveyError& error) {
      // Checked whole before the run, it was changed since.
      const std::string shown = printable(settings_.compare_with);
      status = fail(error.line == 0
                        ? format("\nThe earlier survey %s changed while it was read: %s\n\a", shown.c_str(),
                                 printable(error.what).c_str())
                        : format("\nThe earlier survey %s changed while it was read, line %llu: %s\n\a",
                                 shown.c_str(), static_cast<unsigned long long>(error.line),
                                 printable(error.what).c_str()));
    } catch (const std::length_error&) {
      // Room asked for past what memory can give.
      status = out_of_memory();
    } catch (const std::exception& error) {
      // Whatever else stops the run ends it through its own ends, the
      // report marked.
      status =
          fail(format("\nThe run stopped on an unexpected failure: %s\n\a", printable(error.what()).c_str()));
    } catch (...) {
      status = fail("\nThe run stopped on an unexpected failure\n\a");
    }
    try {
      console_.flush();
    } catch (...) {
      // The console itself is gone; the status still tells.
    }
    return status;
  }

 private:
  int run(const std::vector<std::string>& arguments);
  /// The output of the switches given, chosen once.
  std::unique_ptr<RunOutput> choose_output();
  /// What every header tells, read from the clock now.
  RunHeading heading();
  bool prepare_report();
  /// Throws FatalError when the report (CON: standard output) is the
  /// earlier survey's file.
  void refuse_report_over_survey();
  /// Throws FatalError when the earlier survey changed since its check.
  void refuse_changed_survey();
  /// The report's name, the default one when none is given.
  void name_report();
  /// Ends the run, before the walk, when the report's name cannot be
  /// written as far as can be told without making anything.
  void refuse_report_now();
  int scan_all();
  int finish_run(int status, bool complete = false);
  int fail(const std::string& console_text);
  int out_of_memory();
  int interrupted(int signal_number);
  int stream_closed();

  Platform& platform_;
  Console console_;
  Results results_;
  RunSettings settings_;
  RunTotals totals_;
  FileSpecList specs_;
  DirList dirs_;
  std::int64_t start_time_ = 0;
  int start_drive_ = 0;
  std::string start_dir_saved_;
  std::string start_dir_;
  std::optional<Restorer> restorer_;
  std::unique_ptr<EarlierSurvey> earlier_;  // with /C
  std::unique_ptr<RunOutput> output_;
  std::shared_ptr<ReportWriter> report_;  // set once the report is open
  std::string kept_text_;  // what the console says of an unfinished report left beside the old one
  bool out_of_memory_ = false;
};

int Run::run(const std::vector<std::string>& arguments) {
  start_time_ = platform_.clock_seconds();
  console_.write(format("\n%s", edition_title(platform_).c_str()));
  print_credit_block(console_, 1, CreditDetail::kNameOnly);

  if (const std::string problem = platform_.setting_problem(); !problem.empty())
    throw FatalError("\n" + printable(problem) + "\n\a");

  start_dir_saved_ = platform_.current_dir();
  start_drive_ = platform_.current_drive();
  restorer_.emplace(platform_, start_drive_, start_dir_saved_);
  settings_.drive = start_drive_;
  SwitchParser(platform_, settings_, specs_).parse_arguments(arguments);

  // The earlier survey, like the report, is named from where the run starts.
  if (!settings_.compare_with.empty())
    earlier_ = std::make_unique<EarlierSurvey>(platform_, settings_.compare_with);
  // What is wrong with the report's name and can be told now is told now,
  // not after the walk; the question and the opening stay after it.
  if (!settings_.totals_only) refuse_report_now();
  if (!settings_.start_dir.empty()) {
    // A directory to survey named on the command line; the report still
    // goes where it would have gone.
    if (settings_.start_at_root) {
      throw FatalError(format("\nA directory to survey and /R cannot go together: %s\n\a",
                              printable(settings_.start_dir_typed).c_str()));
    }
    if (platform_.change_dir(settings_.start_dir) != DirStatus::kOk)
      throw FatalError(cannot_read_text(settings_.start_dir, platform_.last_error()));
  } else {
    switch (platform_.working_dir_state()) {
      case WorkingDir::kOk:
        break;
      case WorkingDir::kRemoved:
        throw FatalError("\nThe current directory no longer exists: change to one that does\n\a");
      case WorkingDir::kUnnamable:
        throw FatalError("\nThe current directory cannot be named: a name in its path holds a backslash\n\a");
    }
  }
  if (specs_.empty()) specs_.add_file_spec("*.*");
  if (settings_.block_accounting) {
    const auto info = platform_.allocation_info();
    if (!info) {
      // Ends at once: nothing is open.
      platform_.write_stdout("Error in _dos_getdiskfree() call\n");
      return 1;
    }
    settings_.block_size = info->sectors_per_unit * info->bytes_per_sector;
    console_.write(format("Bytes per block: %u\n", settings_.block_size));
  }
  start_dir_ = platform_.current_dir();
  restorer_->also_restore(start_dir_);
  output_ = choose_output();
  if (earlier_) earlier_->begin_check(header_of_run(heading()));

  platform_.expect_pass(DirectoryPass::request_for(specs_));
  TreeWalk(platform_, console_, totals_, dirs_).build(settings_, start_dir_);
  if (earlier_) earlier_->finish_check();
  const char* phase = settings_.totals_only           ? "Accumulating Totals"
                      : settings_.subtotal_levels != 0 ? "Accumulating Sub-Totals"
                                                       : "Printing";
  console_.write(format("%-78s\n", format("Finished Search - %s", phase).c_str()));

  // A relative report name belongs where the program was started.
  platform_.set_drive(start_drive_);
  platform_.change_dir(start_dir_saved_);
  // Without a report (/T), the result goes to standard output.
  if (!settings_.totals_only && !prepare_report()) {
    console_.write("No\nProgram Terminated\n");
    return finish_run(0);
  }
  if (settings_.totals_only && earlier_) {
    // The result goes to standard output, which may be the survey too.
    const EntryId earlier = earlier_->identity();
    if (earlier.known() && platform_.file_identity("CON") == earlier) {
      throw FatalError("\nStandard output is the earlier survey: the result would be written over it\n\a");
    }
    refuse_changed_survey();
  }
  output_->header(report_ ? static_cast<TextSink&>(*report_) : results_, heading());
  platform_.set_drive(settings_.drive);
  return scan_all();
}

std::unique_ptr<RunOutput> Run::choose_output() {
  const bool to_report = !settings_.totals_only;
  if (settings_.html) return std::make_unique<PageReport>(settings_, earlier_.get());
  if (earlier_) {
    return std::make_unique<ChangeReport>(
        *earlier_, platform_, settings_,
        settings_.json ? ChangeReport::Form::kRecords : ChangeReport::Form::kText, to_report);
  }
  if (settings_.json) return std::make_unique<SurveyRecords>(settings_);
  if (settings_.subtotal_levels != 0) return std::make_unique<SubtotalReport>(to_report);
  if (settings_.totals_only) return std::make_unique<TotalsReport>();
  return std::make_unique<TextReport>(platform_);
}

RunHeading Run::heading() {
  const LocalNow now = platform_.local_now();
  return {.settings = settings_,
          .patterns = specs_.specs(),
          .start_dir = start_dir_,
          .title = edition_title(platform_),
          .program = std::string("tallex ") + program_version(),
          .now = now.seconds,
          .utc_offset = now.utc_offset,
          .date_text = format("%02d.%02d.%02d", now.year % 100, now.month, now.day),
          .time_text = format("%02d:%02d:%02d", now.hour, now.minute, now.second),
          .report_beside = report_ ? report_->kept_beside() : std::string()};
}

int Run::scan_all() {
  {
    DirectoryPass pass(platform_, console_, settings_, specs_, totals_, output_->needs());
    DirPaths paths(dirs_);
    for (std::size_t index = 0; index < dirs_.size(); ++index) {
      pass.look_ahead(dirs_, index);
      const std::string& path = paths[index];
      output_->directory(dirs_[index], path, pass.scan_directory(dirs_[index], path));
    }
  }
  std::int32_t depth = 0;
  for (const DirNode& node : dirs_) depth = std::max(depth, node.depth);
  output_->finish({.dirs = dirs_, .totals = totals_, .depth = depth, .console = console_});
  results_.flush();
  if (report_) {
    // The lines-printed message stands only for a report that is written,
    // whole and in its place.
    if (report_->commit()) {
      console_.write(format("\n%s lines printed to %s\n", grouped_number(report_->lines()).c_str(),
                            printable(settings_.report_name).c_str()));
    }
  }
  if (!settings_.exclusions.empty()) {
    console_.write(
        format("\nLeft out by /X: %u director%s\n", totals_.excluded, totals_.excluded == 1 ? "y" : "ies"));
  }
  if (totals_.unreadable != 0) {
    console_.write(format("\nLeft out, unreadable: %u director%s\n", totals_.unreadable,
                          totals_.unreadable == 1 ? "y" : "ies"));
  }
  if (totals_.files_left_out != 0) {
    console_.write(format("\nLeft out, gone while examined: %u file%s\n", totals_.files_left_out,
                          totals_.files_left_out == 1 ? "" : "s"));
  }
  console_.write(format("Elapsed time: %s\n",
                        elapsed_text(static_cast<double>(platform_.clock_seconds() - start_time_)).c_str()));
  if (results_.failed()) {
    console_.write(format("\nCannot write to standard output: %s\n\a", results_.why().c_str()));
    return finish_run(1, true);
  }
  // Something left out is worth a status that scripts can see, but the
  // report itself is complete.
  return finish_run(totals_.unreadable != 0 || totals_.files_left_out != 0 ? 1 : 0, true);
}

void Run::name_report() {
  if (settings_.report_name.empty()) {
    settings_.report_name = format(settings_.json   ? "TALLEX-%c.jsonl"
                                   : settings_.html ? "TALLEX-%c.html"
                                                    : "TALLEX-%c",
                                   'A' + settings_.drive - 1);
  }
}

void Run::refuse_report_now() {
  name_report();
  // A relative name belongs where the program was started, whatever drive
  // an argument made current.
  const int drive = platform_.current_drive();
  platform_.set_drive(start_drive_);
  refuse_report_over_survey();
  const std::string why = platform_.report_refusal(settings_.report_name);
  platform_.set_drive(drive);
  if (!why.empty()) {
    throw FatalError(format("\nCannot open %s for output: %s\n\a", printable(settings_.report_name).c_str(),
                            printable(why).c_str()));
  }
}

bool Run::prepare_report() {
  name_report();
  const std::string shown = printable(settings_.report_name);
  // Told before the walk already; told again should it have changed since.
  refuse_report_over_survey();
  if (!settings_.replace_report && platform_.report_exists(settings_.report_name)) {
    console_.write(format("\nFile \"%s\" exists - Overwrite (Y/N) \a", shown.c_str()));
    for (;;) {
      const int key = platform_.read_key();
      if (key == 'N' || key == 'n') return false;
      if (key == 'Y' || key == 'y') {
        console_.write("Yes\n");
        break;
      }
      console_.write("\a");
    }
  }
  // What changed while the question waited is refused before the report
  // is opened: the old one is never touched.
  refuse_report_over_survey();
  refuse_changed_survey();
  auto sink = platform_.open_report(settings_.report_name);
  if (!sink) {
    throw FatalError(
        format("\nCannot open %s for output: %s\n\a", shown.c_str(), platform_.last_error().c_str()));
  }
  const Device device = device_of(settings_.report_name);
  const bool printer =
      device == Device::kPrinter1 || device == Device::kPrinter2 || device == Device::kPrinter3;
  report_ = std::make_shared<ReportWriter>(std::move(sink), settings_.report_name, printer);
  if (const std::string beside = report_->kept_beside(); !beside.empty()) {
    kept_text_ = format("\nThe report %s is kept as it was; this run's unfinished one is %s%s\n",
                        shown.c_str(), shown.c_str(), printable(beside).c_str());
  }
  if (device == Device::kConsole) {
    if (platform_.stdout_is_terminal()) {
      console_.keep_in_order_with(report_);
    } else {
      console_.hide_progress();
    }
  }
  return true;
}

void Run::refuse_report_over_survey() {
  if (!earlier_) return;
  const EntryId earlier = earlier_->identity();
  if (earlier.known() && platform_.file_identity(settings_.report_name) == earlier) {
    throw FatalError(
        format("\nThe report %s would be written over the earlier survey: name another with /O\n\a",
               printable(settings_.report_name).c_str()));
  }
}

void Run::refuse_changed_survey() {
  if (earlier_ && !earlier_->unchanged()) {
    throw FatalError(
        format("\nThe earlier survey %s changed while it was read: it was changed after it was checked\n\a",
               printable(settings_.compare_with).c_str()));
  }
}

// Closes an open report, with the Bad End line when the run did not
// complete, and returns the status (1 when the report could not be closed).
int Run::finish_run(int status, bool complete) {
  if (!report_) return status;
  // What is written from here on may be about the report itself.
  console_.keep_in_order_with(nullptr);
  const bool failure_shown = report_->told();
  if (status != 0 && !complete) {
    try {
      report_->write("\n\n********************** Bad End **********************\n");
    } catch (const FatalError& error) {
      console_.write(error.console_text());
    } catch (const StreamClosed&) {
      console_.go_quiet();
    }
  }
  bool closed = false;
  try {
    closed = report_->close();
  } catch (const StreamClosed&) {
    console_.go_quiet();
  }
  // A complete run says so when its report fails at the last moment, even
  // when directories were left out; after an error the error was said.
  if (!closed && !failure_shown && (status == 0 || complete)) {
    console_.write(report_->failure_text());
    status = 1;
  }
  // An unfinished report never takes the place of the one there before;
  // the text was made when the report was opened, so that it is told even
  // when memory ran out.
  if (!report_->kept_beside().empty() && !kept_text_.empty()) {
    try {
      if (out_of_memory_) {
        platform_.write_console(kept_text_);
      } else {
        console_.write(kept_text_);
      }
    } catch (const StreamClosed&) {
      console_.go_quiet();
    }
  }
  report_.reset();
  return status;
}

int Run::fail(const std::string& console_text) {
  try {
    console_.write(console_text);
  } catch (const StreamClosed&) {
    console_.go_quiet();
  }
  return finish_run(1);
}

int Run::out_of_memory() {
  // Written as it stands: nothing may be allocated on this way out.
  out_of_memory_ = true;
  try {
    console_.go_quiet();
    platform_.write_console(platform_.console_is_terminal() ? "\nOut of memory !!\n\a"
                                                            : "\nOut of memory !!\n");
  } catch (...) {
  }
  try {
    return finish_run(1);
  } catch (...) {
    return 1;
  }
}

int Run::interrupted(int signal_number) {
  try {
    console_.write("\nProgram Interrupted\n");
    console_.flush();
  } catch (...) {
    console_.go_quiet();
  }
  try {
    finish_run(1);
  } catch (...) {
  }
  return kEndBySignal + signal_number;
}

int Run::stream_closed() {
  console_.go_quiet();
  try {
    finish_run(1);
  } catch (...) {
  }
  return kEndBySignal + kStreamClosedSignal;
}

}  // namespace

int run_tallex(Platform& platform, const std::vector<std::string>& arguments) {
  // The entry points every Linux tool has, before anything else is shown;
  // their text is their result, and a text that cannot be written a failure.
  for (const std::string& argument : arguments) {
    const bool help = argument == "--help" || argument == "-h";
    if (!help && argument != "--version") continue;
    if (platform.write_stdout(help ? gnu_help_text() : version_text())) return 0;
    platform.write_console("tallex: write error: " + platform.last_error() + "\n");
    return 1;
  }
  try {
    Run run(platform);
    return run.execute(arguments);
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

}  // namespace tallex
