// Any pattern against any name, and any text as a path and as a name on
// the console: no crash, no hang, and the printable text keeps its width.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/pattern.h"
#include "text/columns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view name =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const bool matched = tallex::match_pattern(pattern, name);
  if (pattern == "*" && !matched) __builtin_trap();

  if (const auto path = tallex::parse_dos_path(input)) {
    for (const std::string_view component : path->components) {
      if (component.empty() || component.find('\\') != std::string::npos) __builtin_trap();
    }
    std::vector<std::string> names;
    tallex::apply_components(names, path->components);
  }
  (void)tallex::device_of(input);

  const std::string shown = tallex::printable(input);
  if (tallex::char_count(shown) != tallex::char_count(input)) __builtin_trap();
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) __builtin_trap();
  }
  const std::string cut = tallex::fit(input, 20);
  if (tallex::column_count(cut) != 20) __builtin_trap();
  return 0;
}
