#include "survey/earlier_stream.h"

namespace tallex {

EarlierStream::EarlierStream(SurveyReader& reader, Platform& platform)
    : reader_(reader), platform_(platform) {
  if (reader_.next() != SurveyReader::Record::kHeader) throw SurveyError{reader_.line(), "no header"};
  // The first batch is read while the run starts.
  filling_ = platform_.start_background([this] { fill(*next_); });
}

EarlierStream::~EarlierStream() {
  // The batch being filled is this stream's: the work ends before it goes,
  // whatever the order of the members.
  if (!filling_) return;
  reader_.cancel();
  filling_.reset();
}

void EarlierStream::fill(Batch& batch) {
  batch.used = 0;
  batch.last = false;
  // Each batch is read from the file as it was checked, or the run ends.
  const auto check_unchanged = [this] {
    if (!reader_.unchanged()) throw SurveyError{0, "it was changed after it was checked"};
  };
  for (;;) {
    const SurveyReader::Record record = reader_.next();
    if (record == SurveyReader::Record::kSummary || record == SurveyReader::Record::kEnd) {
      batch.last = true;
      check_unchanged();
      return;
    }
    if (record != SurveyReader::Record::kDirectory)
      throw SurveyError{reader_.line(), "a record out of its place"};
    if (batch.used == batch.directories.size()) batch.directories.emplace_back();
    EarlierDirectory& entry = batch.directories[batch.used++];
    entry.directory = reader_.directory();
    const std::uint64_t count = entry.directory.files;
    // Room for the files as they come, never for what the record says:
    // the reader refuses a count that its files do not bear out.
    std::size_t held = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (reader_.next() != SurveyReader::Record::kFile)
        throw SurveyError{reader_.line(), "a directory holds fewer files than it says"};
      // Assigned, not made: the batch's strings keep their room.
      if (held == entry.files.size()) entry.files.emplace_back();
      entry.files[held++] = reader_.file();
    }
    entry.files.resize(held);
    // A batch is a segment of the reader's, whose lines are known by then
    // to be those that were checked: nothing else is compared.
    if (reader_.at_segment_end()) {
      check_unchanged();
      return;
    }
  }
}

void EarlierStream::take_next() {
  filling_->finish();
  filling_.reset();
  std::swap(current_, next_);
  index_ = 0;
  if (!current_->last) filling_ = platform_.start_background([this] { fill(*next_); });
}

const EarlierDirectory* EarlierStream::current() {
  if (!started_) {
    started_ = true;
    take_next();
  }
  while (index_ == current_->used) {
    if (current_->last) return nullptr;
    take_next();
  }
  return &current_->directories[index_];
}

void EarlierStream::advance() {
  if (current() != nullptr) ++index_;
}

}  // namespace tallex
