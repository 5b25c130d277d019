// The signals that interrupt a run, and the terminal that the key read puts
// in raw mode: one room, because each must restore the other. Signal
// dispositions belong to the process, so this state does too.
#pragma once

#include <string_view>

namespace tallex {

class Signals {
 public:
  /// Catches SIGINT, SIGTERM and SIGHUP, so that the next `check` throws
  /// Interrupted. Only the program proper asks for this.
  static void take();
  /// Throws Interrupted when such a signal came, the first time only. From
  /// then on a second such signal ends the program at once, and it ends
  /// by the first one within a second, whatever holds it up (a stalled
  /// report or console). Only the main thread takes the signal: on any
  /// other this does nothing.
  static void check();
  /// Whether such a signal came: what a worker looks at to stop early,
  /// leaving the signal to the main thread. Any thread may ask.
  static bool pending();
  /// Ends the process by `signal_number`, as if it had never been caught.
  [[noreturn]] static void end_by(int signal_number);
  /// One key from standard input: on a terminal without echo or line
  /// editing, and the terminal as it was on every way out (Ctrl-Z and an
  /// interrupt included). End of input counts as 'N', and so does any
  /// key but Y and N off a terminal.
  static int read_key();
};

/// Writes all of `bytes` to `fd`: 0, or the errno of the failure. A signal
/// that interrupts the write is taken (`Signals::check`), and may end it
/// with `Interrupted` after a part: `written` counts what went out.
int write_all(int fd, std::string_view bytes);
int write_all(int fd, std::string_view bytes, std::size_t& written);

}  // namespace tallex
