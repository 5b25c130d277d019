// Runs the real binary in a child, with a clean environment, and collects
// what it wrote and how it ended.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace tallex::testing {

struct Outcome {
  int status = -1;  ///< the exit status; -1 when a signal ended it
  int signal = 0;   ///< the signal that ended it
  std::string out;
  std::string err;
  long voluntary_switches = 0;  ///< times it gave the processor up, all its threads together
  long peak_kib = 0;            ///< its peak resident memory
};

/// The child's own part before the program starts; false skips the test.
using ChildSetup = std::function<bool()>;
constexpr int kSkipped = 77;

// Drops to an ordinary user when run as root, so that permissions bite.
// The binary must be reachable as that user too: a checkout in /root, as
// root, is not, and the run is skipped then rather than failed.
inline bool as_ordinary_user() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
         ::access(TALLEX_BINARY, X_OK) == 0;
}

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// In the child: the directory, the streams, `setup`, a clean environment
// (UTC, no locale) and the program. Never returns.
[[noreturn]] inline void exec_child(const std::string& program, const std::filesystem::path& dir,
                                    const std::vector<std::string>& arguments, int in, int out, int err,
                                    const ChildSetup& setup, const std::vector<std::string>& environment) {
  if (::chdir(dir.c_str()) != 0) ::_exit(127);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  // The program gets its three streams and nothing more: under a limit of
  // eight descriptors the loader itself needs the rest.
  for (const int fd : {in, out, err}) {
    if (fd > 2) ::close(fd);
  }
  if (setup && !setup()) ::_exit(kSkipped);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> variables{"TZ=UTC", "LC_ALL=C", "PATH=/usr/bin:/bin"};
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> env;
  for (std::string& variable : variables) env.push_back(variable.data());
  env.push_back(nullptr);
  ::execve(program.c_str(), argv.data(), env.data());
  ::_exit(127);
}

inline Outcome wait_for(pid_t child, const std::filesystem::path& out_path) {
  int wait_status = 0;
  rusage usage{};
  ::wait4(child, &wait_status, 0, &usage);
  Outcome outcome;
  outcome.voluntary_switches = usage.ru_nvcsw;
  outcome.peak_kib = usage.ru_maxrss;
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  outcome.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  outcome.out = read_all(out_path);
  return outcome;
}

// Runs the program in `dir` with a clean environment and `input` as its
// standard input; `setup` runs in the child last of all.
inline Outcome run_program(const std::string& program, const std::filesystem::path& dir,
                           const std::vector<std::string>& arguments, const std::string& input = "",
                           const ChildSetup& setup = {}, const std::vector<std::string>& environment = {}) {
  TempDir io;
  const auto in_path = io.write_file("in", input);
  const auto out_path = io.path() / "out";
  const auto err_path = io.path() / "err";
  const pid_t child = ::fork();
  if (child == 0) {
    exec_child(program, dir, arguments, ::open(in_path.c_str(), O_RDONLY),
               ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
               ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), setup, environment);
  }
  Outcome outcome = wait_for(child, out_path);
  outcome.err = read_all(err_path);
  return outcome;
}

// Runs the program in `dir` until it asks whether to replace its report,
// does `at_prompt` then (between the walk and the pass), answers `answer`
// and collects the rest, as `run_program` does.
inline Outcome run_to_prompt(const std::string& program, const std::filesystem::path& dir,
                             const std::vector<std::string>& arguments,
                             const std::function<void()>& at_prompt, char answer = 'Y',
                             const ChildSetup& setup = {}, const std::vector<std::string>& environment = {}) {
  TempDir io;
  const auto out_path = io.path() / "out";
  int in[2];
  int err[2];
  if (::pipe(in) != 0 || ::pipe(err) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(in[1]);
    ::close(err[0]);
    exec_child(program, dir, arguments, in[0], ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
               err[1], setup, environment);
  }
  ::close(in[0]);
  ::close(err[1]);
  std::string shown;
  bool asked = false;
  char buffer[4096];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) {
    shown.append(buffer, static_cast<std::size_t>(n));
    if (!asked && shown.find("Overwrite (Y/N)") != std::string::npos) {
      asked = true;
      at_prompt();
      if (::write(in[1], &answer, 1) != 1) break;
    }
  }
  ::close(in[1]);
  ::close(err[0]);
  Outcome outcome = wait_for(child, out_path);
  outcome.err = shown;
  return outcome;
}

/// The program under test, run as `run_program` runs any program.
inline Outcome run_binary(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                          const std::string& input = "", const ChildSetup& setup = {},
                          const std::vector<std::string>& environment = {}) {
  return run_program(TALLEX_BINARY, dir, arguments, input, setup, environment);
}

/// The report that a run with `arguments` (which send it to standard
/// output, /OCON) writes with `threads` (TALLEX_THREADS=N), its time of day
/// masked: the one thing two runs may differ in. The run must succeed.
inline std::string report_with(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                               const char* threads) {
  const Outcome run = run_binary(dir, arguments, "", {}, {threads});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string text = run.out;
  const std::size_t at = text.find(" at ");
  if (at != std::string::npos) text.replace(at, 12, " at hh:mm:ss");
  return text;
}

/// The program under test, run as `run_to_prompt` runs any program.
inline Outcome run_binary_to_prompt(const std::filesystem::path& dir,
                                    const std::vector<std::string>& arguments,
                                    const std::function<void()>& at_prompt, const ChildSetup& setup = {},
                                    const std::vector<std::string>& environment = {}) {
  return run_to_prompt(TALLEX_BINARY, dir, arguments, at_prompt, 'Y', setup, environment);
}

}  // namespace tallex::testing
