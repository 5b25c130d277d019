// The command line: a drive argument, or a row of switches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/run_state.h"
#include "files/file_spec.h"
#include "platform/platform.h"

namespace tallex {

class SwitchParser {
 public:
  SwitchParser(Platform& platform, RunSettings& settings, FileSpecList& specs)
      : platform_(platform), settings_(settings), specs_(specs) {}

  /// Takes the arguments, as typed, into the settings, one by one.
  void parse_arguments(const std::vector<std::string>& typed);

  /// Takes one upper-cased argument into the settings; `typed` is the same
  /// argument as the user typed it, whose case the report name and a
  /// directory keep. An argument that names an existing directory by its
  /// Linux path, or by its `C:\...` path, is the directory to survey; one
  /// letter, with or without its colon, is a drive, made current at once;
  /// else it holds switches. `next_typed`, the argument after it, lets a
  /// switch whose value came after a space say so.
  /// Throws FatalError with the message, or with the help page asked for.
  void parse_argument(std::string_view argument, std::string_view typed, std::string_view next_typed = {});

 private:
  /// Takes a directory that a path named; false when it named none.
  bool take_directory(const NativePath& native, std::string_view typed);
  void parse_drive(std::string_view argument, std::string_view typed);
  /// Adds a /X pattern, once; `where` names a file's line in the message
  /// that refuses it.
  void add_exclusion(std::string_view pattern, const std::string& where);
  /// Adds the /X patterns of the file `name`, one a line.
  void read_exclusions(std::string_view name);
  /// Handles the switch whose "/" is at `slash`; returns where it ends.
  std::size_t parse_switch(std::string_view argument, std::string_view typed, std::size_t slash,
                           std::string_view next_typed);

  Platform& platform_;
  RunSettings& settings_;
  FileSpecList& specs_;
};

}  // namespace tallex
