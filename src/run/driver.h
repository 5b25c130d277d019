// One run of TALLEX, from the banner to the exit status.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tallex {

/// Runs the program on `platform` with the command-line `arguments` (the
/// program's own name left out) and returns the exit status: 0 after a
/// complete run or a declined overwrite, 1 after any error or help text.
/// Whatever happens, the drive and directories current at start are
/// current again when it returns.
int run_tallex(Platform& platform, std::vector<std::string> arguments);

}  // namespace tallex
