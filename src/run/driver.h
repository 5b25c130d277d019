// One run of TALLEX, from the banner to the exit status.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tallex {

/// A status of `kEndBySignal + n` asks the program to end by signal n.
inline constexpr int kEndBySignal = 128;

/// Runs the program on `platform` with the command-line `arguments` (the
/// program's own name left out) and returns the exit status: 0 after a
/// complete run or a declined overwrite, 1 after any error, a directory
/// left out, or a help text; `kEndBySignal` plus the signal after an
/// interrupt or a closed pipe. Whatever happens, the drive and
/// directories current at start are current again when it returns.
int run_tallex(Platform& platform, const std::vector<std::string>& arguments);

}  // namespace tallex
