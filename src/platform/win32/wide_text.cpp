/*
 * Converts between UTF-16 and UTF-8 without ever failing, so that names survive the way there and
 * back even with unpaired surrogates. Going to UTF-8, pairs are joined into one code and put()
 * writes its bytes; going back, each sequence is checked in full before it is decoded.
 * unfinished_tail() lets text that arrives in pieces be cut between characters.
 */
#include "platform/win32/wide_text.h"

#include <cstdint>

namespace tallex {

namespace {

// Writes one code in one to four bytes, the lead byte telling the length and each further byte
// carrying six bits: 0x20AC becomes E2 82 AC. Surrogates are not refused, which append_utf8 relies
// on.
void put(std::uint32_t code, std::string& out) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool is_high(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length a sequence that starts with `lead` has, 0 for no lead.
std::size_t sequence_length(unsigned char lead) {
  // C0 and C1 could only start overlong forms, and F5 and above only codes past 0x10FFFF, so none
  // of them is a lead.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

void append_utf8(std::wstring_view wide, std::string& out) {
  out.reserve(out.size() + wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto unit = static_cast<std::uint32_t>(wide[i]);
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
    } else if (is_high(unit) && i + 1 < wide.size() && is_low(static_cast<std::uint32_t>(wide[i + 1]))) {
      const auto low = static_cast<std::uint32_t>(wide[++i]);
      // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
    } else {
      put(unit, out);  // an unpaired surrogate too, as its three bytes
    }
  }
}

std::string utf8_of(std::wstring_view wide) {
  std::string out;
  append_utf8(wide, out);
  return out;
}

void append_wide(std::string_view text, std::wstring& out) {
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    }
    const std::size_t length = sequence_length(lead);
    std::uint32_t code = 0;
    bool whole = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k)
      whole = is_continuation(static_cast<unsigned char>(text[i + k]));
    if (whole) {
      code = length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
      for (std::size_t k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
      // Overlong forms and codes past the last are no sequence.
      whole = (length != 3 || code >= 0x800) && (length != 4 || (code >= 0x10000 && code <= 0x10FFFF));
    }
    // Only one byte is given up, and reading resumes at the next, so good text after a broken
    // sequence is kept: E2 82 41 becomes U+FFFD, U+FFFD and "A".
    if (!whole) {
      out.push_back(static_cast<wchar_t>(0xFFFD));
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      out.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(code));  // a lone surrogate's bytes give it back
    }
    i += length;
  }
}

std::wstring wide_of(std::string_view text) {
  std::wstring out;
  append_wide(text, out);
  return out;
}

std::size_t unfinished_tail(std::string_view text) {
  // A lead byte among the last three whose sequence runs past the end.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if (is_continuation(byte)) continue;
    const std::size_t length = sequence_length(byte);
    // Text ending in E2 82 gives 2, as the lead asks for three bytes and two are there; after a
    // whole sequence or plain ASCII the answer is 0.
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace tallex
