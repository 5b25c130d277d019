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
  explicit FatalError(std::string console_text)
      : std::runtime_error(console_text), console_text_(std::move(console_text)) {}
  const std::string& console_text() const { return console_text_; }

 private:
  std::string console_text_;
};

}  // namespace tallex
