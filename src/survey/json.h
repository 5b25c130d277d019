// The pieces of JSON text that a survey is written in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/wide_count.h"

namespace tallex {

/// `text`, valid UTF-8, as a JSON string in quotes: the quote, the
/// backslash and every control character escaped, all else as it stands.
void append_json_string(std::string& out, std::string_view text);

/// `"key":` and a name that must come back byte for byte: as a string when
/// it is valid UTF-8, else as `"key_base64":` and its bytes in base64.
void append_json_name(std::string& out, std::string_view key, std::string_view bytes);

/// `,"key":` and a whole number.
void append_json_number(std::string& out, std::string_view key, std::uint64_t value);

/// `,"key":` and a whole number of any size given as its decimal digits:
/// as a number when it fits in 64 bits, else as a string of the digits,
/// which readers that hold numbers as doubles cannot round.
void append_json_figure(std::string& out, std::string_view key, std::string_view digits);
void append_json_wide(std::string& out, std::string_view key, WideCount value);

/// The attribute words of the report (READ, HIDDEN, SYSTEM, ARCHIVE) that
/// `attributes` holds, as a JSON array.
void append_json_attributes(std::string& out, std::uint32_t attributes);

}  // namespace tallex
