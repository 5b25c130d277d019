// Survey data (/J) and comparisons (/C): the JSON pieces, whole runs on the
// fake platform (exact records and change reports, bad surveys refused
// with nothing lost), and the real binary's surveys read back by other
// programs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "survey/json.h"
#include "test_support.h"
#include "text/base64.h"

// The runs of the real binary need a POSIX system.
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "binary_run.h"
#endif

namespace tallex {
namespace {

using namespace tallex::testing;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// --- The pieces of JSON.

TEST(JsonText, EscapesWhatJsonNeedsAndKeepsTheRest) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain.txt", R"("plain.txt")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"tab\there\nnew\rline", R"("tab\there\nnew\rline")"},
      {std::string("nul\0bell\a\x1f\x7f", 11), R"("nul\u0000bell\u0007\u001f\u007f")"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json) << c.text;
  }
}

// The name's bytes choose the key: valid UTF-8 goes as text under "name", and anything else goes
// whole, in base64, under "name_base64". A single bad byte moves the entire name, so "caf\xe9"
// becomes the base64 of all four of its bytes, not text with one part encoded.
TEST(JsonText, NamesThatAreNotUtf8GoAsBase64) {
  const struct {
    std::string name;
    std::string json;
  } cases[] = {
      {"caf\xc3\xa9", "\"name\":\"caf\xc3\xa9\""},
      {"caf\xe9", R"("name_base64":"Y2Fm6Q==")"},           // Latin-1
      {"\xc0\xaf", R"("name_base64":"wK8=")"},              // overlong slash
      {"\xed\xa0\x80", R"("name_base64":"7aCA")"},          // a surrogate
      {"\xf4\x90\x80\x80", R"("name_base64":"9JCAgA==")"},  // beyond U+10FFFF
      {"cut\xe2\x82", R"("name_base64":"Y3V04oI=")"},       // cut short
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_name(out, "name", c.name);
    EXPECT_EQ(out, c.json);
    // A name that went as text has nothing to decode. It was already compared in full above.
    if (out.find("_base64") == std::string::npos) continue;
    std::string back;
    // The base64 starts after the colon and the opening quote, and the length leaves out the
    // closing quote. For "name_base64":"wK8=" the colon is at 13, so `at` is 15, and 20 - 15 - 1
    // gives the four characters of wK8=.
    const std::size_t at = out.find(":\"") + 2;
    ASSERT_TRUE(decode_base64(out.substr(at, out.size() - at - 1), back));
    EXPECT_EQ(back, c.name);
  }
}

// The first figure is 2^64 - 1, the largest that 64 bits hold. Written by way of a double, which
// has 53 bits of precision, it would come out as 18446744073709551616. Each number brings its own
// leading comma, even on an empty string, so it can only follow another key of the object.
TEST(JsonText, NumbersKeepAllTheirDigits) {
  std::string out;
  append_json_number(out, "size", 18446744073709551615u);
  append_json_number(out, "zero", 0);
  EXPECT_EQ(out, R"(,"size":18446744073709551615,"zero":0)");
}

// --- Whole runs on the fake platform.

class SurveyRun : public ::testing::Test {
 protected:
  // Everything the tests expect follows from this tree: 4 files and 3 directories counting the
  // start, with 1200 + 34 + 5 + 70 = 1,309 bytes. A change here moves figures in nearly every test
  // of the class. Entries added without a date show as 1994-12-31 23:59:58, and files without
  // given attributes as ARCHIVE.
  void SetUp() override {
    fake.add_dir("C:\\WORK");
    fake.add_dir("C:\\DATA", fdate(2026, 1, 2), ftime(3, 4, 6));
    fake.add_file("C:\\DATA\\NOTES.TXT", 1200, fdate(2026, 3, 4), ftime(10, 20, 30));
    fake.add_file("C:\\DATA\\PLAN.DOC", 34, fdate(2026, 5, 6), ftime(7, 8, 10), kAttrArchive | kAttrReadOnly);
    fake.add_dir("C:\\DATA\\OLD");
    fake.add_file("C:\\DATA\\OLD\\A.LOG", 5);
    fake.add_dir("C:\\DATA\\SUB");
    fake.add_file("C:\\DATA\\SUB\\B.TXT", 70, fdate(2026, 7, 8), ftime(9, 10, 12));
    // The current directory lies outside C:\DATA, so surveys and reports named without a path land
    // in C:\WORK and never become files of the surveyed tree.
    fake.set_current("C:\\WORK");
    fake.clock = 1'797'849'000;  // 2026-12-21T10:30:00Z
  }

  /// A survey of C:\DATA written to C:\WORK\OLD.JSONL.
  void survey(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"/DATA", "/J", "/OOLD.JSONL", "/Y"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // An ASSERT leaves only the function it is in, so a failed survey marks the test as failed but
    // the lines after survey() still run. It also needs a function that returns nothing, which is
    // why changes() below, returning a string, uses EXPECT.
    ASSERT_EQ(run(fake, arguments), 0) << fake.console;
  }

  /// The change report's body: what follows the header.
  std::string changes(std::vector<std::string> extra = {}, int status = 0) {
    std::vector<std::string> arguments{"/DATA", "/COLD.JSONL", "/OCHANGES.TXT", "/Y"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // Only the console lines of this comparison are left for a test to look at; those of the
    // survey before it would otherwise stand in front of them.
    fake.console.clear();
    EXPECT_EQ(run(fake, arguments), status) << fake.console;
    const std::string report = fake.file_content("C:\\WORK\\CHANGES.TXT");
    // The first directory block starts with a blank line and "* ", and the body keeps that "\n\n".
    // A report without any block, as for an unchanged tree, is returned from its "Start Directory"
    // line instead. A report with neither makes substr throw, which gtest counts as a failure.
    const std::size_t body = report.find("\n\n* ");
    return body == std::string::npos ? report.substr(report.find("Start Directory")) : report.substr(body);
  }

  /// The changes' text after `change`, made on a fresh tree surveyed first.
  std::string changes_after(const std::function<void(FakePlatform&)>& change) {
    // gtest has already run SetUp once for this test, and an earlier case of the same test may
    // have changed the tree, so the platform is replaced as a whole before SetUp fills it again.
    // Without the new platform, one case's changes would be part of the next case's survey.
    fake = FakePlatform();
    SetUp();
    survey();
    change(fake);
    return changes();
  }

  // Both the run and the test work on this one object: the tree, the console and standard output
  // text, the clock, and the hooks and error sets that some tests fill. What a run writes stays
  // here until a test clears it.
  FakePlatform fake;
};

// The whole survey is compared byte for byte, so a new key, another order of keys or another
// spacing fails here first. A file record points to its directory by number, counted from 0 in the
// order of the directory records: A.LOG has 1, for C:\DATA\OLD. A directory's "files" and "bytes"
// are its own only, so the start holds 1,234 bytes while the summary has 1,309.
TEST_F(SurveyRun, SurveyHoldsEveryFigureOfTheReport) {
  survey();
  EXPECT_EQ(
      fake.file_content("C:\\WORK\\OLD.JSONL"),
      R"({"format":"tallex-survey","version":1,"program":"tallex 1.84","made":"2026-12-21T10:30:00+00:00",)"
      R"("start":{"shown":"C:\\DATA","linux":"/DATA"},"patterns":["*.*"],"dates":null,"times":null,"sort":"F",)"
      R"("totals_only":false,"subtotal_levels":0,"root":false,"width":80,"block_size":null})"
      "\n"
      R"({"type":"directory","path":"C:\\DATA","linux":"/DATA","depth":0,"modified":"2026-01-02T03:04:06+00:00","attributes":[],)"
      R"("files":2,"bytes":1234,"left_out":false})"
      "\n"
      R"({"type":"file","directory":0,"name":"NOTES.TXT","size":1200,"modified":"2026-03-04T10:20:30+00:00","attributes":["ARCHIVE"]})"
      "\n"
      R"({"type":"file","directory":0,"name":"PLAN.DOC","size":34,"modified":"2026-05-06T07:08:10+00:00","attributes":["READ","ARCHIVE"]})"
      "\n"
      R"({"type":"directory","path":"C:\\DATA\\OLD","linux":"/DATA/OLD","depth":1,"modified":"1994-12-31T23:59:58+00:00","attributes":[],)"
      R"("files":1,"bytes":5,"left_out":false})"
      "\n"
      R"({"type":"file","directory":1,"name":"A.LOG","size":5,"modified":"1994-12-31T23:59:58+00:00","attributes":["ARCHIVE"]})"
      "\n"
      R"({"type":"directory","path":"C:\\DATA\\SUB","linux":"/DATA/SUB","depth":1,"modified":"1994-12-31T23:59:58+00:00","attributes":[],)"
      R"("files":1,"bytes":70,"left_out":false})"
      "\n"
      R"({"type":"file","directory":2,"name":"B.TXT","size":70,"modified":"2026-07-08T09:10:12+00:00","attributes":["ARCHIVE"]})"
      "\n"
      R"({"type":"summary","files":4,"directories":3,"bytes":1309,"depth":1,"longest_name":9,"longest_path":12,"left_out":0})"
      "\n");
  // One header, three directories, four files and one summary make the nine lines.
  EXPECT_THAT(fake.console, HasSubstr("9 lines printed to OLD.JSONL\n"));
}

TEST_F(SurveyRun, TotalsAndSubtotalsAsData) {
  // /T: the header and the summary, on standard output.
  ASSERT_EQ(run(fake, {"/DATA", "/J", "/T", "/B"}), 0);
  EXPECT_THAT(fake.standard_output, StartsWith(R"({"format":"tallex-survey","version":1,)"));
  // /B fills in "block_size" here, which is null in the survey made without it, and adds
  // "used_bytes" and "blocks" to the summary. Each of the four files fits in one block of 2,048
  // bytes, even NOTES.TXT with 1,200, so 4 blocks take 8,192 bytes.
  EXPECT_THAT(
      fake.standard_output,
      HasSubstr(R"("totals_only":true,"subtotal_levels":0,"root":false,"width":80,"block_size":2048})"));
  EXPECT_THAT(
      fake.standard_output,
      EndsWith("\n"
               R"({"type":"summary","files":4,"directories":3,"bytes":1309,"depth":1,"longest_name":9,)"
               R"("longest_path":12,"left_out":0,"used_bytes":8192,"blocks":4})"
               "\n"));
  // /TS: a sub-total per directory, down to the level asked.
  fake.standard_output.clear();
  // The pattern leaves NOTES.TXT and B.TXT, 1,200 + 70 = 1,270 bytes. OLD has no match, yet keeps
  // its record with zeros. The start's sub-total counts itself among its 3 directories, while the
  // other two count only what lies below them, hence 0.
  ASSERT_EQ(run(fake, {"/DATA", "/J", "/T", "/TS1", "/F*.TXT"}), 0);
  EXPECT_THAT(
      fake.standard_output,
      HasSubstr(
          "\n"
          R"({"type":"subtotal","path":"C:\\DATA","linux":"/DATA","depth":0,"directories":3,"files":2,"bytes":1270})"
          "\n"
          R"({"type":"subtotal","path":"C:\\DATA\\OLD","linux":"/DATA/OLD","depth":1,"directories":0,"files":0,"bytes":0})"
          "\n"
          R"({"type":"subtotal","path":"C:\\DATA\\SUB","linux":"/DATA/SUB","depth":1,"directories":0,"files":1,"bytes":70})"
          "\n{\"type\":\"summary\""));
}

TEST_F(SurveyRun, AnUnchangedTreeGivesAnEmptyChangeReport) {
  survey();
  // With nothing changed there is no directory block, so changes() returns the text from "Start
  // Directory" on, and the whole rest of the report can be compared, up to its closing form feed.
  EXPECT_EQ(changes(),
            "Start Directory: C:\\DATA\n"
            "\nNo changes: the same directories and files, of the same sizes and times\n\f");
  // changes() cuts off the header, so the report is read again to see which survey it names, with
  // the time and the program taken from that survey's first line.
  const std::string report = fake.file_content("C:\\WORK\\CHANGES.TXT");
  EXPECT_THAT(report,
              StartsWith(report_title() +
                         "Changes since the survey OLD.JSONL, made 2026-12-21T10:30:00+00:00 by tallex 1.84\n"
                         "File Search Specification: *.*\n"));
  EXPECT_THAT(fake.console,
              HasSubstr("\nNo changes: the same directories and files, of the same sizes and times\n"));
}

// Sparse files can be 2^63 bytes each: a directory of three holds more
// than 64 bits count. Its figures stay exact in the report, in the survey
// (as digits in a string) and in a comparison with itself.
TEST_F(SurveyRun, FiguresPast64BitsStayExact) {
  // Three files of 2^63 bytes make 27,670,116,110,564,327,424, half as much again as the 2^64
  // where a 64-bit sum starts over. The whole tree adds its other 1,309 bytes, which gives the
  // figure ending in 328,733.
  fake.add_dir("C:\\DATA\\HUGE");
  for (const char* name : {"A", "B", "C"}) fake.add_file(std::string("C:\\DATA\\HUGE\\") + name, 1ULL << 63);
  ASSERT_EQ(run(fake, {"/DATA", "/OREPORT.TXT", "/Y"}), 0);
  const std::string report = fake.file_content("C:\\WORK\\REPORT.TXT");
  EXPECT_THAT(report, HasSubstr("   3 files   27,670,116,110,564,327,424 bytes\n"));
  EXPECT_THAT(report, HasSubstr("27,670,116,110,564,328,733"));
  survey();
  const std::string data = fake.file_content("C:\\WORK\\OLD.JSONL");
  // Past 64 bits the figure changes its JSON type from number to string. The "files" beside it
  // stays a number, as do the byte figures of the smaller directories.
  EXPECT_THAT(data, HasSubstr(R"("files":3,"bytes":"27670116110564327424",)"));
  EXPECT_THAT(data,
              HasSubstr(R"({"type":"summary","files":7,"directories":4,"bytes":"27670116110564328733",)"));
  // This comparison reads the string figures back and sets them against sums counted anew, so an
  // error in either direction would show as a change or as a refused survey.
  EXPECT_THAT(changes(),
              HasSubstr("\nNo changes: the same directories and files, of the same sizes and times\n"));
  // Sub-totals, blocks and changes of such figures stay exact too.
  ASSERT_EQ(run(fake, {"/DATA", "/TS", "/OSUB.TXT", "/Y"}), 0);
  EXPECT_THAT(fake.file_content("C:\\WORK\\SUB.TXT"), HasSubstr("Bytes: 27,670,116,110,564,328,733\n"));
  // 2^63 is a whole multiple of the block size, so rounding up to blocks adds nothing and the
  // block bytes equal the file bytes.
  ASSERT_EQ(run(fake, {"/DATA", "/B", "/OBLOCKS.TXT", "/Y"}), 0);
  EXPECT_THAT(fake.file_content("C:\\WORK\\BLOCKS.TXT"),
              HasSubstr(" 27,670,116,110,564,327,424 Block bytes"));
  // Two of the three files are taken away because their sum is exactly 2^64: a difference kept in
  // 64 bits would come out as 0 bytes, and the loss would vanish from the report.
  fake.remove("C:\\DATA\\HUGE\\B");
  fake.remove("C:\\DATA\\HUGE\\C");
  const std::string body = changes();
  EXPECT_THAT(body, HasSubstr("  -2 files   -18,446,744,073,709,551,616 bytes   2 removed\n"));
  EXPECT_THAT(body, HasSubstr("Bytes removed: -18,446,744,073,709,551,616\n"));
}

// Each change shows once, with its figures, in the directory it is in.
TEST_F(SurveyRun, ChangesAreShownOnceWithTheirFigures) {
  // These headings are compared with every space in them, including the blank attribute columns at
  // the end. A change to the report's columns has to be made here and in the rows below alike.
  const std::string data = "* C:\\DATA                        26.01.02 03:04:06                      \n";
  const std::string old = "* C:\\DATA\\OLD                    94.12.31 23:59:58                      \n";
  const std::string sub = "* C:\\DATA\\SUB                    94.12.31 23:59:58                      \n";
  // `change` works on the surveyed tree, and `body` is everything between the report's header and
  // its summary. So a case also proves what is not shown: a directory whose own files stayed the
  // same has no block, as C:\DATA in the first case.
  const struct {
    const char* what;
    std::function<void(FakePlatform&)> change;
    std::string body;
  } cases[] = {
      {"a file added",
       [](FakePlatform& f) { f.add_file("C:\\DATA\\SUB\\NEW.C", 10, fdate(2026, 12, 20), ftime(8, 0, 0)); },
       "\n\n" + sub +
           " +   NEW     .C              10  26.12.20 08:00:00                      ARCHIVE\n"
           "  +1 file                 +10 bytes   1 added\n"},
      {"a file removed", [](FakePlatform& f) { f.remove("C:\\DATA\\PLAN.DOC"); },
       "\n\n" + data +
           " -   PLAN    .DOC            34  26.05.06 07:08:10   READ               ARCHIVE\n"
           "  -1 file                 -34 bytes   1 removed\n"},
      {"a file grown and one shrunk",
       [](FakePlatform& f) {
         // The file is put back with the same date and time, so only its size differs. It shows as
         // a pair, "<" as it was and ">" as it is, and counts as changed, not as one removed and
         // one added: 5,000 - 1,200 gives +3,800 bytes with 0 files.
         f.remove("C:\\DATA\\NOTES.TXT");
         f.add_file("C:\\DATA\\NOTES.TXT", 5000, fdate(2026, 3, 4), ftime(10, 20, 30));
         f.remove("C:\\DATA\\SUB\\B.TXT");
         f.add_file("C:\\DATA\\SUB\\B.TXT", 7, fdate(2026, 7, 8), ftime(9, 10, 12));
       },
       "\n\n" + data +
           " <   NOTES   .TXT         1,200  26.03.04 10:20:30                      ARCHIVE\n"
           " >   NOTES   .TXT         5,000  26.03.04 10:20:30                      ARCHIVE\n"
           "   0 files             +3,800 bytes   1 changed\n"
           "\n" +
           sub +
           " <   B       .TXT            70  26.07.08 09:10:12                      ARCHIVE\n"
           " >   B       .TXT             7  26.07.08 09:10:12                      ARCHIVE\n"
           "   0 files                -63 bytes   1 changed\n"},
      {"a file touched",
       [](FakePlatform& f) {
         // Here the size stays and only the date moves, so the pair of lines comes with 0 bytes,
         // yet still counts as 1 changed.
         f.remove("C:\\DATA\\SUB\\B.TXT");
         f.add_file("C:\\DATA\\SUB\\B.TXT", 70, fdate(2026, 12, 21), ftime(9, 10, 12));
       },
       "\n\n" + sub +
           " <   B       .TXT            70  26.07.08 09:10:12                      ARCHIVE\n"
           " >   B       .TXT            70  26.12.21 09:10:12                      ARCHIVE\n"
           "   0 files                  0 bytes   1 changed\n"},
      {"a directory added",
       [](FakePlatform& f) {
         // C:\DATA\SUB gets no block of its own, since none of its own files changed. The new
         // directory's block ends with the note in place of the count of files added.
         f.add_dir("C:\\DATA\\SUB\\NEW", fdate(2026, 12, 1), ftime(1, 2, 4));
         f.add_file("C:\\DATA\\SUB\\NEW\\X", 1);
         f.add_file("C:\\DATA\\SUB\\NEW\\Y", 2);
       },
       "\n\n* C:\\DATA\\SUB\\NEW                26.12.01 01:02:04                      \n"
       " +   X                        1  94.12.31 23:59:58                      ARCHIVE\n"
       " +   Y                        2  94.12.31 23:59:58                      ARCHIVE\n"
       "  +2 files                 +3 bytes   (directory added)\n"},
      {"a directory removed", [](FakePlatform& f) { f.remove("C:\\DATA\\OLD"); },
       "\n\n" + old +
           " -   A       .LOG             5  94.12.31 23:59:58                      ARCHIVE\n"
           "  -1 file                  -5 bytes   (directory removed)\n"},
      {"a file turned into a directory",
       [](FakePlatform& f) {
         // The same path is a file in the survey and a directory now. The two are not matched with
         // each other: the file is removed from C:\DATA, and the directory is added with a block
         // of its own.
         f.remove("C:\\DATA\\NOTES.TXT");
         f.add_dir("C:\\DATA\\NOTES.TXT", fdate(2026, 12, 1), ftime(1, 2, 4));
         f.add_file("C:\\DATA\\NOTES.TXT\\PART1", 600);
       },
       "\n\n" + data +
           " -   NOTES   .TXT         1,200  26.03.04 10:20:30                      ARCHIVE\n"
           "  -1 file              -1,200 bytes   1 removed\n"
           "\n* C:\\DATA\\NOTES.TXT              26.12.01 01:02:04                      \n"
           " +   PART1                  600  94.12.31 23:59:58                      ARCHIVE\n"
           "  +1 file                +600 bytes   (directory added)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string body = changes_after(c.change);
    // The summary starts after a blank line with an indented row, while directory blocks start
    // with "* ", so the first "\n\n   " marks the end of the blocks. Adding 1 keeps the line end
    // of the last block. If no summary is found, npos + 1 is 0 and the comparison fails on an
    // empty text.
    EXPECT_EQ(body.substr(0, body.find("\n\n   ") + 1), c.body);
  }
}

// A directory that cannot be read now is not compared, nor is anything
// that was below it: its files are not gone.
TEST_F(SurveyRun, WhatCannotBeReadIsNotCompared) {
  // The unreadable directory needs something below it, to show that INNER is counted as not
  // compared as well. That makes the "2 directories" of the report, though only SUB gets a block.
  fake.add_dir("C:\\DATA\\SUB\\INNER");
  fake.add_file("C:\\DATA\\SUB\\INNER\\C.TXT", 3);
  survey();
  fake.unlistable.insert("C:\\DATA\\SUB");
  // The status is 1 because this run met a directory it could not read. The report is still
  // written in full, and still says that nothing changed among what could be compared.
  const std::string body = changes({}, 1);
  EXPECT_THAT(body,
              StartsWith("\n\n* C:\\DATA\\SUB                    94.12.31 23:59:58                      \n"
                         "     Not compared: it could not be read now\n"
                         "\nNo changes: the same directories and files, of the same sizes and times\n"
                         "       Not compared:             2 directories that could not be read then or now, "
                         "or lie below one\n"));
  // Readable again: what it holds is compared with a survey that could
  // not read it.
  fake.unlistable.clear();
  ASSERT_EQ(run(fake, {"/DATA", "/J", "/ONOW.JSONL", "/Y"}), 0);
  fake.unlistable.insert("C:\\DATA\\SUB");
  fake.write_file("C:\\WORK\\OLD.JSONL", "");
  // survey() expects status 0, so a survey made with an unreadable directory is run directly. It
  // is written all the same, with SUB marked as left out.
  EXPECT_EQ(run(fake, {"/DATA", "/J", "/OOLD.JSONL", "/Y"}), 1);
  fake.unlistable.clear();
  // This comparison ends with status 0: it could read everything itself, and a gap in the earlier
  // survey is not an error of this run. INNER.TXT or B.TXT must not turn up as added, so the block
  // holds only the note.
  EXPECT_THAT(changes(),
              StartsWith("\n\n* C:\\DATA\\SUB                    94.12.31 23:59:58                      \n"
                         "     Not compared: it could not be read then\n"));
}

// A directory that came or went, and cannot be read, is counted as added
// or removed; what it holds is not compared.
TEST_F(SurveyRun, ADirectoryThatCameOrWentUnreadIsNotCompared) {
  fake.add_dir("C:\\DATA\\LOCKED");
  fake.add_file("C:\\DATA\\LOCKED\\SECRET.TXT", 9);
  fake.unlistable.insert("C:\\DATA\\LOCKED");
  // LOCKED is in the survey as a directory that could not be read, so the size of SECRET.TXT is
  // unknown to it. That is why the later report can count the directory as removed but has 0 bytes
  // removed.
  ASSERT_EQ(run(fake, {"/DATA", "/J", "/OOLD.JSONL", "/Y"}), 1);
  fake.remove("C:\\DATA\\LOCKED");
  fake.add_dir("C:\\DATA\\NEW");
  fake.add_file("C:\\DATA\\NEW\\HIDDEN.TXT", 4);
  // The assignment replaces the whole set. LOCKED is gone from the tree by now, and only NEW is
  // unreadable in the comparison.
  fake.unlistable = {"C:\\DATA\\NEW"};
  const std::string body = changes({}, 1);
  EXPECT_THAT(body, HasSubstr("* C:\\DATA\\LOCKED "));
  EXPECT_THAT(body, HasSubstr("     Removed, not compared: it could not be read then\n"));
  EXPECT_THAT(body, HasSubstr("* C:\\DATA\\NEW "));
  EXPECT_THAT(body, HasSubstr("     Added, not compared: it could not be read now\n"));
  EXPECT_THAT(body, HasSubstr("  Directories added:             1\n"
                              "Directories removed:             1\n"
                              "        Bytes added:             0\n"
                              "      Bytes removed:             0\n"));
  // The plain notes "(directory added)" and "(directory removed)" belong to directories whose
  // files were counted. One that could not be read must not carry them, as its figures would then
  // look complete.
  EXPECT_THAT(body, Not(HasSubstr("directory added")));
  // As data, each tells which way it went.
  ASSERT_EQ(run(fake, {"/DATA", "/COLD.JSONL", "/J", "/OCHANGES.JSONL", "/Y"}), 1);
  const std::string data = fake.file_content("C:\\WORK\\CHANGES.JSONL");
  EXPECT_THAT(
      data,
      HasSubstr(R"("path":"C:\\DATA\\LOCKED","linux":"/DATA/LOCKED","depth":1,"standing":"removed_unread")"));
  EXPECT_THAT(data,
              HasSubstr(R"("path":"C:\\DATA\\NEW","linux":"/DATA/NEW","depth":1,"standing":"added_unread")"));
}

// How a directory stands, by what it was then and is now: one table of
// the standing, the note the change report gives it and the word the
// change records give it.
TEST_F(SurveyRun, EachDirectoryStandsByWhatItWasThenAndIsNow) {
  // Three states then and three now make nine pairs. The table has eight, since a directory absent
  // both times appears in neither tree. Unread both times gives the same standing as unread only
  // now: the present state decides first.
  enum class State { kAbsent, kRead, kUnread };
  const struct {
    State then;
    State now;
    const char* note;  // the line under its heading, or what ends its figures
    const char* word;
  } cases[] = {
      {State::kAbsent, State::kRead, "   (directory added)\n", "added"},
      {State::kAbsent, State::kUnread, "     Added, not compared: it could not be read now\n", "added_unread"},
      {State::kRead, State::kAbsent, "   (directory removed)\n", "removed"},
      {State::kRead, State::kRead, "   1 added\n", "kept"},
      {State::kRead, State::kUnread, "     Not compared: it could not be read now\n", "unread_now"},
      {State::kUnread, State::kAbsent, "     Removed, not compared: it could not be read then\n", "removed_unread"},
      {State::kUnread, State::kRead, "     Not compared: it could not be read then\n", "unread_then"},
      {State::kUnread, State::kUnread, "     Not compared: it could not be read now\n", "unread_now"},
  };
  // The directory is built anew for each state, so nothing of the former case stays. The error set
  // is cleared first, since an entry for X left from the case before would make the next state
  // unreadable too.
  const auto make = [this](State state, const char* file) {
    fake.unlistable.clear();
    if (fake.file_exists("C:\\DATA\\X")) fake.remove("C:\\DATA\\X");
    if (state == State::kAbsent) return;
    fake.add_dir("C:\\DATA\\X");
    fake.add_file(std::string("C:\\DATA\\X\\") + file, 5);
    if (state == State::kUnread) fake.unlistable.insert("C:\\DATA\\X");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    make(c.then, "THEN.TXT");
    fake.console.clear();
    // The survey's own status depends on what it could read, just as the comparison's does: 1 when
    // X is unreadable then, and 0 otherwise.
    ASSERT_EQ(run(fake, {"/DATA", "/J", "/OOLD.JSONL", "/Y"}), c.then == State::kUnread ? 1 : 0) << fake.console;
    // X gets THEN.TXT again, so a directory read both times holds one file that is the same.
    // NOW.TXT, added in the next step, is then its only change and gives "1 added"; without it a
    // kept directory would have no block to look at.
    make(c.now, "THEN.TXT");
    if (c.now == State::kRead) fake.add_file("C:\\DATA\\X\\NOW.TXT", 7);
    // Only what this run could not read makes its status 1.
    const int status = c.now == State::kUnread ? 1 : 0;
    const std::string body = changes({}, status);
    // The space after X ends the path, so the search meets the heading of this directory and not
    // of one whose name merely starts with X.
    const std::size_t heading = body.find("* C:\\DATA\\X ");
    ASSERT_NE(heading, std::string::npos) << body;
    // The block runs from its heading to the next blank line, and the + 1 keeps the line end
    // before that blank line, since each note in the table ends with one.
    const std::string block = body.substr(heading, body.find("\n\n", heading) - heading + 1);
    EXPECT_THAT(block, EndsWith(c.note)) << block;
    ASSERT_EQ(run(fake, {"/DATA", "/COLD.JSONL", "/J", "/OCHANGES.JSONL", "/Y"}), status);
    EXPECT_THAT(fake.file_content("C:\\WORK\\CHANGES.JSONL"),
                HasSubstr(std::string(R"("path":"C:\\DATA\\X","linux":"/DATA/X","depth":1,"standing":")") +
                          c.word + "\""));
  }
}

// The start directory ranks among the subtrees as any other: it is left
// out only when one subdirectory's subtree changed as much.
TEST_F(SurveyRun, TheStartDirectoryRanksAsAnyOther) {
  // In the first case the start gains 5,000 + 4 bytes and SUB only 4, so both are listed. In the
  // second, -1,200 in the start and +5 in OLD give -1,195 and 0 files net. In the third, all 10
  // bytes are in SUB, so naming the start too would say the same thing twice.
  const struct {
    const char* what;
    std::function<void(FakePlatform&)> change;
    std::string ranks;
  } cases[] = {
      {"its own files grew most",
       [](FakePlatform& f) {
         f.add_file("C:\\DATA\\BIG.BIN", 5000);
         f.remove("C:\\DATA\\SUB\\B.TXT");
         f.add_file("C:\\DATA\\SUB\\B.TXT", 74, fdate(2026, 7, 8), ftime(9, 10, 12));
       },
       "\nSubtrees that grew most:\n"
       "            +5,004 bytes       +1 file   C:\\DATA\n"
       "                +4 bytes        0 files  C:\\DATA\\SUB\n\f"},
      {"its own files shrank most",
       [](FakePlatform& f) {
         f.remove("C:\\DATA\\NOTES.TXT");
         f.add_file("C:\\DATA\\OLD\\MORE.LOG", 5);
       },
       "\nSubtrees that grew most:\n"
       "                +5 bytes       +1 file   C:\\DATA\\OLD\n"
       "\nSubtrees that shrank most:\n"
       "            -1,195 bytes        0 files  C:\\DATA\n\f"},
      {"a subdirectory grew as much", [](FakePlatform& f) { f.add_file("C:\\DATA\\SUB\\NEW.C", 10); },
       "\nSubtrees that grew most:\n"
       "               +10 bytes       +1 file   C:\\DATA\\SUB\n\f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string body = changes_after(c.change);
    // The lists of subtrees are the last part of the report, so everything from the first of them
    // to the form feed is compared. A list that should not be there makes a case fail as surely as
    // one that is missing.
    EXPECT_EQ(body.substr(body.find("\nSubtrees that")), c.ranks);
  }
}

TEST_F(SurveyRun, TheSummaryCountsEveryChangeAndNamesTheSubtrees) {
  survey();
  // The changes are chosen so that each line of the summary has a figure: one directory goes with
  // its file of 5 bytes, one comes with 9,000, a file of 10 is added and NOTES.TXT loses 200.
  fake.remove("C:\\DATA\\OLD");
  fake.add_file("C:\\DATA\\SUB\\NEW.C", 10);
  fake.add_dir("C:\\DATA\\SUB\\DEEP");
  fake.add_file("C:\\DATA\\SUB\\DEEP\\BIG", 9000);
  fake.remove("C:\\DATA\\NOTES.TXT");
  fake.add_file("C:\\DATA\\NOTES.TXT", 1000, fdate(2026, 3, 4), ftime(10, 20, 30));
  const std::string body = changes();
  // A file that shrinks counts among the bytes removed, so these are 200 + 5 = 205, and 9,010 -
  // 205 gives the net 8,805. DEEP appears beside SUB although SUB contains it. The start, with
  // +8,805, is left out because SUB alone grew by more.
  EXPECT_THAT(body, EndsWith("\n"
                             "        Files added:             2\n"
                             "      Files removed:             1\n"
                             "      Files changed:             1\n"
                             "  Directories added:             1\n"
                             "Directories removed:             1\n"
                             "        Bytes added:        +9,010\n"
                             "      Bytes removed:          -205\n"
                             "         Net change:            +1 file, +8,805 bytes\n"
                             "\nSubtrees that grew most:\n"
                             "            +9,010 bytes       +2 files  C:\\DATA\\SUB\n"
                             "            +9,000 bytes       +1 file   C:\\DATA\\SUB\\DEEP (added)\n"
                             "\nSubtrees that shrank most:\n"
                             "                -5 bytes       -1 file   C:\\DATA\\OLD (removed)\n\f"));

  // The same as data, each figure then and now.
  ASSERT_EQ(run(fake, {"/DATA", "/COLD.JSONL", "/J", "/OCHANGES.JSONL", "/Y"}), 0);
  const std::string records = fake.file_content("C:\\WORK\\CHANGES.JSONL");
  EXPECT_THAT(records, StartsWith(R"({"format":"tallex-changes","version":1,)"));
  EXPECT_THAT(
      records,
      HasSubstr(
          R"("earlier":{"file":"OLD.JSONL","program":"tallex 1.84","made":"2026-12-21T10:30:00+00:00"}})"));
  // The record of a changed file holds its present figures at the top level and the earlier ones
  // under "was". For the directory, "files" stays at 2 while "bytes" goes from 1,234 to 1,034, the
  // 200 that NOTES.TXT lost.
  EXPECT_THAT(
      records,
      HasSubstr(
          "\n"
          R"({"type":"directory","path":"C:\\DATA","linux":"/DATA","depth":0,"standing":"kept",)"
          R"("files":{"was":2,"now":2},"bytes":{"was":1234,"now":1034},"added":0,"removed":0,"changed":1})"
          "\n"
          R"({"type":"changed","directory":0,"name":"NOTES.TXT","size":1000,"modified":"2026-03-04T10:20:30+00:00",)"
          R"("attributes":["ARCHIVE"],"was":{"size":1200,"modified":"2026-03-04T10:20:30+00:00","attributes":["ARCHIVE"]}})"
          "\n"));
  EXPECT_THAT(records, HasSubstr("\n"
                                 R"({"type":"removed","directory":1,"name":"A.LOG","size":5,)"));
  // The data gives removed bytes as a plain 205, where the text report prints -205. The totals
  // agree with the tree: 1,309 + 8,805 = 10,114 bytes, and 4 + 2 - 1 = 5 files. An added directory
  // has 0 for "was", and a removed one 0 for "now".
  EXPECT_THAT(
      records,
      EndsWith(
          R"({"type":"summary","files_added":2,"files_removed":1,"files_changed":1,)"
          R"("directories_added":1,"directories_removed":1,"not_compared":0,"bytes_added":9010,)"
          R"("bytes_removed":205,"files":{"was":4,"now":5},"bytes":{"was":1309,"now":10114},)"
          R"("grew":[{"path":"C:\\DATA\\SUB","linux":"/DATA/SUB","standing":"kept","files":{"was":1,"now":3},"bytes":{"was":70,"now":9080}},)"
          R"({"path":"C:\\DATA\\SUB\\DEEP","linux":"/DATA/SUB/DEEP","standing":"added","files":{"was":0,"now":1},"bytes":{"was":0,"now":9000}}],)"
          R"("shrank":[{"path":"C:\\DATA\\OLD","linux":"/DATA/OLD","standing":"removed","files":{"was":1,"now":0},"bytes":{"was":5,"now":0}}]})"
          "\n"));
}

TEST_F(SurveyRun, SubtotalsShowTheirChange) {
  survey();
  fake.remove("C:\\DATA\\OLD");
  fake.add_dir("C:\\DATA\\SUB\\DEEP");
  fake.add_file("C:\\DATA\\SUB\\DEEP\\BIG", 9000);
  // With level 1, DEEP at level 2 gets no block, but its file is in the figures of SUB and of the
  // start: 1,309 - 5 + 9,000 = 10,304. The start still has 3 directories, one gone and one come,
  // so its change there is 0. OLD, now gone, has a block with zeros and its loss below them.
  const std::string body = changes({"/TS1"});
  EXPECT_THAT(
      body,
      StartsWith("\n\n* C:\\DATA                        26.01.02 03:04:06                      \n"
                 "-  Directories:      3   Files:       4   Bytes:        10,304\n"
                 "   Change:           0                0                 +8,995\n"
                 "\n* C:\\DATA\\OLD                    94.12.31 23:59:58                      \n"
                 "-  Directories:      0   Files:       0   Bytes:             0\n"
                 "   Change:           0               -1                     -5   (directory removed)\n"
                 "\n* C:\\DATA\\SUB                    94.12.31 23:59:58                      \n"
                 "-  Directories:      1   Files:       2   Bytes:         9,070\n"
                 "   Change:          +1               +1                 +9,000\n"
                 "\n        Files added:"));
}

TEST_F(SurveyRun, AComparisonOfTotalsGoesToStandardOutput) {
  survey();
  fake.add_file("C:\\DATA\\SUB\\NEW.C", 10);
  ASSERT_EQ(run(fake, {"/DATA", "/COLD.JSONL", "/T"}), 0);
  EXPECT_THAT(fake.standard_output, StartsWith("\n        Files added:             1\n"));
  // Sent to standard output, the result ends after its last line, without the form feed that
  // closes a report file.
  EXPECT_THAT(fake.standard_output, EndsWith("+10 bytes       +1 file   C:\\DATA\\SUB\n"));
  // The console keeps its own lines, not a second copy of the result.
  EXPECT_THAT(fake.console, Not(HasSubstr("Files added:")));
}

// A survey that cannot be compared ends the run before the report is
// touched, with the file, the line and what is wrong.
TEST_F(SurveyRun, BadSurveysAreRefusedAndNothingIsLost) {
  survey();
  const std::string good = fake.file_content("C:\\WORK\\OLD.JSONL");
  // The first line of a real survey is kept with its line end, so the made-up records below stand
  // under a header this program accepts, and the refusal comes from the record in question.
  const std::string header = good.substr(0, good.find('\n') + 1);
  // The record is left open after its attributes. Each case adds its own "files", "bytes" and
  // "left_out", which is where most of the wrong figures go.
  const std::string first_dir =
      R"({"type":"directory","path":"C:\\DATA","depth":0,"modified":null,"attributes":[],)";
  // This summary fits a survey of one empty directory, so header, empty_dir and summary together
  // agree. Each case then spoils one thing.
  const std::string summary =
      R"({"type":"summary","files":0,"directories":1,"bytes":0,"depth":0,"longest_name":0,"longest_path":0,"left_out":0})"
      "\n";
  const std::string empty_dir = first_dir + R"("files":0,"bytes":0,"left_out":false})"
                                            "\n";
  const struct {
    const char* what;
    std::string content;
    std::string message;
  } cases[] = {
      {"empty", "", "OLD.JSONL: the survey is empty"},
      {"cut short", good.substr(0, good.size() - 30),
       "OLD.JSONL, line 9: the last line has no line end: the survey was cut short"},
      {"no summary", good.substr(0, good.rfind("{\"type\":\"summary\"")),
       "OLD.JSONL, line 8: the survey ends before its summary: it was cut short"},
      {"a text report", "\nTALLEX  (Linux 1.84)\n",
       "OLD.JSONL, line 1: not a survey of this program (a text report?)"},
      {"not JSON", "hello\n", "OLD.JSONL, line 1: not a survey of this program (a text report?)"},
      {"JSON gone wrong", "{\"format\":\n", "OLD.JSONL, line 1: not JSON: "},
      {"not an object", "[1,2]\n", "OLD.JSONL, line 1: not a survey of this program (a text report?)"},
      {"not a survey",
       R"({"format":"something else"})"
       "\n",
       "OLD.JSONL, line 1: not a survey of this program: its first line names no format \"tallex-survey\""},
      {"a later version",
       R"({"format":"tallex-survey","version":2})"
       "\n",
       "OLD.JSONL, line 1: a survey of version 2, which this program cannot read (it reads version 1)"},
      {"deep nesting", header + std::string(5000, '[') + std::string(5000, ']') + "\n",
       "OLD.JSONL, line 2: not JSON: "},
      {"a huge number",
       header + first_dir +
           R"("files":0,"bytes":123456789012345678901234567890,"left_out":false})"
           "\n" +
           summary,
       "OLD.JSONL, line 2: not JSON: "},
      {"text that is not UTF-8", header + "{\"type\":\"di\xffr\"}\n", "OLD.JSONL, line 2: not JSON: "},
      {"a number past a double's range",
       header + first_dir +
           R"("files":0,"bytes":1e400,"left_out":false})"
           "\n" +
           summary,
       "OLD.JSONL, line 2: not JSON: "},
      {"a negative size",
       header + first_dir +
           R"("files":0,"bytes":-1,"left_out":false})"
           "\n" +
           summary,
       "OLD.JSONL, line 2: \"bytes\" must be a whole number"},
      {"a figure as a string that is no number",
       header + first_dir +
           R"("files":0,"bytes":"184467440737095516160x","left_out":false})"
           "\n" +
           summary,
       "OLD.JSONL, line 2: \"bytes\" must be a whole number"},
      {"an enormous line", header + "{\"type\":\"" + std::string(9 << 20, 'x') + "\"}\n",
       "OLD.JSONL, line 2: a line longer than 8 MiB"},
      {"a NUL byte", header + empty_dir.substr(0, 20) + std::string(1, '\0') + empty_dir.substr(20) + summary,
       "OLD.JSONL, line 2: a NUL byte"},
      {"a key twice",
       header + R"({"type":"directory","type":"file"})"
                "\n",
       "OLD.JSONL, line 2: the key \"type\" is given twice"},
      {"a wrong type",
       header + first_dir +
           R"("files":"0","bytes":0,"left_out":false})"
           "\n" +
           summary,
       "OLD.JSONL, line 2: \"files\" must be a whole number from 0 to 18446744073709551615"},
      {"a missing field",
       header + R"({"type":"file","size":1})"
                "\n",
       "OLD.JSONL, line 2: one of \"name\" and \"name_base64\" must be there"},
      {"fewer files than said",
       header + first_dir +
           R"("files":1,"bytes":0,"left_out":false})"
           "\n" +
           summary,
       "OLD.JSONL, line 3: the directory above holds 1 file fewer than it says"},
      {"a key twice in a record's object",
       [&] {
         std::string twice = header;
         // Replacing 0 characters inserts, so "shown" now stands twice inside the "start" object.
         // Keys are checked in nested objects too, not only at the top of a line.
         twice.replace(twice.find("\"shown\":"), 0, R"("shown":"C:\\DATA",)");
         return twice;
       }(),
       "OLD.JSONL, line 1: the key \"shown\" is given twice"},
      {"a key twice among thousands",
       [&] {
         std::string line = R"({"type":"directory")";
         // With 50,000 different keys before the repeated k123, the check has to find a key that
         // lies far back in the line, among very many, and not just one among a few neighbours.
         for (int i = 0; i < 50000; ++i) line += ",\"k" + std::to_string(i) + "\":0";
         return header + line + ",\"k123\":1}\n";
       }(),
       "OLD.JSONL, line 2: the key \"k123\" is given twice"},
      {"both kinds of patterns",
       [&] {
         std::string both = header;
         both.replace(both.find("\"patterns\":"), 0, R"("patterns_base64":[],)");
         return both;
       }(),
       "OLD.JSONL, line 1: \"patterns\" and \"patterns_base64\" are both given"},
      {"an attribute twice",
       header +
           R"({"type":"directory","path":"C:\\DATA","depth":0,"modified":null,"attributes":["READ","READ"],)"
           R"("files":0,"bytes":0,"left_out":false})"
           "\n",
       "OLD.JSONL, line 2: \"READ\" is given twice in \"attributes\""},
      {"a file named ..",
       header + first_dir +
           R"("files":1,"bytes":0,"left_out":false})"
           "\n"
           R"({"type":"file","name":"..","size":0,"modified":null,"attributes":[]})"
           "\n",
       "OLD.JSONL, line 3: \"name\" is no file name"},
      {"a name with a backslash that was read",
       header + empty_dir +
           R"({"type":"directory","path":"C:\\DATA\\A\\B","depth":1,"modified":null,"attributes":[],"files":0,"bytes":0,"left_out":false})"
           "\n" +
           summary,
       "OLD.JSONL, line 3: a directory whose name holds a backslash, yet not left out"},
      {"a figure past 64 bits that its files do not hold",
       header + first_dir +
           R"("files":1,"bytes":"18446744073709551622","left_out":false})"
           "\n"
           R"({"type":"file","name":"a","size":6,"modified":null,"attributes":[]})"
           "\n" +
           summary,
       "OLD.JSONL, line 4: the files of the directory above hold other bytes than it says"},
      {"a figure past 128 bits",
       header + first_dir +
           R"("files":0,"bytes":"1234567890123456789012345678901234567890","left_out":false})"
           "\n",
       "OLD.JSONL, line 2: \"bytes\" is larger than any figure a survey holds"},
      {"a summary of other bytes",
       header + first_dir +
           R"("files":1,"bytes":5,"left_out":false})"
           "\n"
           R"({"type":"file","name":"a","size":5,"modified":null,"attributes":[]})"
           "\n"
           R"({"type":"summary","files":1,"directories":1,"bytes":6,"depth":0,"longest_name":1,"longest_path":0,"left_out":0})"
           "\n",
       "OLD.JSONL, line 4: the summary's figures are not those of the directories above"},
      {"another start",
       header +
           R"({"type":"directory","path":"C:\\ELSE","depth":0,"modified":null,"attributes":[],"files":0,"bytes":0,"left_out":false})"
           "\n" +
           summary,
       "OLD.JSONL, line 2: the first directory is not the start directory"},
      {"out of order",
       header + empty_dir +
           R"({"type":"directory","path":"C:\\DATA\\B","depth":1,"modified":null,"attributes":[],"files":0,"bytes":0,"left_out":false})"
           "\n" +
           R"({"type":"directory","path":"C:\\DATA\\A","depth":1,"modified":null,"attributes":[],"files":0,"bytes":0,"left_out":false})"
           "\n" +
           summary,
       "OLD.JSONL, line 4: the directories are not in the order of a walk"},
      {"an orphan",
       header + empty_dir +
           R"({"type":"directory","path":"C:\\DATA\\A\\B","depth":2,"modified":null,"attributes":[],"files":0,"bytes":0,"left_out":false})"
           "\n" +
           summary,
       "OLD.JSONL, line 3: a directory whose parent is not above it"},
      {"a wrong summary",
       header + empty_dir +
           R"({"type":"summary","files":1,"directories":1,"bytes":0,"depth":0,"longest_name":0,"longest_path":0,"left_out":0})"
           "\n",
       "OLD.JSONL, line 3: the summary's figures are not those of the directories above"},
      {"more after the summary", good + "{}\n", "OLD.JSONL, line 10: more after the summary"},
      {"a name with a backslash out of the walk's order",
       header + empty_dir +
           R"({"type":"directory","path":"C:\\DATA\\B","depth":1,"modified":null,"attributes":[],"files":0,"bytes":0,"left_out":false})"
           "\n" +
           R"({"type":"directory","path":"C:\\DATA\\A\\X","depth":1,"modified":null,"attributes":[],"files":0,"bytes":0,"left_out":true})"
           "\n" +
           summary,
       "OLD.JSONL, line 4: the directories are not in the order of a walk"},
      {"no directory",
       header +
           R"({"type":"summary","files":0,"directories":0,"bytes":0,"depth":0,"longest_name":0,"longest_path":0,"left_out":0})"
           "\n",
       "OLD.JSONL, line 2: the survey holds no directory"},
      {"a directory named .",
       header + empty_dir +
           R"({"type":"directory","path":"C:\\DATA\\.","depth":1,"modified":null,"attributes":[],"files":0,"bytes":0,"left_out":false})"
           "\n" +
           summary,
       "OLD.JSONL, line 3: \"path\" ends in no directory name"},
      {"a directory name with slashes",
       header + empty_dir +
           R"({"type":"directory","path":"C:\\DATA\\c/../../x","depth":1,"modified":null,"attributes":[],"files":0,"bytes":0,"left_out":false})"
           "\n" +
           summary,
       "OLD.JSONL, line 3: \"path\" ends in no directory name"},
      {"a start that names two directories",
       [&] {
         std::string two = good;
         // The 15 characters are exactly "linux":"/DATA" with its quotes and colon. The first
         // match is in the header, so only the start is altered, while its "shown" still says
         // C:\DATA.
         two.replace(two.find("\"linux\":\"/DATA\""), 15, "\"linux\":\"/ELSE\"");
         return two;
       }(),
       "OLD.JSONL, line 1: \"shown\" and \"linux\" of \"start\" name two directories"},
      {"a name with a NUL",
       header + first_dir +
           R"("files":1,"bytes":0,"left_out":false})"
           "\n"
           R"({"type":"file","name":"a\u0000b","size":0,"modified":null,"attributes":[]})"
           "\n",
       "OLD.JSONL, line 3: \"name\" holds a NUL byte, which no name can"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.write_file("C:\\WORK\\OLD.JSONL", c.content);
    // An old report is put in place for each case, and /Y lets the run replace it without a
    // question. That it is unchanged afterwards shows that the survey is checked before the report
    // is opened.
    fake.write_file("C:\\WORK\\CHANGES.TXT", "the good report");
    fake.console.clear();
    EXPECT_EQ(run(fake, {"/DATA", "/COLD.JSONL", "/OCHANGES.TXT", "/Y"}), 1);
    EXPECT_THAT(fake.console, HasSubstr("\nCannot compare with " + c.message));
    EXPECT_THAT(fake.console, EndsWith("\n\a"));
    EXPECT_EQ(fake.file_content("C:\\WORK\\CHANGES.TXT"), "the good report");
  }
}

TEST_F(SurveyRun, SurveysOfSomethingElseAreRefusedWithTheDifference) {
  // `then` and `now` are the switches added to the survey and to the comparison. An empty message
  // means that the two runs are comparable: the order of the patterns does not count, nor do
  // sorting, width and blocks, while patterns, dates, times and totals without files do.
  const struct {
    std::vector<std::string> then;
    std::vector<std::string> now;
    std::string message;
  } cases[] = {
      {{"/F*.TXT"}, {}, "it was made with the patterns *.TXT, and this run has *.*"},
      {{"/F*.TXT", "/F*.DOC"}, {"/F*.DOC", "/F*.TXT"}, ""},
      {{"/MD20260101-20260630"},
       {},
       "it holds files dated 2026-01-01 to 2026-06-30, and this run files of all dates"},
      {{}, {"/MT0800-1700"}, "it holds files of all times, and this run files of 08:00 to 17:00"},
      {{"/T"}, {}, "it was made with /T, and holds totals but no files"},
      {{"/TS2"}, {}, "it was made with /TS, and holds sub-totals but no files"},
      {{"/SS", "/W132", "/B"}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> then{"/DATA", "/J", "/OOLD.JSONL", "/Y"};
    then.insert(then.end(), c.then.begin(), c.then.end());
    // A /T survey goes to standard output: it is kept from there.
    fake.standard_output.clear();
    ASSERT_EQ(run(fake, then), 0);
    // A survey that went to its file leaves standard output empty, and then the file is already in
    // place. Clearing the text before each survey is what makes this test hold for the case at
    // hand.
    if (!fake.standard_output.empty()) fake.write_file("C:\\WORK\\OLD.JSONL", fake.standard_output);
    std::vector<std::string> now{"/DATA", "/COLD.JSONL", "/OCHANGES.TXT", "/Y"};
    now.insert(now.end(), c.now.begin(), c.now.end());
    fake.console.clear();
    EXPECT_EQ(run(fake, now), c.message.empty() ? 0 : 1);
    if (!c.message.empty()) {
      EXPECT_THAT(fake.console, HasSubstr("\nCannot compare with OLD.JSONL: " + c.message + "\n\a"));
    }
  }
  // Another start directory.
  fake.console.clear();
  // The survey left by the last case covers C:\DATA with all its files, so here only the start
  // directory differs.
  EXPECT_EQ(run(fake, {"/DATA/SUB", "/COLD.JSONL", "/OCHANGES.TXT", "/Y"}), 1);
  EXPECT_THAT(
      fake.console,
      HasSubstr(
          "\nCannot compare with OLD.JSONL: it surveyed C:\\DATA, and this run surveys C:\\DATA\\SUB\n\a"));
  // Shown alike, yet another Linux path (the survey was edited): a start
  // that names two directories is no survey this program writes.
  std::string edited = fake.file_content("C:\\WORK\\OLD.JSONL");
  edited.replace(edited.find("\"linux\":\"/DATA\""), 15, "\"linux\":\"/ELSE\"");
  fake.write_file("C:\\WORK\\OLD.JSONL", edited);
  fake.console.clear();
  EXPECT_EQ(run(fake, {"/DATA", "/COLD.JSONL", "/OCHANGES.TXT", "/Y"}), 1);
  EXPECT_THAT(fake.console, HasSubstr("\nCannot compare with OLD.JSONL, line 1: \"shown\" and \"linux\" of "
                                      "\"start\" name two directories\n\a"));
}

// An earlier survey written again by another program after it was checked
// ends the run, even when every line keeps its shape: what was compared is
// no longer what was checked.
TEST_F(SurveyRun, ASurveyWrittenAfterItsCheckEndsTheRun) {
  // More directories than one batch of the earlier survey holds.
  for (int i = 0; i < 1100; ++i) fake.add_dir(format("C:\\DATA\\SUB\\D%04d", i));
  survey();
  // The very same bytes are written back later. The run must notice the writing itself, since no
  // reading of the content could tell the difference.
  const std::string content = fake.file_content("C:\\WORK\\OLD.JSONL");
  // Written during the walk, at the question, or during the pass: the
  // first two before the report is opened, which is never touched then.
  for (const char* when : {"the walk", "the question", "the pass"}) {
    SCOPED_TRACE(when);
    // The kind of case is settled here because it decides two things: at which visit the survey is
    // written, and whether a partial report is left behind.
    const bool in_pass = std::string(when) == "the pass";
    fake.write_file("C:\\WORK\\CHANGES.TXT", "the old report");
    int entered = 0;
    // D0500 is entered twice in a run, first by the walk and then by the pass, and the counter
    // tells them apart: 1 is the walk, 2 the pass. The hook refers to variables of this round of
    // the loop, so both hooks are set again before each run.
    fake.on_enter = [&](std::string_view path) {
      if (path == "C:\\DATA\\SUB\\D0500" && ++entered == (in_pass ? 2 : 1) &&
          std::string(when) != "the question")
        fake.write_file("C:\\WORK\\OLD.JSONL", content);
    };
    fake.on_read_key = [&] {
      if (std::string(when) == "the question") fake.write_file("C:\\WORK\\OLD.JSONL", content);
    };
    // /Y is not given, so the run asks before it replaces CHANGES.TXT and takes this key as the
    // answer. That question is the moment the second case needs.
    fake.keys = {'Y'};
    fake.console.clear();
    EXPECT_EQ(run(fake, {"/DATA", "/COLD.JSONL", "/OCHANGES.TXT"}), 1);
    EXPECT_THAT(fake.console,
                HasSubstr("\nThe earlier survey OLD.JSONL changed while it was read: it was changed "
                          "after it was checked\n\a"));
    EXPECT_EQ(fake.file_content("C:\\WORK\\CHANGES.TXT"), "the old report");
    // While an old report exists, the new one is written under a .partial name, so the old text is
    // whole in all three cases. Only a run that had reached the pass leaves that partial file.
    EXPECT_EQ(fake.file_exists("C:\\WORK\\CHANGES.TXT.partial"), in_pass);
    if (in_pass) fake.remove("C:\\WORK\\CHANGES.TXT.partial");
  }
}

// A change that no version shows (a write through a shared mapping) is
// found by the second reading, which checks every record as the first
// did: a count of files its records do not bear out ends the run there,
// without making room for them.
TEST_F(SurveyRun, TheSecondReadingChecksEveryRecordAgain) {
  survey();
  // The hook changes the text handed out at the second reading, so the first check has passed on
  // the true content. The 9 characters replaced are "files":1 in the record of C:\DATA\OLD.
  fake.on_read_again = [](std::string& content) {
    const std::size_t at = content.find(R"("files":1,"bytes":5)");
    ASSERT_NE(at, std::string::npos);
    content.replace(at, 9, R"("files":1000000000000000000)");
  };
  changes({}, 1);
  EXPECT_THAT(
      fake.console,
      EndsWith("\nThe earlier survey OLD.JSONL changed while it was read, line 7: the directory above "
               "holds 999999999999999999 files fewer than it says\n\a"));
  EXPECT_THAT(fake.file_content("C:\\WORK\\CHANGES.TXT"), EndsWith(" Bad End **********************\n"));
}

// A change that keeps every record in shape, and that no version shows,
// is found too: each batch of the second reading holds the very lines the
// check read, or the run ends before anything of it is compared.
TEST_F(SurveyRun, TheSecondReadingComparesOnlyWhatWasChecked) {
  survey();
  fake.on_read_again = [](std::string& content) {
    // The new text has the same length and only moves the time of A.LOG by two seconds. Every
    // record stays valid and all counts and sums still agree, so the checks of single records have
    // nothing to object to.
    const std::string was = R"("name":"A.LOG","size":5,"modified":"1994-12-31T23:59:58+00:00")";
    const std::size_t at = content.find(was);
    ASSERT_NE(at, std::string::npos);
    content.replace(at, was.size(), R"("name":"A.LOG","size":5,"modified":"1994-12-31T23:59:56+00:00")");
  };
  changes({}, 1);
  EXPECT_THAT(fake.console,
              EndsWith("\nThe earlier survey OLD.JSONL changed while it was read, line 9: it holds "
                       "other records than when it was checked\n\a"));
  const std::string report = fake.file_content("C:\\WORK\\CHANGES.TXT");
  // A.LOG would be the first file to show as changed. That it is not in the report shows that the
  // batch was refused before any of it was used.
  EXPECT_THAT(report, Not(HasSubstr("A       .LOG")));
  EXPECT_THAT(report, EndsWith(" Bad End **********************\n"));
}

TEST_F(SurveyRun, TheReportIsNeverWrittenOverTheSurveyItComparesWith) {
  survey();
  const std::string before = fake.file_content("C:\\WORK\\OLD.JSONL");
  // Nor through standard output, as a report (CON) or as the result (/T).
  fake.standard_output_identity = fake.file_identity("C:\\WORK\\OLD.JSONL");
  EXPECT_EQ(run(fake, {"/DATA", "/COLD.JSONL", "/J", "/OCON"}), 1);
  EXPECT_THAT(
      fake.console,
      EndsWith("\nThe report CON would be written over the earlier survey: name another with /O\n\a"));
  EXPECT_EQ(run(fake, {"/DATA", "/COLD.JSONL", "/T"}), 1);
  EXPECT_THAT(fake.console,
              EndsWith("\nStandard output is the earlier survey: the result would be written over it\n\a"));
  EXPECT_EQ(fake.standard_output, "");
  fake.standard_output_identity = {};
  // /Y agrees to the replacing of an old report, but does not lift this refusal.
  EXPECT_EQ(run(fake, {"/DATA", "/COLD.JSONL", "/J", "/OOLD.JSONL", "/Y"}), 1);
  EXPECT_THAT(
      fake.console,
      EndsWith("\nThe report OLD.JSONL would be written over the earlier survey: name another with /O\n\a"));
  EXPECT_EQ(fake.file_content("C:\\WORK\\OLD.JSONL"), before);
  // A survey that is not there.
  EXPECT_EQ(run(fake, {"/CNONE.JSONL"}), 1);
  EXPECT_THAT(fake.console,
              EndsWith("\nCannot read the earlier survey NONE.JSONL: No such file or directory\n\a"));
}

// Work beside the run (the check of the earlier survey beside the walk,
// its second reading beside the pass) that a worker is still at when the
// run ends early runs to its end then: what it reads is still there.
TEST_F(SurveyRun, WorkBesideTheRunEndsWithIt) {
  for (int i = 0; i < 1100; ++i) fake.add_dir(format("C:\\DATA\\SUB\\D%04d", i));
  survey();
  // Work handed to the background now starts late, so it is still unfinished when the run ends by
  // an error, which is the case this test is about.
  fake.background_runs_late = true;
  // During the walk, with the check under way; during the pass, with a
  // batch of the second reading under way.
  for (const char* failing : {"C:\\DATA\\OLD", "C:\\DATA\\SUB\\D0600"}) {
    SCOPED_TRACE(failing);
    fake.failing = {failing};
    fake.console.clear();
    EXPECT_EQ(run(fake, {"/DATA", "/COLD.JSONL", "/OCHANGES.TXT", "/Y"}), 1);
    EXPECT_THAT(fake.console, HasSubstr(std::string("Cannot read: ") + failing + ": Too many open files"));
  }
  // The same platform is used once more without errors. The two runs that ended early have left
  // the survey as it was, and a full comparison still works.
  fake.failing.clear();
  EXPECT_THAT(changes(), HasSubstr("No changes"));
}

#ifndef _WIN32
// --- The real binary: surveys that other programs read back.

class SurveyBinary : public ::testing::Test {
 protected:
  // Other readers check what the runs wrote, where they are installed; the
  // runs and their own checks need none.
  void SetUp() override {
    // The shell returns 0 only when both programs are found, so one missing reader is enough to
    // skip the checks that need them.
    readers_ = std::system("command -v jq >/dev/null && command -v python3 >/dev/null") == 0;
  }
  static constexpr const char* kNoReaders = "jq and python3 read the surveys back";
  static void make(const std::filesystem::path& path, std::size_t size) {
    // Opening the stream empties an existing file, so calling this again with another size is how
    // the tests make a file grow or shrink.
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  }
  /// Runs `command` in a shell; its standard output.
  static std::string shell(const std::string& command) {
    std::string out;
    // Only standard output comes through the pipe, and the exit status is not looked at. A command
    // that fails shows as missing output, which then differs from what the test expects.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
  }
  TempDir dir;
  bool readers_ = false;
};

// The manual's two jq examples, as it prints them, run on a real survey:
// each file named by its directory's record, each subtree by its path.
TEST_F(SurveyBinary, TheManualsQueriesGiveTheLargestFilesAndDirectories) {
  if (!readers_) GTEST_SKIP() << kNoReaders;
  // The command of the manual's example block that follows `lead`, with
  // its few escapes undone.
  const auto manual_example = [](const std::string& lead) {
    const std::string page = read_all(std::filesystem::path(TALLEX_SOURCE_DIR) / "man" / "tallex.1");
    // The example stands between the .nf and .fi requests of the page source. The + 4 skips ".nf"
    // and its line end, so the command starts at its own first character.
    const std::size_t begin = page.find(".nf\n", page.find(lead)) + 4;
    std::string command = page.substr(begin, page.find(".fi\n", begin) - begin);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\\-", "-"}, {"\\(aq", "'"}}) {
      // The search goes on behind the text just put in, so a replacement is never searched again.
      for (std::size_t at = 0; (at = command.find(from, at)) != std::string::npos; at += to.size())
        command.replace(at, from.size(), to);
    }
    return command;
  };
  const std::filesystem::path tree = dir.path() / "tree";
  std::filesystem::create_directories(tree / "a" / "deep");
  std::filesystem::create_directories(tree / "b");
  // Twelve small files of 1 to 12 bytes make 78 bytes. With the three large ones that is more than
  // ten files, so the first query really has to cut its list, after f6.
  for (std::size_t i = 1; i <= 12; ++i) make(tree / "b" / ("f" + std::to_string(i)), i);
  make(tree / "top.bin", 500);
  make(tree / "a" / "x.bin", 300);
  make(tree / "a" / "deep" / "y.bin", 400);
  ASSERT_EQ(run_binary(tree, {"/J", "/Osurvey.jsonl"}).status, 0);
  const std::string at = "cd '" + tree.string() + "' && ";
  const std::string top = tree.string();
  EXPECT_EQ(shell(at + manual_example("The ten largest files")),
            "500\t" + top + "/top.bin\n400\t" + top + "/a/deep/y.bin\n300\t" + top + "/a/x.bin\n12\t" + top +
                "/b/f12\n11\t" + top + "/b/f11\n10\t" + top + "/b/f10\n9\t" + top + "/b/f9\n8\t" + top +
                "/b/f8\n7\t" + top + "/b/f7\n6\t" + top + "/b/f6\n");
  std::string largest = manual_example("The largest directories");
  ASSERT_EQ(largest.rfind("tallex ", 0), 0U) << largest;
  // The manual calls the program by its plain name, which may be missing from the path or be
  // another build. The 6 letters are replaced by the path of the binary under test, and the rest
  // of the example runs as printed.
  largest.replace(0, 6, TALLEX_BINARY);
  // The first survey lay in the tree; without it, the tree holds 1,278 bytes.
  std::filesystem::remove(tree / "survey.jsonl");
  // The exec silences the error output of the whole command line, so the lines the program writes
  // there do not mix with the test's own. Each directory counts with all below it: a has 300 +
  // 400, and the top 1,278.
  EXPECT_EQ(shell(at + "exec 2>/dev/null; " + largest),
            "1278\t" + top + "\n700\t" + top + "/a\n400\t" + top + "/a/deep\n78\t" + top + "/b\n");
}

// The /?C page's own example, in the tree it surveys: the survey and the
// change report lie in the tree, and are not compared, by which file they
// are; a file of the same name elsewhere is.
TEST_F(SurveyBinary, TheRunsOwnFilesAreNotCompared) {
  const std::filesystem::path tree = dir.path() / "tree";
  std::filesystem::create_directories(tree / "sub");
  make(tree / "data.bin", 100);
  // This file has the survey's name but lies in another directory. It is part of the tree and must
  // be compared, as the end of the test shows.
  make(tree / "sub" / "last.jsonl", 7);
  ASSERT_EQ(run_binary(tree, {"/J", "/Olast.jsonl"}).status, 0);
  // Each run's report stays out of what it compares; it is a file of the
  // tree for the next run, so each run takes the last one's away.
  const struct {
    std::vector<std::string> arguments;
    const char* report;
    const char* holds;
  } runs[] = {
      {{"/Clast.jsonl", "/J", "/Ochanges.jsonl"},
       "changes.jsonl",
       R"("files_added":0,"files_removed":0,"files_changed":0,)"},
      {{"/Clast.jsonl"}, "TALLEX-C", "\nNo changes: "},
      {{"/Clast.jsonl", "/T"}, nullptr, nullptr},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.arguments.back());
    const Outcome run = run_binary(tree, r.arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    // The run with /T has no report file, so its result is looked for on standard output and there
    // is nothing to remove afterwards.
    if (r.report == nullptr) {
      EXPECT_THAT(run.out, HasSubstr("No changes"));
      continue;
    }
    EXPECT_THAT(read_all(tree / r.report), HasSubstr(r.holds));
    std::filesystem::remove(tree / r.report);
  }
  // A report that replaces an old one is written beside it: neither is
  // compared.
  make(tree / "TALLEX-C", 5);
  ASSERT_EQ(run_binary(tree, {"/Clast.jsonl", "/Y"}).status, 0);
  EXPECT_THAT(read_all(tree / "TALLEX-C"), HasSubstr("\nNo changes: "));
  std::filesystem::remove(tree / "TALLEX-C");
  // The file grows from 7 to 9 bytes and is reported as changed. If files were left out by name,
  // this change would be lost.
  make(tree / "sub" / "last.jsonl", 9);
  ASSERT_EQ(run_binary(tree, {"/Clast.jsonl"}).status, 0);
  const std::string report = read_all(tree / "TALLEX-C");
  EXPECT_THAT(report, HasSubstr("\n >   last    .jsonl           9  "));
  EXPECT_THAT(report, HasSubstr("\n        Files added:             0\n"));
  EXPECT_THAT(report, HasSubstr("      Files changed:             1\n"));
}

TEST_F(SurveyBinary, SurveysRoundTripThroughOtherReaders) {
  if (!readers_) GTEST_SKIP() << kNoReaders;
  const std::filesystem::path tree = dir.path() / "tree";
  std::filesystem::create_directories(tree / "sub" / "deeper");
  std::filesystem::create_directories(tree / "empty");
  // The names cover what JSON has to escape, what is not UTF-8 and a name of 255 bytes, the usual
  // limit of a file system. Their sizes run from 1 to 10, 55 bytes together, so the whole tree
  // holds 55 + 1,000 + 123,456 = 124,511 bytes in 12 files.
  const std::vector<std::string> names{
      "plain.txt",   "say \"hi\".doc", "back\\slash", std::string("ctl\x01\x1f\x7f"), "tab\there",
      "caf\xc3\xa9", "latin\xe9",      "bad\xff\xfe", std::string(255, 'L'),          "new\nline"};
  std::size_t size = 1;
  for (const std::string& name : names) make(tree / name, size++);
  make(tree / "sub" / "a.TXT", 1000);
  make(tree / "sub" / "deeper" / "b.txt", 123456);

  // Sorting, width and blocks leave the totals alone. The pattern *.txt finds a.TXT too, as case
  // does not count: 1 + 1,000 + 123,456 = 124,457 bytes in 3 files.
  const struct {
    std::vector<std::string> switches;
    std::string files;
    std::string bytes;
  } cases[] = {
      {{}, "12", "124511"},
      {{"/SS", "/B"}, "12", "124511"},
      {{"/F*.txt"}, "3", "124457"},
      {{"/SN", "/W200"}, "12", "124511"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switches.empty() ? "" : c.switches.front());
    std::vector<std::string> arguments{"./tree", "/J", "/Osurvey.jsonl", "/Y"};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    const Outcome survey = run_binary(dir.path(), arguments);
    ASSERT_EQ(survey.status, 0) << survey.err;
    std::vector<std::string> text{"./tree", "/Oreport.txt", "/Y"};
    text.insert(text.end(), c.switches.begin(), c.switches.end());
    // The same switches make a text report of the same tree, so the two outputs can be checked
    // against each other further down. /Y replaces the files of the case before.
    ASSERT_EQ(run_binary(dir.path(), text).status, 0);
    const std::string report = read_all(dir.path() / "report.txt");

    const std::string at = "cd '" + dir.path().string() + "' && ";
    EXPECT_EQ(shell(at + "python3 -m json.tool --json-lines survey.jsonl >/dev/null && echo valid"),
              "valid\n");
    EXPECT_EQ(shell(at + "jq -r 'select(.type==\"summary\") | \"\\(.files) \\(.bytes)\"' survey.jsonl"),
              c.files + " " + c.bytes + "\n");
    EXPECT_EQ(shell(at + "jq -s '[.[] | select(.type==\"file\") | .size] | add // 0' survey.jsonl"),
              c.bytes + "\n");
    // The text report's figures: files and bytes of each directory.
    const std::string per_directory = shell(
        at + "jq -r 'select(.type==\"directory\" and .files > 0) | \"\\(.files) \\(.bytes)\"' survey.jsonl");
    std::string from_report;
    for (std::size_t line = report.find(" file"); line != std::string::npos;
         line = report.find(" file", line + 1)) {
      // The row is the whole line around the match. On the first line rfind finds nothing, and
      // npos + 1 gives 0, the start of the text.
      const std::size_t start = report.rfind('\n', line) + 1;
      const std::string row = report.substr(start, report.find('\n', line) - start);
      int count = 0;
      char bytes[64] = {};
      // A directory's row reads as a count, the word "file" or "files" and the bytes. A line that
      // merely contains the word, and does not start with a number, gives fewer than two values
      // and is passed over.
      if (std::sscanf(row.c_str(), "%d %*s %63s", &count, bytes) != 2) continue;
      std::string digits;
      for (const char ch : std::string(bytes)) {
        // The report groups its digits with commas and the survey does not, so they are dropped
        // before the two are compared.
        if (ch != ',') digits += ch;
      }
      from_report += std::to_string(count) + " " + digits + "\n";
    }
    EXPECT_EQ(per_directory, from_report);
  }
  // Every name comes back byte for byte.
  const std::string script =
      "import base64, json, sys\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "    r = json.loads(line)\n"
      "    if r.get('type') == 'file':\n"
      "        b = base64.b64decode(r['name_base64']) if 'name_base64' in r else r['name'].encode('utf-8')\n"
      "        print(b.hex())\n";
  // The names are printed in hexadecimal because some hold line ends, control characters or bytes
  // that are not UTF-8. One line per name can then be sorted and compared without loss.
  std::ofstream(dir.path() / "names.py") << script;
  ASSERT_EQ(run_binary(dir.path(), {"./tree", "/J", "/Osurvey.jsonl", "/Y", "/SN"}).status, 0);
  const std::string hex = shell("cd '" + dir.path().string() + "' && python3 names.py survey.jsonl | sort");
  std::vector<std::string> expected;
  for (std::string name : names) {
    std::string h;
    // The cast matters where char is signed: \xe9 would otherwise be passed as a negative number
    // and print as ffffffe9.
    for (const char ch : name) h += format("%02x", static_cast<unsigned char>(ch));
    expected.push_back(h);
  }
  // These are a.TXT and b.txt from the subdirectories, byte by byte: 61 is a, 2e the dot, 54 58 54
  // is TXT.
  expected.push_back("612e545854");
  expected.push_back("622e747874");
  std::sort(expected.begin(), expected.end());
  std::string want;
  for (const std::string& h : expected) want += h + "\n";
  EXPECT_EQ(hex, want);
}

// A directory whose name holds a backslash is left out where its parent's
// listing puts it: after a sibling's whole subtree ("hide", then
// "hide\me"). The survey stays one that a comparison reads; such a
// directory that came or went counts as added or removed, and the changes
// before it stay with their own directories. A file of the first second
// of 1970 keeps its time.
TEST_F(SurveyBinary, WhatIsLeftOutKeepsTheSurveyComparable) {
  const std::filesystem::path tree = dir.path() / "tree";
  std::filesystem::create_directories(tree / "a" / "old1");
  std::filesystem::create_directories(tree / "a" / "old2");
  std::filesystem::create_directories(tree / "b\\x");
  std::filesystem::create_directories(tree / "hide" / "sub");
  std::filesystem::create_directories(tree / "hide\\me" / "deeper");
  std::filesystem::create_directories(tree / "hidf");
  make(tree / "a" / "old1" / "f", 100);
  make(tree / "a" / "old2" / "f", 100);
  make(tree / "hide" / "sub" / "x", 1);
  make(tree / "hide\\me" / "deeper" / "big.bin", 5000);
  make(tree / "hidf" / "y", 2);
  make(tree / "epoch", 3);
  // Time 0 is set on purpose: a program that takes 0 as "no time" would write null here.
  std::filesystem::last_write_time(
      tree / "epoch", std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_seconds{}));
  const Outcome survey = run_binary(dir.path(), {"./tree", "/J", "/Oold.jsonl"});
  // The survey is written, but its status is 1 because the directories with a backslash in their
  // names were left out.
  EXPECT_EQ(survey.status, 1) << survey.err;
  const std::string at = "cd '" + dir.path().string() + "' && ";
  const std::string top = TempDir::to_dos(tree);
  if (readers_) {
    EXPECT_EQ(shell(at + "jq -r 'select(.name==\"epoch\") | .modified' old.jsonl"),
              "1970-01-01T00:00:00+00:00\n");
    EXPECT_EQ(shell(at + "jq -r 'select(.type==\"directory\") | \"\\(.path) \\(.left_out)\"' old.jsonl"),
              top + " false\n" + top + "\\a false\n" + top + "\\a\\old1 false\n" + top + "\\a\\old2 false\n" +
                  top + "\\b\\x true\n" + top + "\\hide false\n" + top + "\\hide\\sub false\n" + top +
                  "\\hide\\me true\n" + top + "\\hidf false\n");
  }

  // These changes give three directories removed (old1, old2 and b\x), one added (n\w) and one
  // file changed, from 2 to 20 bytes. The files of old1 and old2 make the 200 bytes that "a"
  // loses.
  std::filesystem::remove_all(tree / "a" / "old1");
  std::filesystem::remove_all(tree / "a" / "old2");
  std::filesystem::remove(tree / "b\\x");
  std::filesystem::create_directories(tree / "n\\w");
  make(tree / "hidf" / "y", 20);
  const Outcome changes = run_binary(dir.path(), {"./tree", "/Cold.jsonl", "/Ochanges.txt"});
  EXPECT_EQ(changes.status, 1) << changes.err;
  EXPECT_THAT(changes.err, Not(HasSubstr("Cannot compare")));
  const std::string report = read_all(dir.path() / "changes.txt");
  const auto block = [&report](const std::string& path) {
    // The line end after the path makes the match exact, so looking for one directory cannot find
    // another whose path only starts the same. A heading that is not there gives an empty text,
    // and the expectation on it fails.
    const std::size_t heading = report.find("* " + path + "\n");
    return heading == std::string::npos ? std::string()
                                        : report.substr(heading, report.find("\n\n", heading) - heading);
  };
  EXPECT_THAT(block(top + "\\hide\\me"), HasSubstr("     Not compared: it could not be read now"));
  EXPECT_THAT(block(top + "\\b\\x"), HasSubstr("     Removed, not compared: it could not be read then"));
  EXPECT_THAT(block(top + "\\n\\w"), HasSubstr("     Added, not compared: it could not be read now"));
  EXPECT_THAT(report, HasSubstr("   0 files                +18 bytes   1 changed\n"));
  EXPECT_THAT(report, HasSubstr("\n      Files changed:             1\n"
                                "  Directories added:             1\n"
                                "Directories removed:             3\n"));
  // The two removed below "a" shrink "a", not the directory after them.
  EXPECT_THAT(report, HasSubstr("\nSubtrees that shrank most:\n              -200 bytes       -2 files  " +
                                top + "\\a\n"));
}

// Siblings are met in the walk's own order, by the bytes of their names
// ("B" before "\\", "b" before "b\\x"), and a directory only at its own
// depth: "b\\x", left out, and "x" in "b" have one path.
TEST_F(SurveyBinary, DirectoriesNamedWithABackslashAreMetInTheirPlace) {
  const std::filesystem::path tree = dir.path() / "tree";
  // In byte order these are "B" (0x42), the lone backslash (0x5c), "b" (0x62) and then "b\x". An
  // order that ignores case would put "b" before the backslash, and the two walks would no longer
  // meet.
  for (const char* name : {"\\", "B", "b", "b\\x"}) std::filesystem::create_directories(tree / name);
  ASSERT_EQ(run_binary(dir.path(), {"./tree", "/J", "/Oold.jsonl"}).status, 1);
  // Now "B" gets a subdirectory x, and the left out "b\x" gives way to a true x inside "b". Both
  // the old and the new one are written as the path b\x, and only the depth, 1 or 2, tells them
  // apart.
  std::filesystem::create_directories(tree / "B" / "x");
  std::filesystem::remove(tree / "b\\x");
  std::filesystem::create_directories(tree / "b" / "x");
  make(tree / "b" / "x" / "f", 6);
  const Outcome changes = run_binary(dir.path(), {"./tree", "/Cold.jsonl", "/J", "/Ochanges.jsonl"});
  EXPECT_EQ(changes.status, 1) << changes.err;
  if (!readers_) GTEST_SKIP() << kNoReaders;
  const std::string at = "cd '" + dir.path().string() + "' && ";
  // The two added are the directories named x. The one removed is "b\x". Not compared are "b\x"
  // and the lone backslash, neither of which could be read. The file of 6 bytes is the only one
  // added.
  EXPECT_EQ(shell(at + "jq -c 'select(.type==\"summary\") | [.directories_added, .directories_removed, "
                       ".not_compared, .files_added, .bytes_added]' changes.jsonl"),
            "[2,1,2,1,6]\n");
  EXPECT_EQ(shell(at + "jq -r 'select(.type==\"directory\") | \"\\(.depth) \\(.standing)\"' changes.jsonl"),
            "2 added\n1 unread_now\n2 added\n1 removed_unread\n");
}

// Times of any year a file can hold are written whole, with a sign past
// four digits of year, and read back: the survey compares with itself.
TEST_F(SurveyBinary, TimesOfEveryYearComeBack) {
  // tmpfs keeps any 64-bit time; a disk clamps it to its own range.
  std::string pattern = "/dev/shm/tallex-years-XXXXXX";
  // mkdtemp writes the name it has chosen into the string it is given, so `pattern` holds the path
  // of the new directory afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm to hold far times";
  const std::filesystem::path tree = pattern;
  // The rows stand in the byte order of their names, since the expected text is built in this
  // order and compared with the survey's. The pair 253402300799 and 253402300800 is the last
  // second of the year 9999 and the first one that needs five digits and a sign.
  const struct {
    const char* name;
    std::int64_t seconds;
    const char* text;
  } times[] = {
      {"y0001", -62135596800, "0001-01-01T00:00:00+00:00"},
      {"y10000", 253402300800, "+10000-01-01T00:00:00+00:00"},
      {"y1969", -1, "1969-12-31T23:59:59+00:00"},
      {"y1970", 0, "1970-01-01T00:00:00+00:00"},
      {"y9999", 253402300799, "9999-12-31T23:59:59+00:00"},
      {"ylast", INT64_MAX, "+292277026596-12-04T15:30:07+00:00"},
  };
  std::string expected;
  bool held = true;
  for (const auto& t : times) {
    make(tree / t.name, 1);
    const timespec stamps[2] = {{t.seconds, 0}, {t.seconds, 0}};
    struct stat status {};
    // The time is read back after it is set, as a file system may accept a time and store another.
    // One row that is not kept turns `held` off for good, and the comparison is then skipped, not
    // failed.
    held = held && ::utimensat(AT_FDCWD, (tree / t.name).c_str(), stamps, 0) == 0 &&
           ::stat((tree / t.name).c_str(), &status) == 0 && status.st_mtim.tv_sec == t.seconds;
    expected += std::string(t.name) + " " + t.text + "\n";
  }
  if (held) {
    ASSERT_EQ(run_binary(dir.path(), {tree.string(), "/J", "/Oold.jsonl"}).status, 0);
    const std::string at = "cd '" + dir.path().string() + "' && ";
    EXPECT_EQ(shell(at + "jq -r 'select(.type==\"file\") | \"\\(.name) \\(.modified)\"' old.jsonl"),
              expected);
    const Outcome changes = run_binary(dir.path(), {tree.string(), "/Cold.jsonl", "/Ochanges.txt"});
    EXPECT_EQ(changes.status, 0) << changes.err;
    EXPECT_THAT(read_all(dir.path() / "changes.txt"), HasSubstr("\nNo changes: "));
  }
  // The tree lies outside the test's own temporary directory, so it is removed here by hand,
  // before the skip below can leave the function.
  std::filesystem::remove_all(tree);
  if (!held) GTEST_SKIP() << "/dev/shm does not hold every time";
}

// Where the program reads `file` now: its descriptor's offset, or -1
// when it has none open on it.
long long offset_in(pid_t child, const std::filesystem::path& file) {
  const std::filesystem::path fds = "/proc/" + std::to_string(child) + "/fd";
  std::error_code ignored;
  for (const auto& fd : std::filesystem::directory_iterator(fds, ignored)) {
    // Each entry is a link to the open file's full path. `file` therefore has to be given as an
    // absolute path without links in it, or it never matches.
    if (std::filesystem::read_symlink(fd.path(), ignored) != file) continue;
    std::ifstream info("/proc/" + std::to_string(child) + "/fdinfo/" + fd.path().filename().string());
    std::string key;
    long long offset = -1;
    // The first line of fdinfo is "pos:" and the offset in bytes. The program moves this offset by
    // its reads, so it tells from outside how far the reading has come.
    if (info >> key >> offset && key == "pos:") return offset;
  }
  return -1;
}

// An interrupt while the earlier survey is checked, or read the second
// time while the report is written, is taken by the main thread whichever
// thread the signal meets: the run ends by it, with "Program Interrupted",
// and a report that was opened holds the Bad End line.
TEST_F(SurveyBinary, AnInterruptDuringEitherReadingEndsTheRun) {
  if (!std::filesystem::exists("/proc/self/fdinfo")) GTEST_SKIP() << "no /proc here";
  const std::filesystem::path tree = dir.path() / "tree";
  std::filesystem::create_directories(tree);
  ASSERT_EQ(run_binary(dir.path(), {"./tree", "/J", "/Oold.jsonl"}).status, 0);
  // The survey of a wide tree that has gone since: every directory of it
  // is read twice, and the second time shown as removed.
  const std::string top = TempDir::to_dos(tree);
  std::string survey = read_all(dir.path() / "old.jsonl");
  // Only the header of the real survey is kept. The made-up records then stand under a first line
  // that fits the program and this start directory.
  survey.erase(survey.find('\n') + 1);
  std::string escaped;
  // The path goes into JSON text, so each backslash is doubled. The literals below have four for
  // the same reason: C++ makes two of them, and JSON one.
  for (const char c : top) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  constexpr int kDirectories = 40000;
  survey += R"({"type":"directory","path":")" + escaped +
            R"(","depth":0,"modified":null,"attributes":[],"files":0,"bytes":0,"left_out":false})"
            "\n";
  // Six digits with leading zeros keep the directories in the order the check asks for. Each has
  // one file of 1 byte, so files and bytes are both 40,000 in the summary, and the directories one
  // more for the start.
  for (int i = 0; i < kDirectories; ++i) {
    survey +=
        R"({"type":"directory","path":")" + escaped + format("\\\\d%06d", i) +
        R"(","depth":1,"modified":null,"attributes":[],"files":1,"bytes":1,"left_out":false})"
        "\n"
        R"({"type":"file","name":"f","size":1,"modified":"2026-12-21T10:30:00+00:00","attributes":["ARCHIVE"]})"
        "\n";
  }
  survey += format(R"({"type":"summary","files":%d,"directories":%d,"bytes":%d,"depth":1,)", kDirectories,
                   kDirectories + 1, kDirectories) +
            R"("longest_name":1,"longest_path":1,"left_out":0})"
            "\n";
  const std::filesystem::path earlier = dir.path() / "big.jsonl";
  std::ofstream(earlier, std::ios::binary) << survey;
  const auto size = static_cast<long long>(survey.size());
  const std::filesystem::path report = dir.path() / "changes.txt";

  for (const bool second : {false, true}) {
    for (const char* threads : {"TALLEX_THREADS=1", "TALLEX_THREADS=4"}) {
      SCOPED_TRACE(std::string(second ? "the second reading, " : "the check, ") + threads);
      // A report left by the round before would make the check look as if the report were already
      // open.
      std::filesystem::remove(report);
      const auto err_path = dir.path() / "err";
      const pid_t child = ::fork();
      if (child == 0) {
        exec_child(TALLEX_BINARY, dir.path(), {"./tree", "/Cbig.jsonl", "/Ochanges.txt"},
                   ::open("/dev/null", O_RDONLY), ::open("/dev/null", O_WRONLY),
                   ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), {}, {threads});
      }
      // The moment to interrupt: the survey read half-way, and the report
      // not yet there (the check) or there (the second reading). Looked
      // for while the run goes on, and looked at again once it is stopped,
      // so that a loaded machine slows the run no more than it must.
      const auto at_the_moment = [&] {
        const long long at = offset_in(child, earlier);
        bool opened = false;
        // A report under way may have a name with something added, so names that start with
        // changes.txt, with or without a dot before them, count as the report.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
          const std::string name = entry.path().filename().string();
          opened = opened || name.rfind("changes.txt", 0) == 0 || name.rfind(".changes.txt", 0) == 0;
        }
        // An offset of 0 means that the reading has not begun, and one equal to the size that it
        // is over. Together with the presence of the report this tells the first reading from the
        // second.
        return at > 0 && at < size && opened == second;
      };
      bool sent = false;
      bool ended = false;  // and waited for
      int status = 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!sent && !ended && std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(child, &status, WNOHANG) == child) {
          ended = true;
          break;
        }
        if (!at_the_moment()) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          continue;
        }
        ::kill(child, SIGSTOP);
        // Ended just before it could be stopped: too soon to interrupt.
        if (::waitpid(child, &status, WUNTRACED) == child && !WIFSTOPPED(status)) {
          ended = true;
          break;
        }
        // The program stands still now, so what is seen here remains true when the signal is sent.
        // If the moment has passed meanwhile, the program goes on and the loop tries again.
        if (at_the_moment()) {
          ::kill(child, SIGINT);
          sent = true;
        }
        ::kill(child, SIGCONT);
      }
      if (!sent) {
        // A child that has ended was already waited for above. Only one that still runs at the
        // deadline is killed and collected, so no process is left behind.
        if (!ended) {
          ::kill(child, SIGKILL);
          ::waitpid(child, &status, 0);
        }
        ADD_FAILURE() << "never met the reading to interrupt";
        continue;
      }
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      const std::string err = read_all(err_path);
      // The program must end by the signal itself, not with an exit status of its own, so that a
      // shell that started it sees the interrupt.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << err;
      EXPECT_THAT(err, EndsWith("\nProgram Interrupted\n")) << err;
      EXPECT_THAT(err, Not(HasSubstr("Cannot compare")));
      if (second) {
        EXPECT_THAT(read_all(report), EndsWith(" Bad End **********************\n"));
      } else {
        EXPECT_FALSE(std::filesystem::exists(report));
      }
    }
  }
}

TEST_F(SurveyBinary, ComparesWithLastWeeksSurvey) {
  const std::filesystem::path tree = dir.path() / "tree";
  std::filesystem::create_directories(tree / "keep");
  std::filesystem::create_directories(tree / "gone" / "inner");
  // These are the sizes that the figures at the end come from. Bytes added: 4,000 for grows.log, 9
  // for the new part and 1 for the name that is not UTF-8, 4,010 in all. Bytes removed: 3 for
  // becomes-dir and 50 for old.bin.
  make(tree / "keep" / "grows.log", 100);
  make(tree / "keep" / "stays.txt", 7);
  make(tree / "keep" / "becomes-dir", 3);
  make(tree / "gone" / "inner" / "old.bin", 50);
  make(tree / "bad\xff", 1);
  ASSERT_EQ(run_binary(dir.path(), {"./tree", "/J", "/Olast-week.jsonl"}).status, 0);

  make(tree / "keep" / "grows.log", 4100);
  std::filesystem::remove(tree / "keep" / "becomes-dir");
  std::filesystem::create_directories(tree / "keep" / "becomes-dir");
  make(tree / "keep" / "becomes-dir" / "part", 9);
  std::filesystem::remove_all(tree / "gone");
  make(tree / "bad\xff", 2);
  // The same size, a new time to the nanosecond.
  const std::filesystem::path stays = tree / "keep" / "stays.txt";
  // The size stays at 7, and the record shows "7 7". The file counts as changed only because times
  // are compared down to the nanosecond.
  std::filesystem::last_write_time(stays,
                                   std::filesystem::last_write_time(stays) + std::chrono::nanoseconds(1));

  const Outcome changes = run_binary(dir.path(), {"./tree", "/Clast-week.jsonl", "/J", "/Ochanges.jsonl"});
  ASSERT_EQ(changes.status, 0) << changes.err;
  // The skip comes after the two runs and their status, so these are tested even where jq and
  // python3 are missing.
  if (!readers_) GTEST_SKIP() << kNoReaders;
  const std::string at = "cd '" + dir.path().string() + "' && ";
  EXPECT_EQ(
      shell(at + "jq -c 'select(.type==\"summary\") | [.files_added, .files_removed, .files_changed, "
                 ".directories_added, .directories_removed, .bytes_added, .bytes_removed]' changes.jsonl"),
      "[1,2,3,1,2,4010,53]\n");
  EXPECT_EQ(
      shell(at + "jq -r 'select(.type==\"changed\") | \"\\(.name // .name_base64) \\(.was.size) \\(.size)\"' "
                 "changes.jsonl | sort"),
      "YmFk/w== 1 2\ngrows.log 100 4100\nstays.txt 7 7\n");
  // The directories come in the order of a walk that merges then and now: a removed directory
  // stands where it used to be, with what was below it right behind, before "keep", which follows
  // it by name.
  EXPECT_EQ(
      shell(at +
            "jq -r 'select(.type==\"directory\") | \"\\(.standing) \\(.path | split(\"\\\\\") | last)\"' "
            "changes.jsonl"),
      "kept tree\nremoved gone\nremoved inner\nkept keep\nadded becomes-dir\n");
}

#endif  // _WIN32

}  // namespace
}  // namespace tallex
