#include "platform/win32/console.h"

#include <algorithm>
#include <atomic>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace tallex {

namespace {

std::atomic<int> g_interrupt{0};
// The main thread, whose waits on a pipe an interrupt cancels.
HANDLE g_main_thread = nullptr;

BOOL WINAPI on_control(DWORD event) {
  const int number = event == CTRL_C_EVENT       ? kInterruptKey
                     : event == CTRL_BREAK_EVENT ? kInterruptBreak
                                                 : kInterruptClose;
  int none = 0;
  if (!g_interrupt.compare_exchange_strong(none, number)) interrupts::end_by(g_interrupt.load());
  if (g_main_thread != nullptr) ::CancelSynchronousIo(g_main_thread);
  if (number == kInterruptClose) {
    // The system ends the process when this returns: the run gets the
    // time it has left (five seconds) to mark its report and end itself.
    ::Sleep(4500);
  }
  return TRUE;
}

}  // namespace

StandardStream::StandardStream(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
  handle_ = handle;
  DWORD mode = 0;
  console_ = ::GetConsoleMode(handle_, &mode) != 0;
}

DWORD StandardStream::write(std::string_view text) {
  if (handle_ == nullptr) return ERROR_INVALID_HANDLE;
  if (console_) {
    // Wide writes show every character whatever the console's code page;
    // a character cut between two writes waits for its end.
    std::string_view whole = text;
    if (!pending_.empty()) {
      pending_.append(text);
      whole = pending_;
    }
    const std::size_t tail = unfinished_tail(whole);
    wide_.clear();
    append_wide(whole.substr(0, whole.size() - tail), wide_);
    std::string rest(whole.substr(whole.size() - tail));
    pending_ = std::move(rest);
    std::size_t done = 0;
    while (done < wide_.size()) {
      DWORD wrote = 0;
      const auto piece = static_cast<DWORD>(std::min<std::size_t>(wide_.size() - done, 16384));
      if (!::WriteConsoleW(handle_, wide_.data() + done, piece, &wrote, nullptr) || wrote == 0)
        return ::GetLastError();
      done += wrote;
    }
    return 0;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD wrote = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
    if (!::WriteFile(handle_, text.data() + done, piece, &wrote, nullptr)) {
      const DWORD error = ::GetLastError();
      return error == ERROR_NO_DATA ? ERROR_BROKEN_PIPE : error;
    }
    done += wrote;
  }
  return 0;
}

namespace interrupts {

void take() {
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &g_main_thread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
  ::SetConsoleCtrlHandler(on_control, TRUE);
}

void check() {
  if (const int number = g_interrupt.load(std::memory_order_relaxed); number != 0) throw Interrupted{number};
}

void end_by(int number) {
  const bool key = number == kInterruptKey || number == kInterruptBreak;
  ::ExitProcess(key ? static_cast<UINT>(STATUS_CONTROL_C_EXIT) : static_cast<UINT>(128 + number));
}

}  // namespace interrupts

int read_key() {
  interrupts::check();
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || input == nullptr) return 'N';
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode)) {
    char byte = 0;
    DWORD got = 0;
    const BOOL read = ::ReadFile(input, &byte, 1, &got, nullptr);
    interrupts::check();
    return read && got == 1 ? static_cast<unsigned char>(byte) : 'N';
  }
  // One key, no echo, no line editing; Ctrl-C still interrupts.
  ::SetConsoleMode(
      input, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) | ENABLE_PROCESSED_INPUT);
  struct Restore {
    HANDLE input;
    DWORD mode;
    ~Restore() { ::SetConsoleMode(input, mode); }
  } restore{input, mode};
  for (;;) {
    // Waits in short steps, so that an interrupt is seen within them.
    if (::WaitForSingleObject(input, 100) != WAIT_OBJECT_0) {
      interrupts::check();
      continue;
    }
    INPUT_RECORD record;
    DWORD got = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &got) || got == 0) return 'N';
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const wchar_t key = record.Event.KeyEvent.uChar.UnicodeChar;
    if (key == 0) continue;     // a shift or another key of no character
    if (key == 26) return 'N';  // Ctrl-Z, the console's end of input
    return key < 0x80 ? static_cast<int>(key) : '?';
  }
}

}  // namespace tallex
