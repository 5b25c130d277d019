/*
 * Appends pieces of JSON text straight to the caller's string, with no tree built in between. The
 * numeric fields bring their own leading comma, so they must follow another field; strings, names
 * and the attribute array bring none, and the caller places it. Keys are copied unescaped, so they
 * must hold nothing that needs an escape.
 */
#include "survey/json.h"

#include "core/entry.h"
#include "text/base64.h"
#include "text/utf8.h"

namespace tallex {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes that need no escape
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // Plain bytes are only passed over here and copied in one go at the next escape or at the end.
    // For a"b the quote at 1 copies a, run becomes 2, and b follows after the loop. Bytes of 0x80
    // and up pass, being compared unsigned.
    if (byte >= 0x20 && byte != '"' && byte != '\\' && byte != 0x7F) continue;
    out.append(text.substr(run, at - run));
    run = at + 1;
    switch (byte) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\r':
        out.append("\\r");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

void append_json_name(std::string& out, std::string_view key, std::string_view bytes) {
  out.push_back('"');
  out.append(key);
  if (is_valid_utf8(bytes)) {
    out.append("\":");
    append_json_string(out, bytes);
  } else {
    // Continues the key whose quote is already open: path becomes path_base64.
    out.append("_base64\":\"");
    append_base64(out, bytes);
    out.push_back('"');
  }
}

void append_json_number(std::string& out, std::string_view key, std::uint64_t value) {
  out.append(",\"");
  out.append(key);
  out.append("\":");
  // The largest 64-bit value has 20 digits. They are filled in from the end, and the do-while
  // still writes one digit for 0.
  char digits[24];
  char* const end = digits + sizeof digits;
  char* at = end;
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out.append(at, static_cast<std::size_t>(end - at));
}

void append_json_figure(std::string& out, std::string_view key, std::string_view digits) {
  if (digits.empty()) digits = "0";
  constexpr std::string_view kMost = "18446744073709551615";
  // At equal length, text order is numeric order, provided there are no leading zeros:
  // 18446744073709551616 differs in its last digit, is greater, and goes in quotes.
  const bool fits = digits.size() < kMost.size() || (digits.size() == kMost.size() && digits <= kMost);
  out.append(",\"");
  out.append(key);
  out.append(fits ? "\":" : "\":\"");
  out.append(digits);
  if (!fits) out.push_back('"');
}

void append_json_wide(std::string& out, std::string_view key, WideCount value) {
  if (value <= UINT64_MAX) {
    append_json_number(out, key, static_cast<std::uint64_t>(value));
  } else {
    append_json_figure(out, key, wide_digits(value));
  }
}

void append_json_attributes(std::string& out, std::uint32_t attributes) {
  out.push_back('[');
  bool first = true;
  for (const AttributeWord& word : kAttributeWords) {
    // Bits that have no word in the table are dropped.
    if ((attributes & word.bit) == 0) continue;
    if (!first) out.push_back(',');
    first = false;
    out.push_back('"');
    out.append(word.word);
    out.push_back('"');
  }
  out.push_back(']');
}

}  // namespace tallex
