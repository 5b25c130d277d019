/*
 * Turns bytes into padded base64 text and back, with one digit string serving both directions. The
 * encoder appends to whatever its output already holds, while the decoder clears its output first.
 * The decoder accepts only the spelling the encoder produces, so no two accepted texts give the
 * same bytes.
 */
#include "text/base64.h"

#include <array>
#include <cstdint>

namespace tallex {

namespace {

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Derived from kDigits at compile time, so the two cannot disagree. The padding sign also stays at
// -1, which refuses it anywhere but at the end.
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kDigits[i])] = static_cast<std::int8_t>(i);
  return values;
}();

}  // namespace

void append_base64(std::string& out, std::string_view bytes) {
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    // The step through unsigned char matters: where char is signed, a byte from 0x80 up would fill
    // the upper bits of the group with ones.
    const auto byte = [&bytes](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
    };
    const std::uint32_t group = (byte(at) << 16) | (byte(at + 1) << 8) | byte(at + 2);
    out.push_back(kDigits[group >> 18]);
    out.push_back(kDigits[(group >> 12) & 63]);
    out.push_back(kDigits[(group >> 6) & 63]);
    out.push_back(kDigits[group & 63]);
  }
  const std::size_t left = bytes.size() - at;
  if (left == 0) return;
  // The missing bytes count as zero bits. The single byte 0x4D gives the group 0x4D0000, whose
  // first two digits are 19 and 16: "TQ==".
  std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 16;
  if (left == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  out.push_back(kDigits[group >> 18]);
  out.push_back(kDigits[(group >> 12) & 63]);
  out.push_back(left == 2 ? kDigits[(group >> 6) & 63] : '=');
  out.push_back('=');
}

bool decode_base64(std::string_view text, std::string& bytes) {
  bytes.clear();
  // Empty text passes and gives no bytes. After a false return, `bytes` may still hold what was
  // decoded before the failure.
  if (text.size() % 4 != 0) return false;
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    const int pad = last ? (text[at + 3] == '=' ? (text[at + 2] == '=' ? 2 : 1) : 0) : 0;
    std::uint32_t group = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text[at + static_cast<std::size_t>(i)];
      std::int8_t value = 0;
      if (i >= 4 - pad) {
        if (c != '=') return false;
      } else {
        value = kValues[static_cast<unsigned char>(c)];
        if (value < 0) return false;
      }
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    bytes.push_back(static_cast<char>(group >> 16));
    if (pad < 2) bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (pad < 1) bytes.push_back(static_cast<char>(group & 0xFF));
    // The bits that padding drops must be zero, as they are when written.
    if ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0)) return false;
  }
  return true;
}

}  // namespace tallex
