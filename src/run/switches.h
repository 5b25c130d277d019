// The command line: a drive argument, or a row of switches.
#pragma once

#include <string_view>

#include "core/run_state.h"
#include "files/file_spec.h"
#include "platform/platform.h"

namespace tallex {

class SwitchParser {
 public:
  SwitchParser(Platform& platform, RunSettings& settings, FileSpecList& specs)
      : platform_(platform), settings_(settings), specs_(specs) {}

  /// Takes one upper-cased argument into the settings; `typed` is the same
  /// argument as the user typed it, whose case the report name and a
  /// directory keep. An argument that names an existing directory by its
  /// Linux path is the directory to survey; one letter, with or without its
  /// colon, is a drive, made current at once; else it holds switches.
  /// Throws FatalError with the message, or with the help page asked for.
  void parse_argument(std::string_view argument, std::string_view typed);

 private:
  void parse_drive(std::string_view argument);
  /// Handles the switch whose "/" is at `slash`; returns where it ends.
  std::size_t parse_switch(std::string_view argument, std::string_view typed, std::size_t slash);

  Platform& platform_;
  RunSettings& settings_;
  FileSpecList& specs_;
};

}  // namespace tallex
