#include "platform/posix/signals.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <thread>

#include "platform/platform.h"

namespace tallex {

namespace {

// Interrupting signals noted by the handler, taken by the main thread's
// next service; workers only look at it. Lock-free, so that a handler may
// set it and any thread read it.
std::atomic<int> g_pending_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Only the main thread takes the signal; these are its own.
bool g_signal_taken = false;
bool g_signals_taken = false;  // by the program proper, not only at a prompt
// The thread that runs the program: made before main() begins.
const std::thread::id g_main_thread = std::this_thread::get_id();

// The terminal state that the key read must put back, also from a signal.
struct termios g_saved_terminal;
volatile sig_atomic_t g_terminal_raw = 0;
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Every other signal whose default ends the program: while the terminal is
// raw, each puts it back first (Ctrl-\ is SIGQUIT).
constexpr int kEndingSignals[] = {SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                  SIGSYS,  SIGTRAP, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGIO};

void note_signal(int signal_number) {
  int none = 0;
  g_pending_signal.compare_exchange_strong(none, signal_number, std::memory_order_relaxed);
}

void set_raw_mode() {
  struct termios raw = g_saved_terminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void on_stop(int);

void catch_stop() {
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl-Z at the prompt: the terminal as it was, then stop as usual.
void on_stop(int) {
  const int saved_errno = errno;
  if (g_terminal_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);  // delivered once this handler returns
  errno = saved_errno;
}

// After a stop and continue, the read goes on in raw mode, ready for the
// next stop.
void on_continue(int) {
  const int saved_errno = errno;
  if (g_terminal_raw) {
    set_raw_mode();
    catch_stop();
  }
  errno = saved_errno;
}

// The terminal as it was, then the end that `signal_number` makes when
// nobody catches it; from a handler too, so async-signal-safe calls only.
void end_as_by(int signal_number) {
  if (g_terminal_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  ::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal_number);
}

// The run was interrupted but has not ended a second later (a report or a
// console that nobody reads holds it up): it ends now, by the signal that
// interrupted it.
void on_deadline(int) {
  const int signal_number = g_pending_signal.load(std::memory_order_relaxed);
  end_as_by(signal_number);
  ::_exit(128 + signal_number);
}

// From the first interrupt on, a second one ends the program at once, and
// the end itself may take a second at most.
void end_within_a_second() {
  for (const int signal_number : kInterruptSignals) ::signal(signal_number, SIG_DFL);
  struct sigaction action {};
  action.sa_handler = on_deadline;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);
  ::alarm(1);
}

// A signal that ends the program while the terminal is raw: the terminal
// as it was, then the end the signal would have made.
void on_ending(int signal_number) { end_as_by(signal_number); }

// Interrupts while the terminal is raw: put it back first.
void on_interrupt(int signal_number) {
  const int saved_errno = errno;
  if (g_terminal_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  note_signal(signal_number);
  errno = saved_errno;
}

}  // namespace

void Signals::take() {
  g_signals_taken = true;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocked read or write returns, and the run notices.
  for (const int signal_number : kInterruptSignals) ::sigaction(signal_number, &action, nullptr);
}

void Signals::check() {
  // A worker that threw into its own job would leave the main thread
  // running on, until the deadline ended it without its Bad End line.
  if (std::this_thread::get_id() != g_main_thread) return;
  const int signal_number = g_pending_signal.load(std::memory_order_relaxed);
  if (signal_number != 0 && !g_signal_taken) {
    g_signal_taken = true;
    if (g_signals_taken) end_within_a_second();
    throw Interrupted{signal_number};
  }
}

bool Signals::pending() { return g_pending_signal.load(std::memory_order_relaxed) != 0; }

void Signals::end_by(int signal_number) {
  end_as_by(signal_number);
  ::_exit(128 + signal_number);
}

int Signals::read_key() {
  check();
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &g_saved_terminal) == 0;
  struct sigaction previous[std::size(kInterruptSignals)]{};
  struct sigaction previous_ending[std::size(kEndingSignals)]{};
  struct sigaction previous_stop {};
  struct sigaction previous_continue {};
  if (terminal) {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i) {
      ::sigaction(kInterruptSignals[i], &action, &previous[i]);
    }
    action.sa_handler = on_ending;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], nullptr, &previous_ending[i]);
      // One that is ignored ends nothing.
      if (previous_ending[i].sa_handler == SIG_DFL) ::sigaction(kEndingSignals[i], &action, nullptr);
    }
    ::sigaction(SIGTSTP, nullptr, &previous_stop);
    catch_stop();
    action.sa_handler = on_continue;
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGCONT, &action, &previous_continue);
    g_terminal_raw = 1;
    set_raw_mode();
  }
  unsigned char key = 0;
  ssize_t n = 0;
  for (;;) {
    n = ::read(STDIN_FILENO, &key, 1);
    if (n >= 0 || errno != EINTR || pending()) break;
  }
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    g_terminal_raw = 0;
    for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i) {
      ::sigaction(kInterruptSignals[i], &previous[i], nullptr);
    }
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], &previous_ending[i], nullptr);
    ::sigaction(SIGTSTP, &previous_stop, nullptr);
    ::sigaction(SIGCONT, &previous_continue, nullptr);
  }
  check();
  // Interrupted again after the run was interrupted once: ended at once.
  if (n < 0 && errno == EINTR && pending()) end_by(g_pending_signal.load(std::memory_order_relaxed));
  if (n != 1) return 'N';
  // Off a terminal nobody can be asked again: an answer that is neither Y
  // nor N (`yes x |`, </dev/zero) is N, never a question without end.
  if (!terminal && key != 'Y' && key != 'y' && key != 'N' && key != 'n') return 'N';
  return key;
}

int write_all(int fd, std::string_view bytes) {
  std::size_t written = 0;
  return write_all(fd, bytes, written);
}

int write_all(int fd, std::string_view bytes, std::size_t& written) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        Signals::check();
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    written += static_cast<std::size_t>(n);
    // A signal that came while part was written shows only as the part:
    // taken before waiting to write the rest.
    if (!bytes.empty()) Signals::check();
  }
  return 0;
}

}  // namespace tallex
