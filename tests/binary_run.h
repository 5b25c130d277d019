// Runs the real binary in a child, with a clean environment, and collects
// what it wrote and how it ended.
#pragma once

#include <fcntl.h>
#include <grp.h>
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
};

/// The child's own part before the program starts; false skips the test.
using ChildSetup = std::function<bool()>;
constexpr int kSkipped = 77;

// Drops to an ordinary user when run as root, so that permissions bite.
inline bool as_ordinary_user() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program in `dir` with a clean environment (UTC, no locale) and
// `input` as its standard input; `setup` runs in the child last of all.
inline Outcome run_program(const std::string& program, const std::filesystem::path& dir,
                           const std::vector<std::string>& arguments, const std::string& input = "",
                           const ChildSetup& setup = {}, const std::vector<std::string>& environment = {}) {
  TempDir io;
  const auto in_path = io.write_file("in", input);
  const auto out_path = io.path() / "out";
  const auto err_path = io.path() / "err";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(::open(in_path.c_str(), O_RDONLY), 0);
    ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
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
  int wait_status = 0;
  rusage usage{};
  ::wait4(child, &wait_status, 0, &usage);
  Outcome outcome;
  outcome.voluntary_switches = usage.ru_nvcsw;
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  outcome.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  outcome.out = read_all(out_path);
  outcome.err = read_all(err_path);
  return outcome;
}

/// The program under test, run as `run_program` runs any program.
inline Outcome run_binary(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                          const std::string& input = "", const ChildSetup& setup = {},
                          const std::vector<std::string>& environment = {}) {
  return run_program(TALLEX_BINARY, dir, arguments, input, setup, environment);
}

}  // namespace tallex::testing
