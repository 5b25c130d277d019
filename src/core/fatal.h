// How any layer ends the run on an error.
#pragma once

#include <stdexcept>
#include <string>

namespace tallex {

/// Thrown where the run cannot go on: the driver writes `console_text` on
/// the console and ends the run with status 1 (the Bad End line goes into
/// an open report). The help pages end the run the same way.
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& console_text) : std::runtime_error(console_text) {}
  std::string console_text() const { return what(); }
};

}  // namespace tallex
