// The page (/H): the escaping of names, the page's numbers, and whole runs
// on the fake platform. The page's script is tested in a browser
// (tests/browser/) and its layout under node (tests/view/).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_support.h"
#include "view/page_data.h"

namespace tallex {
namespace {

using testing::fdate;
using testing::ftime;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::run;
using ::testing::StartsWith;

// Every name is data: inside the page's JSON no name can end the script
// element, open markup or a comment, nor steer anything with a control.
TEST(PageText, NamesAreShownByTheReportsRuleAndCannotEndTheScript) {
  const struct {
    std::string name;
    std::string page;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"</script><script>alert(1)</script>",
       "\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e"},
      {"<!--x-->", "\\u003c!--x--\\u003e"},
      {"a&amp;b", "a\\u0026amp;b"},
      {"say \"hi\" 'there'", "say \\u0022hi\\u0022 \\u0027there\\u0027"},
      {"back\\slash", "back\\u005cslash"},
      // Controls as the report shows them: one '?' each.
      {std::string("nul\0tab\tesc\x1b[31m\x7f", 17), "nul?tab?esc?[31m?"},
      {"c1 \xc2\x85 and \x85", "c1 ? and ?"},
      // Bytes outside valid UTF-8: U+FFFD, one for each.
      {"bad\xff\xfe.txt", "bad\xef\xbf\xbd\xef\xbf\xbd.txt"},
      // A lone 0x80 to 0x9F is a control, as in the report.
      {"cut \xe2\x82", "cut \xef\xbf\xbd?"},
      {"over \xc0\xaf", "over \xef\xbf\xbd\xef\xbf\xbd"},
      {"line\xe2\x80\xa8sep\xe2\x80\xa9", "line\\u2028sep\\u2029"},
      {"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_page_text(out, c.name);
    EXPECT_EQ(out, c.page) << c.name;
  }
}

TEST(PageText, MarkupTextIsEscaped) {
  const struct {
    std::string text;
    std::string html;
  } cases[] = {
      {"C:\\tmp\\<b>&\"'", "C:\\tmp\\&lt;b&gt;&amp;&quot;&#39;"},
      {"C:\\x\x01\xff", "C:\\x?\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_html_text(out, c.text);
    EXPECT_EQ(out, c.html) << c.text;
  }
}

TEST(PageNumbers, DigitsDelimitThemselves) {
  const struct {
    std::uint64_t value;
    std::string digits;
  } cases[] = {
      {0, "W"},     {31, "_"},     {32, "1W"},
      {1023, "V_"}, {1024, "10W"}, {UINT64_MAX, "F" + std::string(11, 'V') + "_"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_page_number(out, c.value);
    EXPECT_EQ(out, c.digits) << c.value;
  }
}

TEST(PageNumbers, StampsCountTwoSecondStepsSince1980) {
  EXPECT_EQ(page_stamp(0, 0), 0u);
  EXPECT_EQ(page_stamp(fdate(1980, 1, 1), 0), 1u);
  EXPECT_EQ(page_stamp(fdate(1980, 1, 1), ftime(0, 0, 2)), 2u);
  EXPECT_EQ(page_stamp(fdate(1980, 1, 2), ftime(23, 59, 58)), 43200u + 43199u + 1u);
  // 1980 and 2000 are leap years: 366 + 365 * 3 + ... days to 2026-12-20.
  EXPECT_EQ(page_stamp(fdate(2026, 12, 20), ftime(9, 15, 30)),
            17155u * 43200u + 9u * 1800u + 15u * 30u + 15u + 1u);
  EXPECT_EQ(page_attributes(0x21), 9u);
  EXPECT_EQ(page_attributes(0x07), 7u);
}

class PageRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.add_dir("C:\\WORK");
    fake.add_dir("C:\\DATA", fdate(2026, 1, 2), ftime(3, 4, 6));
    fake.add_file("C:\\DATA\\NOTES.TXT", 1200, fdate(2026, 3, 4), ftime(10, 20, 30));
    fake.add_file("C:\\DATA\\<B>.TXT", 34, fdate(2026, 5, 6), ftime(7, 8, 10), kAttrArchive | kAttrReadOnly);
    fake.add_dir("C:\\DATA\\SUB");
    fake.add_file("C:\\DATA\\SUB\\B", 70, fdate(2026, 7, 8), ftime(9, 10, 12));
    fake.set_current("C:\\WORK");
    fake.clock = 1'797'849'000;  // 2026-12-21T10:30:00Z
  }

  // The record of a file as the page holds it.
  static std::string record(const std::string& name, std::uint64_t extension, std::uint32_t attributes,
                            std::uint64_t size, std::uint16_t date, std::uint16_t time) {
    std::string out = name + "/";
    append_page_number(out, extension);
    append_page_number(out, attributes);
    append_page_number(out, size);
    append_page_number(out, page_stamp(date, time));
    return out;
  }

  FakePlatform fake;
};

TEST_F(PageRun, WritesThePageWhereAReportGoes) {
  ASSERT_EQ(run(fake, {"/DATA", "/H"}), 0) << fake.console;
  const std::string page = fake.file_content("C:\\WORK\\TALLEX-C.html");
  EXPECT_THAT(page, StartsWith("<!DOCTYPE html>\n"));
  EXPECT_THAT(page, HasSubstr("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                              "script-src 'sha256-"));
  EXPECT_THAT(page, HasSubstr("<title>C:\\DATA - TALLEX</title>"));
  // The directories in the walk's order, each with its files; the name
  // that looks like markup is data.
  const std::size_t root = page.find("[\"C:\\u005cDATA\",\"");
  const std::size_t sub = page.find("[\"SUB\",\"");
  ASSERT_NE(root, std::string::npos);
  ASSERT_NE(sub, std::string::npos);
  EXPECT_LT(root, sub);
  EXPECT_THAT(page, HasSubstr(record("\\u003cB\\u003e", 1, 9, 34, fdate(2026, 5, 6), ftime(7, 8, 10)) +
                              record("NOTES", 1, 8, 1200, fdate(2026, 3, 4), ftime(10, 20, 30))));
  EXPECT_THAT(page, HasSubstr(record("B", 0, 8, 70, fdate(2026, 7, 8), ftime(9, 10, 12))));
  EXPECT_THAT(page, HasSubstr("\"extensions\":[\".TXT\"]"));
  EXPECT_THAT(page, HasSubstr("\"3 Files in 2 Directories using 1,304 bytes\""));
  EXPECT_THAT(page, Not(HasSubstr("<B>")));
  EXPECT_THAT(page, HasSubstr("</script>\n</body>\n</html>\n"));
  EXPECT_THAT(fake.console, HasSubstr("lines printed to TALLEX-C.html\n"));

  // Asked before it is replaced, as a report is.
  fake.console.clear();
  fake.keys = {'n'};
  EXPECT_EQ(run(fake, {"/DATA", "/H"}), 0);
  EXPECT_THAT(fake.console, HasSubstr("File \"TALLEX-C.html\" exists - Overwrite (Y/N) "));
}

TEST_F(PageRun, BlocksAreTheAreasWithB) {
  ASSERT_EQ(run(fake, {"/DATA", "/H", "/B", "/V", "/F*.TXT"}), 0) << fake.console;
  const std::string page = fake.file_content("C:\\WORK\\TALLEX-C.html");
  EXPECT_THAT(page, HasSubstr("\"patterns\":[\"*.TXT\"]"));
  EXPECT_THAT(page, HasSubstr("\"showEmpty\":true"));
  EXPECT_THAT(page, Not(HasSubstr("\"blockSize\":0")));
  EXPECT_THAT(page, HasSubstr("\"Bytes per block: "));
  // The file of SUB matches no pattern, and SUB holds its place, empty.
  EXPECT_THAT(page, Not(HasSubstr(record("B", 0, 8, 70, fdate(2026, 7, 8), ftime(9, 10, 12)))));
  EXPECT_THAT(page, HasSubstr("[\"SUB\",\""));
}

TEST_F(PageRun, TheChangesComeWithTheTree) {
  ASSERT_EQ(run(fake, {"/DATA", "/J", "/OOLD.JSONL", "/Y"}), 0) << fake.console;
  fake.remove("C:\\DATA\\SUB\\B");
  fake.remove("C:\\DATA\\SUB");
  fake.add_file("C:\\DATA\\NEW.TXT", 500, fdate(2026, 12, 1), ftime(1, 2, 4));
  ASSERT_EQ(run(fake, {"/DATA", "/COLD.JSONL", "/H", "/OCHANGES.HTML", "/Y"}), 0) << fake.console;
  const std::string page = fake.file_content("C:\\WORK\\CHANGES.HTML");
  // The added file codes 1; the gone directory stands in its place,
  // removed (2), with its file as it was.
  std::string added = record("NEW", 1, 8, 500, fdate(2026, 12, 1), ftime(1, 2, 4));
  append_page_number(added, 1);
  EXPECT_THAT(page, HasSubstr(added));
  std::string gone = "[\"SUB\",\"";
  append_page_number(gone, 1);
  EXPECT_THAT(page, HasSubstr(gone));
  std::string was = record("B", 0, 8, 70, fdate(2026, 7, 8), ftime(9, 10, 12));
  append_page_number(was, 0);
  EXPECT_THAT(page, HasSubstr("\",\"\",\"" + was + "\"]"));
  EXPECT_THAT(page, HasSubstr("\"changes\":{\"filesAdded\":1,\"filesRemoved\":1"));
  EXPECT_THAT(page, HasSubstr("\"Subtrees that shrank most:\""));
  EXPECT_THAT(fake.console, HasSubstr("Files added:"));
}

// A run that ends early leaves a page that says it is not whole: its
// script, which takes the notice away, never came.
TEST_F(PageRun, AnInterruptedPageSaysItIsNotWhole) {
  fake.on_open_report = [this] {
    fake.on_search = [this] {
      if (fake.current_dir() == "C:\\DATA\\SUB") throw Interrupted{2};
    };
  };
  EXPECT_EQ(run(fake, {"/DATA", "/H"}), kEndBySignal + 2);
  const std::string page = fake.file_content("C:\\WORK\\TALLEX-C.html");
  EXPECT_THAT(page, HasSubstr("<p id=\"incomplete\" role=\"alert\">This page is not whole"));
  EXPECT_THAT(page, Not(HasSubstr("<script>")));
  EXPECT_THAT(page, ::testing::EndsWith("\n\n********************** Bad End **********************\n"));
}

TEST_F(PageRun, IsAReportOfItsOwn) {
  for (const char* other : {"/J", "/T", "/TS"}) {
    fake.console.clear();
    EXPECT_EQ(run(fake, {"/DATA", "/H", other}), 1) << other;
    EXPECT_THAT(fake.console,
                HasSubstr(format("/H and %s cannot go together: the page is a report of its own", other)));
  }
}

}  // namespace
}  // namespace tallex
