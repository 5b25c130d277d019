// The standard streams, the key read and the console's interrupts.
//
// Text goes to a console as UTF-16 (WriteConsoleW), whatever its code
// page, and to a file or a pipe as the bytes given. Ctrl-C, Ctrl-Break and
// closing the console window come through SetConsoleCtrlHandler: the next
// service called throws Interrupted, a second one ends the process at once.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tallex {

/// The interrupt's number as the run reports it: 2 for Ctrl-C, 21 for
/// Ctrl-Break, 1 when the console goes away.
inline constexpr int kInterruptKey = 2;
inline constexpr int kInterruptBreak = 21;
inline constexpr int kInterruptClose = 1;

class StandardStream {
 public:
  /// `which` is STD_OUTPUT_HANDLE or STD_ERROR_HANDLE.
  explicit StandardStream(DWORD which);
  /// Whether it was closed when the program started.
  bool closed() const { return handle_ == nullptr; }
  bool is_console() const { return console_; }
  /// Writes all of `text`: 0, or the system's error code. A reader that
  /// went away is ERROR_BROKEN_PIPE.
  DWORD write(std::string_view text);

 private:
  HANDLE handle_ = nullptr;
  bool console_ = false;
  std::string pending_;  // the start of a character cut by the last write
  std::wstring wide_;
};

namespace interrupts {

/// Catches the console's interrupts from now on.
void take();
/// Throws Interrupted once one came.
void check();
/// Ends the process as an interrupt ends a console program:
/// STATUS_CONTROL_C_EXIT for the keys, else 128 plus `number`.
[[noreturn]] void end_by(int number);

}  // namespace interrupts

/// One key from standard input, without echo when it is a console; a file
/// or a pipe gives its next byte. End of input or a failure is 'N'.
int read_key();

}  // namespace tallex
