// An earlier survey, checked, read again directory by directory: a worker
// reads the next batch of directories while the run compares the last.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "survey/survey_format.h"
#include "survey/survey_reader.h"

namespace tallex {

/// A directory of the earlier survey, with the files it lists.
struct EarlierDirectory {
  SurveyDirectory directory;
  std::vector<SurveyFile> files;
};

class EarlierStream {
 public:
  /// Reads `reader`, checked and back at its start, past its header.
  EarlierStream(SurveyReader& reader, Platform& platform);
  ~EarlierStream();
  EarlierStream(const EarlierStream&) = delete;
  EarlierStream& operator=(const EarlierStream&) = delete;

  /// The directory to meet next, valid until advance(); nothing after
  /// the last. Throws SurveyError when the survey changed since it was
  /// checked.
  const EarlierDirectory* current();
  void advance();

 private:
  struct Batch {
    std::vector<EarlierDirectory> directories;  // the first `used` hold this batch
    std::size_t used = 0;
    bool last = false;  // the survey ends after it
  };
  /// Reads the next directories into `batch`.
  void fill(Batch& batch);
  /// Makes the batch being filled the current one, and starts on the next.
  void take_next();

  SurveyReader& reader_;
  Platform& platform_;
  Batch batches_[2];
  Batch* current_ = &batches_[0];
  Batch* next_ = &batches_[1];
  std::size_t index_ = 0;
  bool started_ = false;
  std::unique_ptr<Background> filling_;
};

}  // namespace tallex
