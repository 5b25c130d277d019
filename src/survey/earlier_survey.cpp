/*
 * Opens an earlier survey and takes one reader through it twice: first a check of all its records
 * in the background, then a stream of the same records for the comparison. The calls go
 * begin_check(), finish_check(), stream(), because both readings move the same reader. What the
 * check finds wrong comes as a SurveyError and leaves as a FatalError that names the survey.
 */
#include "survey/earlier_survey.h"

#include "core/fatal.h"
#include "survey/comparison.h"
#include "text/columns.h"
#include "text/format.h"

namespace tallex {

EarlierSurvey::EarlierSurvey(Platform& platform, std::string name)
    : platform_(platform), name_(std::move(name)) {
  file_ = platform_.open_input(name_);
  if (!file_) {
    throw FatalError(format("\nCannot read the earlier survey %s: %s\n\a", printable(name_).c_str(),
                            platform_.last_error().c_str()));
  }
  reader_ = std::make_unique<SurveyReader>(*file_);
}

EarlierSurvey::~EarlierSurvey() {
  // Both read through the reader: they end before it does, whatever the
  // order of the members.
  reader_->cancel();
  stream_.reset();
  checking_.reset();
}

void EarlierSurvey::begin_check(const SurveyHeader& now) {
  try {
    // Kept as a copy, since the second reading parses the header into the reader's own again.
    header_ = reader_->read_header();
  } catch (const SurveyError& error) {
    refuse(error);
  }
  if (const std::string difference = difference_between(header_, now); !difference.empty()) {
    throw FatalError(
        format("\nCannot compare with %s: %s\n\a", printable(name_).c_str(), printable(difference).c_str()));
  }
  // The rest is read while the tree is walked.
  checking_ = platform_.start_background([this] { reader_->check(); });
}

void EarlierSurvey::finish_check() {
  try {
    // An error thrown in the background check surfaces here, on the caller's thread.
    checking_->finish();
  } catch (const SurveyError& error) {
    refuse(error);
  }
}

EarlierStream& EarlierSurvey::stream() {
  // The stream's constructor reads the header at once, so the check must already have rewound the
  // reader.
  if (!stream_) stream_ = std::make_unique<EarlierStream>(*reader_, platform_);
  return *stream_;
}

void EarlierSurvey::refuse(const SurveyError& error) const {
  const std::string shown = printable(name_);
  // Lines count from 1; 0 marks a failure of the whole file, such as a failed read.
  if (error.line == 0)
    throw FatalError(
        format("\nCannot compare with %s: %s\n\a", shown.c_str(), printable(error.what).c_str()));
  throw FatalError(format("\nCannot compare with %s, line %llu: %s\n\a", shown.c_str(),
                          static_cast<unsigned long long>(error.line), printable(error.what).c_str()));
}

}  // namespace tallex
