// The credit block: six lines shown under the banner, in the report header
// and after the help texts.
#pragma once

#include "text/text_sink.h"

namespace tallex {

enum class CreditDetail {
  kNameOnly,  ///< the name line alone
  kWhole,     ///< all six lines
};

/// Writes the credit block, four blanks per `indent` level before each line.
void print_credit_block(TextSink& out, int indent, CreditDetail detail);

}  // namespace tallex
