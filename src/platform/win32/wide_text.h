// Names between the system's UTF-16 and the program's UTF-8. A name on
// Windows may hold a surrogate with no partner, which no UTF-8 can say; it
// is written as the three bytes its code would take (as WTF-8 does), which
// the report shows as a name that is not valid text and a survey keeps
// byte for byte (as base64), and which turn back into the same unit here.
#pragma once

#include <string>
#include <string_view>

namespace tallex {

/// `wide` as UTF-8, an unpaired surrogate as its three bytes, into `out`.
void append_utf8(std::wstring_view wide, std::string& out);
std::string utf8_of(std::wstring_view wide);

/// `text` as UTF-16, appended to `out`: the three bytes of a surrogate
/// come back as that unit; a byte of no sequence becomes U+FFFD.
void append_wide(std::string_view text, std::wstring& out);
std::wstring wide_of(std::string_view text);

/// How many bytes at the end of `text` begin a sequence that is not yet
/// whole: the rest of it may come with the next piece of console output.
std::size_t unfinished_tail(std::string_view text);

}  // namespace tallex
