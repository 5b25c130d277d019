// The earlier survey of a comparison (/C): its file, its reader, its
// header, the check of the whole beside the walk, and its second reading
// beside the pass. Whatever runs beside the run ends with it.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "survey/earlier_stream.h"
#include "survey/survey_format.h"
#include "survey/survey_reader.h"

namespace tallex {

class EarlierSurvey {
 public:
  /// Opens the survey `name`, typed as a report name is. Throws FatalError
  /// when it cannot be read.
  EarlierSurvey(Platform& platform, std::string name);
  /// The check and the second reading, should they still go on, are
  /// stopped and waited for before the reader and the file go.
  ~EarlierSurvey();
  EarlierSurvey(const EarlierSurvey&) = delete;
  EarlierSurvey& operator=(const EarlierSurvey&) = delete;

  /// Reads the header and refuses a survey that a run whose own survey's
  /// header is `now` cannot be compared with; then checks the rest beside
  /// the caller. Throws FatalError with the reason.
  void begin_check(const SurveyHeader& now);
  /// Waits for the check; throws FatalError when the survey is not one.
  void finish_check();

  /// As typed.
  const std::string& name() const { return name_; }
  /// Its header, once read.
  const SurveyHeader& header() const { return header_; }
  /// Which file it is.
  EntryId identity() const { return file_->identity(); }
  /// Whether it holds what the check read, as far as size and times tell.
  bool unchanged() const { return reader_->unchanged(); }
  /// The second reading, directory by directory, once checked; made at
  /// the first call.
  EarlierStream& stream();

 private:
  [[noreturn]] void refuse(const SurveyError& error) const;

  Platform& platform_;
  std::string name_;
  std::unique_ptr<InputFile> file_;
  std::unique_ptr<SurveyReader> reader_;
  SurveyHeader header_;
  std::unique_ptr<Background> checking_;
  std::unique_ptr<EarlierStream> stream_;
};

}  // namespace tallex
