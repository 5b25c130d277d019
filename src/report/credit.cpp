#include "report/credit.h"

#include <string>

namespace tallex {

namespace {

// The texts of the credit block, kept here alone. Line 5 stays empty.
constexpr const char* kCreditLines[6] = {
    "TALLEX project team",
    "Directory tree survey and report",
    "Made for Linux and Windows in C++20",
    "Free to use, copy and change",
    "",
    "Questions and reports: see README.md",
};

}  // namespace

void print_credit_block(TextSink& out, int indent, CreditDetail detail) {
  const std::string prefix(static_cast<std::size_t>(indent) * 4, ' ');
  const std::size_t count = detail == CreditDetail::kNameOnly ? 1 : 6;
  for (std::size_t line = 0; line < count; ++line) {
    out.write(prefix + kCreditLines[line] + '\n');
  }
}

}  // namespace tallex
