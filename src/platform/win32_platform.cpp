/*
 * Carries out the program's platform calls on Windows: directories, searches, clocks, streams,
 * files and background work. For a search, change_dir() or enter_dir() sets the current directory,
 * search_first() reads its listing or reuses a kept one, and search_next() hands out the matches.
 * end_search() has to run before the directory changes, because it files the listing under the
 * current one. Failed directory changes, searches and writes to standard output leave a code or a
 * text behind for last_error().
 */
#include "platform/win32_platform.h"

#include <shellapi.h>
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>

#include "platform/dos_path.h"
#include "platform/pattern.h"
#include "platform/thread_setting.h"
#include "platform/win32/report_file.h"
#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"
#include "text/calendar.h"

namespace tallex {

namespace {

// Memory that listings kept from the walk for the pass may take.
constexpr std::size_t kKeptBudget = std::size_t{32} * 1024 * 1024;
// A directory written this recently when it is read may change again
// within the step of its clock: not kept.
constexpr std::int64_t kRecent = std::int64_t{2} * 10'000'000;

std::int64_t units_of(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

// Work handed to the workers.
class BackgroundTask final : public Background {
 public:
  BackgroundTask(Workers& workers, std::function<void()> work)
      : workers_(workers), task_(workers.hand_over(std::move(work), true)) {}
  ~BackgroundTask() override {
    if (!finished_) workers_.withdraw(*task_);
  }
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;
  void finish() override {
    // Set first because complete() rethrows what the work threw; the task is done by then, and the
    // destructor has nothing to withdraw.
    finished_ = true;
    workers_.complete(*task_);
  }

 private:
  Workers& workers_;
  std::shared_ptr<Task> task_;
  bool finished_ = false;
};

// The threads to work with: the processors this process may run on, at
// most 16, or what TALLEX_THREADS says; `problem` says what is wrong with a
// TALLEX_THREADS that says nothing usable.
unsigned threads_to_use(std::string& problem) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  long cores = 1;
  // Each set bit is one processor this process may use: a mask of 0x0F counts 4. When the call
  // fails or the mask is empty, all the processors the system reports are counted instead.
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    cores = std::popcount(static_cast<std::uint64_t>(process));
  } else {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    cores = static_cast<long>(info.dwNumberOfProcessors);
  }
  return threads_wanted(cores, problem);
}

// Memory held back for the message that memory ran out.
void* g_reserve = nullptr;

// Called by operator new when an allocation fails. Freeing the reserve lets the retry succeed, and
// removing the handler makes the next failure throw std::bad_alloc instead of calling this again.
void give_up_reserve() {
  std::free(g_reserve);
  g_reserve = nullptr;
  std::set_new_handler(nullptr);
}

}  // namespace

Win32Platform::Win32Platform() : kept_(kKeptBudget) {
  threads_ = threads_to_use(setting_problem_);
  // One fewer than the threads wanted, as the calling thread does work too: Workers::complete()
  // runs a task that nobody began. With one thread there are no workers at all.
  if (threads_ > 1) workers_ = std::make_unique<Workers>(threads_ - 1);
}

Win32Platform::~Win32Platform() = default;

// Ends a search and, when search_first() marked its listing as worth keeping, moves it to `kept_`
// with the write time seen before it was read. The flags are cleared first, so a second call does
// nothing.
void Win32Platform::end_search() {
  const bool keep = keep_when_done_;
  searching_ = false;
  keep_when_done_ = false;
  if (!keep) return;
  std::size_t bytes = 0;
  std::vector<FoundEntry> entries = search_.take(bytes);
  kept_.keep(drives_.current_dir(), written_, std::move(entries), bytes);
}

std::vector<std::string> Win32Platform::arguments() {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8_of(words[i]));
  ::LocalFree(words);
  return arguments;
}

void Win32Platform::take_signals() { interrupts::take(); }

void Win32Platform::end_by_signal(int number) { interrupts::end_by(number); }

bool Win32Platform::keep_memory_in_reserve() {
  constexpr std::size_t kReserve = std::size_t{4} * 1024 * 1024;
  g_reserve = std::malloc(kReserve);
  if (g_reserve == nullptr) return false;
  std::set_new_handler(give_up_reserve);
  return true;
}

void Win32Platform::write_out_of_memory() {
  // Fixed text written straight to the handle, so that nothing here has to allocate; the closing
  // zero byte is left out.
  static constexpr char kText[] = "\nOut of memory !!\n";
  DWORD wrote = 0;
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
    ::WriteFile(handle, kText, sizeof kText - 1, &wrote, nullptr);
}

DirStatus Win32Platform::dir_failure(std::uint32_t error) {
  throw_if_out_of_memory(error);
  last_code_ = error;
  // An emptied text makes last_error() word the code just stored, not an older message.
  last_error_.clear();
  return means_unusable(error) ? DirStatus::kUnreadable : DirStatus::kFailed;
}

SearchStatus Win32Platform::search_failure(std::uint32_t error) {
  throw_if_out_of_memory(error);
  last_code_ = error;
  last_error_.clear();
  searching_ = false;
  // A listing that failed must not be kept by the next end_search().
  keep_when_done_ = false;
  return means_unusable(error) ? SearchStatus::kUnreadable : SearchStatus::kFailed;
}

DirStatus Win32Platform::change_dir(std::string_view path) {
  end_search();
  interrupts::check();
  // Drives are numbered from 1, so "C" gives 3. The current directory is set only after all the
  // checks, so a failed change leaves it as it was.
  if (!drives_.resolve(path, full_) || !Drives::exists(full_[0] - 'A' + 1))
    return dir_failure(ERROR_PATH_NOT_FOUND);
  const DWORD attributes = ::GetFileAttributesW(Drives::system_path(full_).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return dir_failure(::GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return dir_failure(ERROR_DIRECTORY);
  drives_.set_current_dir(full_);
  entered_from_search_ = false;
  return DirStatus::kOk;
}

DirStatus Win32Platform::enter_dir(std::string_view path, const EntryId& /*id*/) {
  // Opened only when searched: the search tells what entering would have.
  end_search();
  interrupts::check();
  if (!drives_.resolve(path, full_)) return dir_failure(ERROR_PATH_NOT_FOUND);
  drives_.set_current_dir(full_);
  // Makes search_first() refuse the directory if it has turned into a link; a directory reached by
  // change_dir() may be one.
  entered_from_search_ = true;
  return DirStatus::kOk;
}

NativePath Win32Platform::look_up_native(std::string_view typed) {
  // Either slash will do on Windows.
  std::string path(typed);
  std::replace(path.begin(), path.end(), '/', '\\');
  if (path.empty() || !drives_.resolve(path, full_) || !Drives::exists(full_[0] - 'A' + 1)) return {};
  const DWORD attributes = ::GetFileAttributesW(Drives::system_path(full_).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {NativePath::Kind::kFile, {}};
  return {NativePath::Kind::kDirectory, full_};
}

std::optional<AllocationInfo> Win32Platform::allocation_info() {
  // Drive number 3 gives "C:\".
  const std::wstring root = {static_cast<wchar_t>(L'A' + drives_.current_drive() - 1), L':', L'\\'};
  DWORD sectors = 0;
  DWORD bytes = 0;
  DWORD free_units = 0;
  DWORD units = 0;
  if (!::GetDiskFreeSpaceW(root.c_str(), &sectors, &bytes, &free_units, &units) || sectors == 0 || bytes == 0)
    return std::nullopt;
  return AllocationInfo{sectors, bytes};
}

std::optional<std::uint32_t> Win32Platform::path_attributes(std::string_view path) {
  if (!drives_.resolve(path, full_)) return std::nullopt;
  const DWORD attributes = ::GetFileAttributesW(Drives::system_path(full_).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return attributes_of(attributes);
}

std::string Win32Platform::last_error() {
  if (!last_error_.empty()) return last_error_;
  return system_message(last_code_);
}

// Answers the single pattern "." with the current directory's own entry. `searching_` stays false,
// so a following search_next() reports the end at once.
SearchStatus Win32Platform::look_at_itself(const SearchRequest& request, SearchEntry& entry) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(Drives::system_path(drives_.current_dir()).c_str(), GetFileExInfoStandard,
                              &data))
    return search_failure(::GetLastError());
  const FileMoment moment = local_time_.moment_of(data.ftLastWriteTime);
  entry = SearchEntry{};
  entry.name = ".";
  entry.attributes = attributes_of(data.dwFileAttributes);
  entry.write_date = moment.date;
  entry.write_time = moment.time;
  entry.modified = moment.seconds;
  entry.modified_ns = moment.nanoseconds;
  entry.utc_offset = moment.utc_offset;
  return passes_mask(entry.attributes, request.mask) ? SearchStatus::kFound : SearchStatus::kEnd;
}

SearchStatus Win32Platform::search_first(const SearchRequest& request, SearchEntry& entry) {
  end_search();
  interrupts::check();
  // Copied, because search_next() goes on using the patterns and the mask after this call has
  // returned.
  request_ = request;
  if (request.patterns.size() == 1 && request.patterns.front() == ".") return look_at_itself(request, entry);
  const std::string& dir = drives_.current_dir();
  const std::wstring path = Drives::system_path(dir);
  // The directory itself first: what it is now, and when it was last
  // written, which says whether a listing kept of it still holds.
  WIN32_FILE_ATTRIBUTE_DATA itself;
  const bool known = ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &itself) != 0;
  if (known && entered_from_search_ && (itself.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // What the walk found as a directory has since become a link.
    search_failure(ERROR_ACCESS_DENIED);
    // Set after search_failure(), which clears the text.
    last_error_ = "a symbolic link now stands in its place";
    return SearchStatus::kUnreadable;
  }
  std::optional<std::vector<FoundEntry>> kept;
  // A kept listing serves only a search that will not be repeated; one marked `searched_again`
  // reads the directory afresh and may be kept for the later one.
  if (known && !request.searched_again && !kept_.empty()) kept = kept_.take(dir, itself.ftLastWriteTime);
  if (kept) {
    search_.give(std::move(*kept));
  } else if (const std::uint32_t error = search_.read(path); error != 0) {
    return search_failure(error);
  }
  if (known && request.searched_again) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    written_ = itself.ftLastWriteTime;
    // Times count 100 ns units, so the limit is 2 seconds: a directory written 1.5 seconds ago is
    // 15,000,000 units old, under 20,000,000, and is not kept. A write time in the future gives a
    // negative age and is not kept either. `written_` was read before the listing, so a change
    // made during the reading shows later as a different time.
    keep_when_done_ = units_of(now) - units_of(written_) >= kRecent;
  }
  searching_ = true;
  pattern_ = 0;
  next_ = 0;
  return search_next(entry);
}

SearchStatus Win32Platform::search_next(SearchEntry& entry) {
  interrupts::check();
  if (!searching_) return SearchStatus::kEnd;
  // The whole listing is gone through once for each pattern, so an entry that matches two patterns
  // is found twice. `pattern_` and `next_` hold the place between calls: with 3 entries, the step
  // after pattern 0, entry 2 is pattern 1, entry 0.
  while (pattern_ < request_.patterns.size()) {
    const std::string& pattern = request_.patterns[pattern_];
    if (next_ >= search_.size()) {
      ++pattern_;
      next_ = 0;
      continue;
    }
    const FoundEntry& found = search_[next_++];
    if (!passes_mask(found.attributes, request_.mask) || !match_pattern(pattern, found.name)) continue;
    const FileMoment moment = local_time_.moment_of(found.written);
    entry.name = found.name;
    entry.attributes = found.attributes;
    entry.write_date = moment.date;
    entry.write_time = moment.time;
    entry.size = found.size;
    entry.modified = moment.seconds;
    entry.modified_ns = moment.nanoseconds;
    entry.utc_offset = moment.utc_offset;
    // Reset because the caller may pass the same entry again, and old values would show through.
    entry.id = EntryId{};
    entry.entries = 0;
    entry.holds_no_directory = false;
    return SearchStatus::kFound;
  }
  // `keep_when_done_` stays as it is, so that the next end_search() can still keep the listing.
  searching_ = false;
  return SearchStatus::kEnd;
}

LocalNow Win32Platform::local_now() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const FileMoment moment = local_time_.moment_of(now);
  const std::int64_t local = moment.seconds + moment.utc_offset;
  // Rounds down for times before 1970, where plain division would round toward zero: -1 gives day
  // -1 and second 86399, which is 23:59:59.
  const std::int64_t days = (local >= 0 ? local : local - 86399) / 86400;
  const auto in_day = static_cast<int>(local - days * 86400);
  std::int64_t year = 0;
  LocalNow result{.seconds = moment.seconds, .utc_offset = moment.utc_offset};
  civil_from_days(days, year, result.month, result.day);
  result.year = static_cast<int>(year);
  result.hour = in_day / 3600;
  result.minute = in_day / 60 % 60;
  result.second = in_day % 60;
  return result;
}

std::int64_t Win32Platform::clock_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Counts from the system's start, so setting the clock does not disturb measured intervals.
std::int64_t Win32Platform::monotonic_ms() { return static_cast<std::int64_t>(::GetTickCount64()); }

bool Win32Platform::write_console(std::string_view text) {
  interrupts::check();
  if (stderr_.closed()) return false;
  const DWORD error = stderr_.write(text);
  if (error == ERROR_BROKEN_PIPE) throw StreamClosed{};
  return error == 0;
}

bool Win32Platform::write_stdout(std::string_view text) {
  interrupts::check();
  if (stdout_.closed()) {
    last_error_ = "standard output was closed when the program started";
    return false;
  }
  const DWORD error = stdout_.write(text);
  if (error == ERROR_BROKEN_PIPE) throw StreamClosed{};
  if (error == 0) return true;
  last_code_ = error;
  last_error_.clear();
  return false;
}

bool Win32Platform::report_exists(std::string_view name) { return report_file_exists(name, drives_); }

std::unique_ptr<ReportSink> Win32Platform::open_report(std::string_view name) {
  last_error_.clear();
  // The reason for a refusal goes straight into `last_error_`, which last_error() prefers to any
  // stored code.
  auto sink = open_report_file(name, drives_, stdout_, last_error_);
  return sink;
}

std::unique_ptr<InputFile> Win32Platform::open_input(std::string_view name) {
  last_error_.clear();
  return open_input_file(name, drives_, last_error_);
}

EntryId Win32Platform::file_identity(std::string_view name) { return file_identity_of(name, drives_); }

std::unique_ptr<Background> Win32Platform::start_background(std::function<void()> work) {
  // Without workers the work is handed to an object that needs no pool, so callers use the result
  // the same way in both cases.
  if (!workers_) return std::make_unique<WorkWhenFinished>(std::move(work));
  return std::make_unique<BackgroundTask>(*workers_, std::move(work));
}

}  // namespace tallex
