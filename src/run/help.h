// The usage text and the extended help pages.
#pragma once

#include <string>
#include <string_view>

namespace tallex {

/// The usage text with the credit block's name line. A non-empty
/// `unknown` switch is named first, after a bell line.
std::string usage_text(std::string_view unknown);

/// The page that the character after "/?" asks for ('\0' when none): a
/// switch's extended help, the written-by page for '?', else the usage.
std::string switch_help_text(char letter);

/// The short usage text for `--help`, in the words of a Linux tool.
std::string gnu_help_text();

/// The text for `--version`: the version and the licence line.
std::string version_text();

/// "1.84": the program's version, set once in the build.
const char* program_version();

}  // namespace tallex
