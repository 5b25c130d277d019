/*
 * Opens report files, printer devices and earlier surveys as Win32 handles and wraps them in
 * objects that close those handles. A name is tested for being a device, then resolved to a full
 * path through `drives`, then opened; the open functions answer a refusal with null and the reason
 * in `why`. Report bytes gather in a buffer that flush() empties, called by write() when enough
 * has come and by close() at the end. Running out of memory while reading, writing or opening is
 * thrown, not reported as a file error.
 */
#include "platform/win32/report_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/dos_path.h"
#include "platform/win32/system_error.h"

namespace tallex {

namespace {

constexpr std::size_t kReportBuffer = std::size_t{256} * 1024;

// Writes either to a handle it owns or to a stream it only borrows, so `out` must outlive the
// sink. Once ok_ turns false it stays so, and bytes handed in later are dropped.
class HandleReportSink final : public ReportSink {
 public:
  /// `handle` is owned; none: standard output.
  HandleReportSink(HANDLE handle, StandardStream* out) : handle_(handle), out_(out) {
    buffer_.reserve(kReportBuffer);
  }
  ~HandleReportSink() override {
    // Closes without flushing: bytes still in the buffer are lost unless flush() or close() came
    // first. close() nulls the handle, so it is not closed twice.
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  HandleReportSink(const HandleReportSink&) = delete;
  HandleReportSink& operator=(const HandleReportSink&) = delete;

  bool write(std::string_view bytes) override {
    buffer_.append(bytes);
    if (buffer_.size() >= kReportBuffer) flush();
    return ok_;
  }
  bool flush() override {
    interrupts::check();
    if (ok_ && !buffer_.empty()) {
      // Moved out before writing, so that an exception from the write leaves nothing for a later
      // flush to send a second time.
      const std::string bytes = std::move(buffer_);
      buffer_.clear();
      DWORD error = 0;
      if (out_ != nullptr) {
        error = out_->write(bytes);
        // A report on standard output whose reader went away ends the run
        // quietly; a file that cannot be written is a failure to report.
        if (error == ERROR_BROKEN_PIPE) throw StreamClosed{};
      } else {
        std::size_t done = 0;
        while (done < bytes.size() && error == 0) {
          DWORD wrote = 0;
          // WriteFile may take less than it was given, so the loop goes on from `done`. When each
          // piece is taken whole, 600 KiB go out as 256, 256 and 88 KiB.
          const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kReportBuffer));
          if (::WriteFile(handle_, bytes.data() + done, piece, &wrote, nullptr)) {
            done += wrote;
          } else {
            error = ::GetLastError();
          }
        }
      }
      if (error != 0) fail(error);
    }
    buffer_.clear();
    return ok_;
  }
  bool close() override {
    flush();
    if (handle_ != nullptr) {
      if (!::CloseHandle(handle_)) fail(::GetLastError());
      handle_ = nullptr;
    }
    return ok_;
  }
  std::string failure() const override { return system_message(error_); }

 private:
  void fail(DWORD error) {
    throw_if_out_of_memory(error);
    // Only the first error is kept for failure() to word.
    if (ok_) error_ = error;
    ok_ = false;
  }

  HANDLE handle_;
  StandardStream* out_;
  bool ok_ = true;
  DWORD error_ = 0;
  std::string buffer_;
};

class HandleInputFile final : public InputFile {
 public:
  explicit HandleInputFile(HANDLE handle) : handle_(handle) {}
  ~HandleInputFile() override { ::CloseHandle(handle_); }
  HandleInputFile(const HandleInputFile&) = delete;
  HandleInputFile& operator=(const HandleInputFile&) = delete;

  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    DWORD got = 0;
    // At most 1 GiB a call, which fits a DWORD; a larger buffer needs further calls. The result is
    // 0 at the end of the file and -1 on failure.
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(handle_, buffer, piece, &got, nullptr)) {
      error_ = ::GetLastError();
      throw_if_out_of_memory(error_);
      return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
  }
  bool rewind() override {
    LARGE_INTEGER start{};
    if (::SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN)) return true;
    error_ = ::GetLastError();
    return false;
  }
  std::string failure() const override { return system_message(error_); }
  EntryId identity() const override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle_, &info)) return {};
    // Adding 1 in 64 bits keeps a volume with serial number 0 apart from an id of zeros, and the
    // highest serial number does not wrap. Index halves 1 and 2 join as 0x100000002.
    // file_identity_of builds its ids the same way, so the two can be compared.
    return {info.dwVolumeSerialNumber + 1ull,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  }
  std::uint64_t version() const override {
    FILE_BASIC_INFO basic;
    LARGE_INTEGER size;
    if (!::GetFileInformationByHandleEx(handle_, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileSizeEx(handle_, &size)) {
      return 0;
    }
    const auto changed =
        static_cast<std::uint64_t>(std::max(basic.ChangeTime.QuadPart, basic.LastWriteTime.QuadPart));
    // Mixes the later of the two times with the size: time 2 and size 5 give 2000006 ^ 5 ^ 1 =
    // 2000002. Different files or states may share a value, so equality is a strong hint and no
    // proof; 0 is the answer when the file cannot be asked.
    return (changed * 1000003u) ^ static_cast<std::uint64_t>(size.QuadPart) ^ 1u;
  }

 private:
  HANDLE handle_;
  DWORD error_ = 0;
};

// Why a file could not be opened, for the system's error code.
std::string why_not_opened(DWORD error) {
  throw_if_out_of_memory(error);
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
    return "another run is writing or reading it";
  return system_message(error);
}

const wchar_t* device_path(Device device) {
  switch (device) {
    case Device::kNull:
      return L"\\\\.\\NUL";
    case Device::kPrinter1:
      return L"\\\\.\\LPT1";
    case Device::kPrinter2:
      return L"\\\\.\\LPT2";
    case Device::kPrinter3:
      return L"\\\\.\\LPT3";
    default:
      return nullptr;
  }
}

}  // namespace

bool report_file_exists(std::string_view name, Drives& drives) {
  if (device_of(name) != Device::kNone) return false;
  std::string full;
  if (!drives.resolve(name, full)) return false;
  const DWORD attributes = ::GetFileAttributesW(Drives::system_path(full).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ==
             0;
}

std::unique_ptr<ReportSink> open_report_file(std::string_view name, Drives& drives, StandardStream& out,
                                             std::string& why) {
  const Device device = device_of(name);
  if (device == Device::kConsole) {
    if (out.closed()) {
      why = "standard output was closed when the program started";
      return nullptr;
    }
    return std::make_unique<HandleReportSink>(nullptr, &out);
  }
  if (const wchar_t* path = device_path(device)) {
    HANDLE handle = ::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      why = why_not_opened(::GetLastError());
      return nullptr;
    }
    return std::make_unique<HandleReportSink>(handle, nullptr);
  }
  std::string full;
  if (!drives.resolve(name, full)) {
    why = system_message(ERROR_INVALID_DRIVE);
    return nullptr;
  }
  const std::wstring path = Drives::system_path(full);
  // Opened without emptying it, so that a link found in its place loses
  // nothing; then emptied.
  const DWORD before = ::GetFileAttributesW(path.c_str());
  if (before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    why = "it is a symbolic link, which is never followed";
    return nullptr;
  }
  if (before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    why = "Is a directory";
    return nullptr;
  }
  // With no sharing, this fails while another handle has the file open for reading or writing.
  // OPEN_ALWAYS creates a missing file and leaves the bytes of an existing one alone; the reparse
  // flag opens a link itself, not its target.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    why = why_not_opened(::GetLastError());
    return nullptr;
  }
  // The sink owns the handle from here on, so returning null below also closes it.
  auto sink = std::make_unique<HandleReportSink>(handle, nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  // Asked again of the open handle, because a link may have taken the name after its attributes
  // were read.
  if (::GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    why = "it is a symbolic link, which is never followed";
    return nullptr;
  }
  // The file pointer is still at 0, so this cuts the file to nothing. Handles that are not disk
  // files skip it.
  if (::GetFileType(handle) == FILE_TYPE_DISK && !::SetEndOfFile(handle)) {
    why = why_not_opened(::GetLastError());
    return nullptr;
  }
  return sink;
}

std::unique_ptr<InputFile> open_input_file(std::string_view name, Drives& drives, std::string& why) {
  std::string full;
  if (device_of(name) != Device::kNone || !drives.resolve(name, full)) {
    why = system_message(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // Sharing only reading makes this fail while a report sink still holds the file for writing.
  HANDLE handle = ::CreateFileW(Drives::system_path(full).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    why = why_not_opened(::GetLastError());
    return nullptr;
  }
  return std::make_unique<HandleInputFile>(handle);
}

EntryId file_identity_of(std::string_view name, Drives& drives) {
  std::string full;
  if (device_of(name) != Device::kNone || !drives.resolve(name, full)) return {};
  // Access 0 asks for metadata only, so this does not clash with the unshared handle of a report
  // being written. Opening a directory needs the backup flag.
  HANDLE handle = ::CreateFileW(
      Drives::system_path(full).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info;
  EntryId id;
  if (::GetFileInformationByHandle(handle, &info)) {
    id = {info.dwVolumeSerialNumber + 1ull,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  }
  ::CloseHandle(handle);
  return id;
}

}  // namespace tallex
