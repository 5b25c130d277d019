// Bytes as base64 text (RFC 4648, with padding), and back.
#pragma once

#include <string>
#include <string_view>

namespace tallex {

void append_base64(std::string& out, std::string_view bytes);

/// The bytes that `text` stands for; false when it is not base64 as
/// append_base64 writes it.
bool decode_base64(std::string_view text, std::string& bytes);

}  // namespace tallex
