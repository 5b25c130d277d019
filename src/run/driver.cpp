#include "run/driver.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <new>
#include <optional>

#include "core/fatal.h"
#include "core/run_state.h"
#include "files/directory_pass.h"
#include "files/file_spec.h"
#include "platform/dos_path.h"
#include "report/dir_lines.h"
#include "report/report_writer.h"
#include "report/subtotals.h"
#include "report/summary.h"
#include "run/credit.h"
#include "run/help.h"
#include "run/switches.h"
#include "survey/change_lines.h"
#include "survey/change_records.h"
#include "survey/comparison.h"
#include "survey/survey_reader.h"
#include "survey/survey_writer.h"
#include "text/ascii.h"
#include "text/columns.h"
#include "text/date_time_text.h"
#include "text/format.h"
#include "text/grouped.h"
#include "tree/dir_node.h"
#include "tree/walk.h"

namespace tallex {

namespace {

constexpr const char* kEdition = "Linux version";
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
    if (report_before_ != nullptr) report_before_->flush();
    platform_.write_console(pending_);
    pending_.clear();
    last_write_ = platform_.monotonic_ms();
  }

  /// Flushes `report` before every console write.
  void keep_in_order_with(ReportWriter* report) { report_before_ = report; }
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
  ReportWriter* report_before_ = nullptr;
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

// "mm/dd/yy" rebuilt as "yy.mm.dd".
std::string report_date(const std::string& today) {
  if (today.size() < 8) return today;
  return today.substr(6, 2) + '.' + today.substr(0, 2) + '.' + today.substr(3, 2);
}

class Run {
 public:
  explicit Run(Platform& platform) : platform_(platform), console_(platform), results_(platform) {}
  ~Run() {
    // A run that ends early wants no more of the check.
    if (checking_) earlier_->cancel();
  }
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
  void open_earlier();
  void begin_check();
  void finish_check();
  [[noreturn]] void refuse_earlier(const SurveyError& error);
  bool prepare_report();
  SurveyHeader survey_header();
  void write_header();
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
  std::string report_date_;
  std::optional<Restorer> restorer_;
  std::unique_ptr<ReportWriter> report_;  // set once the report is open
  // With /C: the earlier survey, and its header once it is checked.
  std::unique_ptr<InputFile> earlier_file_;
  std::optional<SurveyReader> earlier_;
  SurveyHeader earlier_header_;
  // Its check, beside the walk; ended before the survey is.
  std::unique_ptr<Background> checking_;
};

int Run::run(const std::vector<std::string>& arguments) {
  start_time_ = platform_.clock_seconds();
  report_date_ = report_date(platform_.current_date_text());
  console_.write(format("\nTALLEX  (%s %s)", kEdition, program_version()));
  print_credit_block(console_, 1, CreditDetail::kNameOnly);

  if (const std::string problem = platform_.setting_problem(); !problem.empty())
    throw FatalError("\n" + printable(problem) + "\n\a");

  start_dir_saved_ = platform_.current_dir();
  start_drive_ = platform_.current_drive();
  restorer_.emplace(platform_, start_drive_, start_dir_saved_);
  settings_.drive = start_drive_;
  SwitchParser parser(platform_, settings_, specs_);
  for (const std::string& typed : arguments) {
    std::string argument = typed;
    for (char& c : argument) c = ascii_upper(c);
    parser.parse_argument(argument, typed);
  }

  // The earlier survey, like the report, is named from where the run starts.
  if (!settings_.compare_with.empty()) open_earlier();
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
  // Totals, sub-totals, a survey as data and a comparison count every
  // directory.
  if (settings_.totals_only || settings_.subtotal_levels != 0 || settings_.json ||
      !settings_.compare_with.empty())
    settings_.show_empty = true;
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
  if (settings_.totals_only) settings_.sort_key = SortKey::kNone;
  if (earlier_file_) begin_check();

  TreeWalk(platform_, console_, totals_, dirs_).build(settings_, start_dir_);
  if (checking_) finish_check();
  const char* phase = settings_.totals_only           ? "Accumulating Totals"
                      : settings_.subtotal_levels != 0 ? "Accumulating Sub-Totals"
                                                       : "Printing";
  console_.write(format("%-78s\n", format("Finished Search - %s", phase).c_str()));

  // A relative report name belongs where the program was started.
  platform_.set_drive(start_drive_);
  platform_.change_dir(start_dir_saved_);
  if (!settings_.totals_only) {
    if (!prepare_report()) {
      console_.write("No\nProgram Terminated\n");
      return finish_run(0);
    }
    write_header();
  }
  platform_.set_drive(settings_.drive);
  return scan_all();
}

int Run::scan_all() {
  const bool listing = report_ != nullptr && settings_.subtotal_levels == 0;
  // Without a report, the results go to standard output.
  TextSink* const results = report_                 ? static_cast<TextSink*>(report_.get())
                            : settings_.totals_only ? &results_
                                                    : nullptr;
  std::optional<ReportLines> lines;
  std::optional<SurveyWriter> survey;
  std::optional<ChangeLines> change_lines;
  std::optional<ChangeRecords> change_records;
  std::optional<EarlierStream> earlier_stream;
  std::optional<Comparison> comparison;
  if (earlier_) {
    ChangeOutput* out = nullptr;
    if (settings_.json && results != nullptr) {
      if (!report_) SurveyWriter(*results).header(survey_header(), &earlier_header_, settings_.compare_with);
      out = &change_records.emplace(*results);
    } else if (results != nullptr) {
      out = &change_lines.emplace(*results, settings_.page_width);
    }
    earlier_stream.emplace(*earlier_, platform_);
    comparison.emplace(*earlier_stream, out, settings_.subtotal_levels, !settings_.totals_only);
  } else if (settings_.json) {
    survey.emplace(*results);
    if (!report_) survey->header(survey_header());
  } else if (results != nullptr) {
    lines.emplace(*results, settings_.page_width, &platform_);
  }
  {
    DirectoryPass pass(platform_, console_, settings_, specs_, totals_);
    for (std::size_t index = 0; index < dirs_.size(); ++index) {
      DirNode& node = dirs_[index];
      pass.look_ahead(dirs_, index);
      const DirectoryScan scan = pass.scan_directory(node);
      node.subtotal_files = scan.count;
      node.subtotal_bytes = scan.bytes;
      if (comparison) {
        comparison->directory(node, scan);
        continue;
      }
      if (!listing || (scan.count == 0 && !settings_.show_empty)) continue;
      if (survey) {
        survey->directory(node, scan, settings_.block_accounting ? settings_.block_size : 0);
      } else {
        lines->write_directory(node, scan, settings_.block_accounting);
      }
    }
  }
  std::int32_t depth = 0;
  for (const DirNode& node : dirs_) depth = std::max(depth, node.depth);

  if (settings_.subtotal_levels != 0) console_.write(format("%-78s\n", "Sub-total processing"));
  if (comparison) {
    comparison->finish(dirs_);
  } else if (settings_.subtotal_levels != 0) {
    roll_up_subtotals(dirs_);
    if (results != nullptr) {
      for (const DirNode& node : dirs_) {
        if (node.depth > settings_.subtotal_levels) continue;
        if (survey) {
          survey->subtotal(node);
        } else {
          write_subtotal_line(*lines, node);
        }
      }
    }
  }
  if (comparison) {
    // The summary of the changes stands in for the run's.
  } else if (survey) {
    survey->summary(settings_, totals_, depth);
  } else if (report_) {
    write_summary(*report_, settings_, totals_, depth, false);
  } else if (settings_.totals_only) {
    // The totals are the result: standard output carries them, so that
    // `tallex /T > totals.txt` keeps them.
    write_summary(results_, settings_, totals_, depth, false);
  }
  if (settings_.totals_only) {
    console_.write(format("%-78s\n", "Finished "));
    results_.flush();
  } else {
    write_summary(console_, settings_, totals_, depth, true);
  }
  // With /T the changes are the result, on standard output alone.
  if (comparison && !settings_.totals_only) write_change_counts(console_, comparison->summary());
  if (report_) {
    if (totals_.files != 0 && !settings_.json) report_->write("\f");
    // The lines-printed message stands only for a report that is written.
    report_->flush();
    console_.write(format("\n%s lines printed to %s\n", grouped_number(report_->lines()).c_str(),
                          printable(settings_.report_name).c_str()));
  }
  if (totals_.unreadable != 0) {
    console_.write(format("\nLeft out, unreadable: %u director%s\n", totals_.unreadable,
                          totals_.unreadable == 1 ? "y" : "ies"));
  }
  console_.write(format("Elapsed time: %s\n",
                        elapsed_text(static_cast<double>(platform_.clock_seconds() - start_time_)).c_str()));
  if (results_.failed()) {
    console_.write(format("\nCannot write to standard output: %s\n\a", results_.why().c_str()));
    return finish_run(1, true);
  }
  // Something left out is worth a status that scripts can see, but the
  // report itself is complete.
  return finish_run(totals_.unreadable != 0 ? 1 : 0, true);
}

bool Run::prepare_report() {
  if (settings_.report_name.empty()) {
    settings_.report_name =
        format(settings_.json ? "TALLEX-%c.jsonl" : "TALLEX-%c", 'A' + settings_.drive - 1);
  }
  const std::string shown = printable(settings_.report_name);
  if (earlier_file_) {
    const EntryId earlier = earlier_file_->identity();
    if (earlier.known() && platform_.file_identity(settings_.report_name) == earlier) {
      throw FatalError(
          format("\nThe report %s would be written over the earlier survey: name another with /O\n\a",
                 shown.c_str()));
    }
  }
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
  auto sink = platform_.open_report(settings_.report_name);
  if (!sink) {
    throw FatalError(
        format("\nCannot open %s for output: %s\n\a", shown.c_str(), platform_.last_error().c_str()));
  }
  const Device device = device_of(settings_.report_name);
  const bool printer =
      device == Device::kPrinter1 || device == Device::kPrinter2 || device == Device::kPrinter3;
  report_ = std::make_unique<ReportWriter>(std::move(sink), settings_.report_name, printer);
  if (device == Device::kConsole) {
    if (platform_.stdout_is_terminal()) {
      console_.keep_in_order_with(report_.get());
    } else {
      console_.hide_progress();
    }
  }
  return true;
}

SurveyHeader Run::survey_header() {
  const std::int64_t now = platform_.clock_seconds();
  return header_of_run(settings_, specs_.specs(), start_dir_, std::string("tallex ") + program_version(), now,
                       platform_.utc_offset_at(now));
}

void Run::open_earlier() {
  earlier_file_ = platform_.open_input(settings_.compare_with);
  if (!earlier_file_) {
    throw FatalError(format("\nCannot read the earlier survey %s: %s\n\a",
                            printable(settings_.compare_with).c_str(), platform_.last_error().c_str()));
  }
}

void Run::begin_check() {
  earlier_.emplace(*earlier_file_);
  try {
    earlier_header_ = earlier_->read_header();
  } catch (const SurveyError& error) {
    refuse_earlier(error);
  }
  if (const std::string difference = difference_between(earlier_header_, survey_header());
      !difference.empty()) {
    throw FatalError(format("\nCannot compare with %s: %s\n\a", printable(settings_.compare_with).c_str(),
                            printable(difference).c_str()));
  }
  // The rest is read while the tree is walked.
  checking_ = platform_.start_background([this] { earlier_->check(); });
}

void Run::finish_check() {
  try {
    checking_->finish();
  } catch (const SurveyError& error) {
    refuse_earlier(error);
  }
}

void Run::refuse_earlier(const SurveyError& error) {
  const std::string shown = printable(settings_.compare_with);
  if (error.line == 0)
    throw FatalError(
        format("\nCannot compare with %s: %s\n\a", shown.c_str(), printable(error.what).c_str()));
  throw FatalError(format("\nCannot compare with %s, line %llu: %s\n\a", shown.c_str(),
                          static_cast<unsigned long long>(error.line), printable(error.what).c_str()));
}

void Run::write_header() {
  if (settings_.json) {
    SurveyWriter(*report_).header(survey_header(), earlier_ ? &earlier_header_ : nullptr,
                                  settings_.compare_with);
    return;
  }
  ReportWriter& report = *report_;
  report.write(format("TALLEX  (%s %s)\n", kEdition, program_version()));
  print_credit_block(report, 2, CreditDetail::kWhole);
  report.write(format("\n\nReport Generated on %s at %s\n", report_date_.c_str(),
                      platform_.current_time_text().c_str()));
  if (earlier_) {
    std::string made;
    append_iso_time(made, earlier_header_.made, 0, earlier_header_.made_offset);
    report.write(format("Changes since the survey %s, made %s by %s\n",
                        printable(settings_.compare_with).c_str(), made.c_str(),
                        printable(earlier_header_.program).c_str()));
  }
  const auto& specs = specs_.specs();
  report.write(format("File Search Specification: %s\n", printable(specs.front()).c_str()));
  for (std::size_t i = 1; i < specs.size(); ++i) {
    report.write(format("%25s: %s\n", "", printable(specs[i]).c_str()));
  }
  if (settings_.date_from != 0) {
    const auto show = [](std::uint32_t date) {
      return format("%04u.%02u.%02u", (date >> 9) + 1980, (date >> 5) & 15u, date & 31u);
    };
    report.write("Date Range " + show(settings_.date_from) + " to " + show(settings_.date_to) + "\n");
  }
  if (settings_.block_accounting) report.write(format("Bytes per block: %u\n", settings_.block_size));
  if (!settings_.start_at_root) report.write(format("Start Directory: %s\n", printable(start_dir_).c_str()));
  if (!settings_.show_empty) report.write("Not showing empty directories\n");
  if (settings_.subtotal_levels == kAllLevels) {
    report.write("Subdirectory Totals only\n");
  } else if (settings_.subtotal_levels != 0) {
    report.write(format("Subdirectory Totals only (limited to %d level%s)\n", settings_.subtotal_levels,
                        settings_.subtotal_levels == 1 ? " " : "s"));
  }
}

// Closes an open report, with the Bad End line when the run did not
// complete, and returns the status (1 when the report could not be closed).
int Run::finish_run(int status, bool complete) {
  if (!report_) return status;
  console_.keep_in_order_with(nullptr);
  const bool failure_shown = report_->failed();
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
  return kEndBySignal + SIGPIPE;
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
