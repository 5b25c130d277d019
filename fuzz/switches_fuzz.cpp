// Any command line through the switch parser, the date and time values
// included: it may refuse, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/run_state.h"
#include "files/file_spec.h"
#include "platform/fake_platform.h"
#include "run/switches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Arguments are separated by NUL bytes, as the kernel hands them over.
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    arguments.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  tallex::FakePlatform platform;
  tallex::RunSettings settings;
  tallex::FileSpecList specs;
  settings.drive = platform.current_drive();
  tallex::SwitchParser parser(platform, settings, specs);
  try {
    parser.parse_arguments(arguments);
  } catch (const tallex::FatalError&) {
    return 0;
  }
  // What the parser accepted holds together.
  if (settings.page_width < 80 || settings.page_width > 2048) __builtin_trap();
  if (settings.date_to != 0 && settings.date_to < settings.date_from) __builtin_trap();
  if (settings.time_to != -1 && settings.time_to < settings.time_from) __builtin_trap();
  return 0;
}
