// Any bytes as an earlier survey: the reader either refuses them with a
// line and a reason, or they are a survey that reads again record by
// record and compares, as text and as data, without a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/fake_platform.h"
#include "survey/change_lines.h"
#include "survey/change_records.h"
#include "survey/comparison.h"
#include "survey/survey_reader.h"

namespace {

class BytesFile final : public tallex::InputFile {
 public:
  explicit BytesFile(std::string_view bytes) : bytes_(bytes) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    // Small pieces, so that lines meet the ends of pieces anywhere.
    const std::size_t n = std::min({size, bytes_.size() - at_, std::size_t{61}});
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  bool rewind() override {
    at_ = 0;
    return true;
  }
  std::string failure() const override { return {}; }
  tallex::EntryId identity() const override { return {1, 1}; }
  std::uint64_t version() const override { return 1; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const bool as_data : {false, true}) {
    BytesFile file(bytes);
    tallex::SurveyReader reader(file);
    tallex::SurveyHeader header;
    try {
      header = reader.check();
    } catch (const tallex::SurveyError& error) {
      // The same bytes are refused the same way each time.
      if (error.what.empty() || as_data) __builtin_trap();
      return 0;
    }
    // A checked survey compares with a run that found its start directory
    // empty: everything below it is gone, and nothing may fail.
    tallex::StringSink out;
    tallex::ChangeLines lines(out, 80);
    tallex::ChangeRecords records(out);
    tallex::FakePlatform platform;
    tallex::DirList dirs(1);
    dirs[0].name = header.start_shown;
    try {
      tallex::EarlierStream earlier(reader, platform);
      tallex::Comparison comparison(earlier, as_data ? static_cast<tallex::ChangeOutput&>(records) : lines, 0,
                                    true);
      const std::vector<const tallex::FileEntry*> none;
      tallex::DirectoryScan scan;
      scan.files = &none;
      comparison.directory(dirs[0], dirs[0].name, scan);
      comparison.finish(dirs);
    } catch (const tallex::SurveyError&) {
      __builtin_trap();
    }
  }
  return 0;
}
