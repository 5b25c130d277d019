/*
 * Takes the core count, held between 1 and 16, as the number of threads, unless an environment
 * setting that parses whole replaces it.
 */
#include "platform/thread_setting.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace tallex {

namespace {

constexpr long kMostThreads = 16;

}  // namespace

unsigned threads_wanted(long cores, std::string& problem) {
  auto threads = static_cast<unsigned>(std::clamp(cores, 1L, kMostThreads));
  if (const char* wanted = std::getenv("TALLEX_THREADS")) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(wanted, &end, 10);
    // strtoul itself accepts leading blanks and a sign, so the first character must be a digit:
    // "+8" and " 8" are refused.
    if (end != wanted && *end == '\0' && errno == 0 && *wanted >= '0' && *wanted <= '9' && value >= 1 &&
        value <= 256) {
      threads = static_cast<unsigned>(value);
    } else {
      problem = std::string("TALLEX_THREADS must be a whole number from 1 to 256, not \"") + wanted + "\"";
    }
  }
  return threads;
}

}  // namespace tallex
