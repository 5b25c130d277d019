// The change report (/C /J) as JSON Lines: a record per changed directory,
// one per file that changed, the sub-totals with /TS, and the summary.
#pragma once

#include <cstdint>
#include <string>

#include "survey/comparison.h"
#include "text/text_sink.h"

namespace tallex {

class ChangeRecords final : public ChangeOutput {
 public:
  explicit ChangeRecords(TextSink& out) : out_(out) {}

  void directory(const DirectoryChange& change) override;
  void subtotal(const SubtreeChange& change) override;
  void summary(const ChangeSummary& summary) override;

 private:
  TextSink& out_;
  std::string line_;               // reused for every record
  std::uint64_t directories_ = 0;  // directory records written so far
};

}  // namespace tallex
