// The credit block: six lines shown under the banner, in the report header
// and after the help texts.
#pragma once

#include <cstdint>

#include "text/text_sink.h"

namespace tallex {

/// Writes the credit block, four blanks per `indent` level before each
/// line: the name line alone when `detail` is 'N' or 'n', else all six
/// lines. `layout` is 'T' or 't', the one layout. Returns the lines written.
std::uint32_t print_credit_block(TextSink& out, char layout, int indent, char detail);

}  // namespace tallex
