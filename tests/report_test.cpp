// Directory headings, file lines, sub-totals and the summary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "report/dir_lines.h"
#include "report/report_writer.h"
#include "report/subtotals.h"
#include "report/summary.h"
#include "test_support.h"

namespace tallex {
namespace {

using namespace tallex::testing;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Compares report text with exact expected strings, from single headings, file lines and
// sub-totals up to whole runs. The narrow tests write through a ReportLines of a chosen width into
// the StringSink held beside it and read the text back. The golden and width tests fill a
// FakePlatform with a tree, call run with command-line switches and read the report from the fake
// file D:\OUT. The roll-up tests work on plain lists of depths and figures. No test changes
// anything another one uses, so their order does not matter.
struct Lines {
  explicit Lines(int width) : report(sink, width) {}
  // Counts the line feeds that reached the sink, so a heading, which starts with a line break,
  // counts as at least two.
  std::size_t lines() const {
    return static_cast<std::size_t>(std::count(sink.text().begin(), sink.text().end(), '\n'));
  }
  // Has to stay above report: members are built in this order, and report is constructed with this
  // sink.
  StringSink sink;
  ReportLines report;
};

DirNode node(const std::string& path, std::uint32_t attributes = kAttrDirectory) {
  DirNode dir;
  dir.name = path;
  dir.attributes = attributes;
  dir.date = fdate(1994, 3, 4);
  dir.time = ftime(5, 6, 8);
  return dir;
}

// A heading of a directory made by `node`, whose name is its path.
void write_heading(ReportLines& report, const DirNode& dir) { report.write_dir_heading(dir, dir.name); }

// Every line feed is a line, in writes of any length, whatever bytes lie
// around it (some differ from a line feed by one bit).
TEST(ReportWriter, CountsEveryLineFeed) {
  FakePlatform fake;
  ReportWriter writer(fake.open_report("D:\\R"), "D:\\R", false);
  // The length is given because the fifth byte is a NUL, at which a plain literal would end. The
  // literal is split so that the letter a is not read as part of the hex escape before it.
  const std::string bytes(
      "\n\x0B\x8A\x08\0\xFF"
      "a\n\x0A\x1A",
      10);
  std::uint32_t feeds = 0;
  for (std::size_t length = 1; length <= 40; ++length) {
    std::string text;
    // A step of 7 through 10 bytes visits all of them before repeating, and the length shifts the
    // start. Length 3 takes bytes 3, 0 and 7, two of them line feeds.
    for (std::size_t i = 0; i < length; ++i) text += bytes[(i * 7 + length) % bytes.size()];
    feeds += static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
    writer.write(text);
  }
  // The writer counts across all 40 writes, so it is compared with the running sum and not with
  // the last text.
  EXPECT_EQ(writer.lines(), feeds);
  EXPECT_TRUE(writer.close());
}

TEST(DirHeading, ShortPathsStayOnTheHeadingLine) {
  Lines out(80);
  write_heading(out.report, node("C:\\", kAttrDirectory | kAttrHidden));
  // A root shows no date or time of its own.
  EXPECT_EQ(out.sink.text(), "\n* C:\\" + std::string(26, ' ') + "  --.--.-- --:--:--        HIDDEN        \n");
  EXPECT_EQ(out.lines(), 2u);

  Lines wide(132);
  // This path still gets the short layout: 2 + 26 + 55 + 2 = 85 characters stand before the date,
  // 52 more than the 33 at width 80, which is the difference of the two widths.
  const std::string path = "C:\\" + std::string(23, 'P');  // 26 characters
  write_heading(wide.report, node(path, kAttrDirectory | kAttrReadOnly | kAttrArchive));
  EXPECT_EQ(wide.sink.text(), "\n* " + path + std::string(55, ' ') + "  94.03.04 05:06:08   READ               ARCHIVE\n");
}

TEST(DirHeading, LongPathsWrapAtBackslashes) {
  // 27 characters at width 80: the path fills its line, the figures follow on one of their own.
  Lines out(80);
  // With the marker in front the path takes 29 columns. The date on the next line still starts
  // after 1 + 28 + 4 = 33 characters, the same column as in a heading that fits on one line.
  const std::string path27 = "C:\\" + std::string(24, 'Q');
  write_heading(out.report, node(path27));
  EXPECT_EQ(out.sink.text(), "\n* " + path27 + "\n&" + std::string(28, ' ') + "    94.03.04 05:06:08" +
                                 std::string(22, ' ') + "\n");
  EXPECT_EQ(out.lines(), 3u);

  // At width 132 a 40-character path stays; the leading line break takes a column.
  Lines wide(132);
  const std::string path40 = "C:\\" + std::string(37, 'R');
  // Here 2 + 40 + 38 + 4 = 84 characters stand before the date, one fewer than for the
  // 26-character path in the test above. Both positions are part of the layout, so the two must
  // not be evened out.
  write_heading(wide.report, node(path40));
  EXPECT_EQ(wide.sink.text(), "\n* " + path40 + std::string(38, ' ') + "    94.03.04 05:06:08" +
                                  std::string(22, ' ') + "\n");
  EXPECT_EQ(wide.lines(), 2u);
  EXPECT_EQ(wide.sink.text().find("94.03.04"), 85u);  // column 85 counting the line break

  // Several lines, each within the width, continued with "&    ".
  Lines wrapped(80);
  // The marker, the drive and the first two components with their backslashes take 2 + 3 + 31 + 31
  // = 67 columns. Another 30 would pass 80, so the line breaks there, and the backslash stays at
  // the end of the upper line.
  const std::string a(30, 'A'), b(30, 'B'), c(30, 'C');
  write_heading(wrapped.report, node("C:\\" + a + "\\" + b + "\\" + c));
  EXPECT_EQ(wrapped.sink.text(), "\n* C:\\" + a + "\\" + b + "\\\n" + "&    " + c + "\n" + "&" +
                                     std::string(28, ' ') + "    94.03.04 05:06:08" + std::string(22, ' ') + "\n");
  EXPECT_EQ(wrapped.lines(), 4u);

  // A component longer than the width stands on a line longer than it.
  Lines overlong(80);
  // With no backslash inside it the component cannot be broken, so it is moved whole to a
  // continuation line of 105 characters.
  const std::string huge(100, 'H');
  write_heading(overlong.report, node("C:\\X\\" + huge));
  EXPECT_EQ(overlong.sink.text(), "\n* C:\\X\\\n&    " + huge + "\n&" + std::string(28, ' ') +
                                      "    94.03.04 05:06:08" + std::string(22, ' ') + "\n");
}

TEST(FileLine, ColumnsAndNameCell) {
  FileEntry file;
  // Name and extension are stored apart, which lets the cell pad the name to eight and line up the
  // extensions: README, two blanks, then .TXT.
  split_file_name("README.TXT", file);
  file.size = 1234;
  file.date = fdate(1994, 12, 31);
  file.time = ftime(23, 59, 58);
  file.attributes = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
  Lines out(80);
  const DirNode dir = node("C:\\D");
  out.report.write_dir_heading(dir, dir.name);
  out.report.write_file_line(file);
  // The same entry goes out twice, so anything the first line left behind in the report would show
  // as a difference in the second.
  out.report.write_file_line(file);
  const std::string line = "     README  .TXT         1,234  94.12.31 23:59:58   READ HIDDEN SYSTEM ARCHIVE\n";
  EXPECT_EQ(out.sink.text(), "\n* C:\\D" + std::string(25, ' ') + "  94.03.04 05:06:08" +
                                 std::string(22, ' ') + "\n" + line + line);
  EXPECT_EQ(line.size(), 80u);  // W - 1 characters and the line feed
  EXPECT_EQ(out.lines(), 4u);
}

TEST(FileLine, LongNamesAndWideFigures) {
  Lines out(80);
  const DirNode dir = node("C:\\D");
  out.report.write_dir_heading(dir, dir.name);
  FileEntry fits;
  // The extension counts as four characters although .XY has three, because it is padded; that is
  // where the second blank before the size comes from.
  split_file_name("ABCDEFGHIJ.XY", fits);  // 10 + 4 = 14 characters: fits
  // With its commas the figure has 13 characters, but the size field has 11. It is printed in full
  // and pushes the date two columns to the right.
  fits.size = 1'000'000'000;
  // The time stays unset. Next to a real date it prints as 00:00:00, while the entry below, which
  // has no date either, shows dashes for both.
  fits.date = fdate(2000, 1, 1);
  out.report.write_file_line(fits);
  FileEntry alone;
  split_file_name("ABCDEFGHIJK.XY", alone);  // 15: on a line of its own
  out.report.write_file_line(alone);
  const std::string text = out.sink.text();
  // The search starts at 1 to pass the line break that opens the heading; the next line feed ends
  // the heading, and the file lines follow it.
  const std::string body = text.substr(text.find('\n', 1) + 1);
  EXPECT_EQ(body, "     ABCDEFGHIJ.XY  1,000,000,000  00.01.01 00:00:00" + std::string(22, ' ') + "\n" +
                      "     ABCDEFGHIJK.XY \n&" + std::string(18, ' ') + " " + std::string(10, ' ') +
                      "0  --.--.-- --:--:--" + std::string(22, ' ') + "\n");
  EXPECT_EQ(out.lines(), 2u + 1u + 2u);
}

TEST(Summary, ShortFormWhenNothingMatched) {
  RunSettings settings;
  RunTotals totals;
  StringSink report;
  // The 3 leaves no trace in the text: without files the depth, length and total lines are all
  // dropped.
  write_summary(report, settings, totals, 3, false);
  EXPECT_EQ(report.text(), "\n\nNo files found that match File Search Specification\n");
  StringSink console;
  // Two things change for this call, the setting and the last argument. The text must stay the
  // same apart from the padded word in front.
  settings.totals_only = true;
  write_summary(console, settings, totals, 3, true);
  EXPECT_EQ(console.text(), padded78("Finished ") + report.text());
}

TEST(Summary, PluralsFollowExactlyOne) {
  // Only the value one takes the singular: 0, 11 and 21 are plural. The singular of character and
  // byte ends in a blank where the plural has its s, so both forms are equally long; File and
  // Directory get no such blank.
  const struct {
    std::uint32_t files, directories, longest_name, longest_path;
    const char* bytes;
    const char* text;
  } cases[] = {
      {1, 1, 1, 4, "1",
       "\nSub-directory depth:    0 deep\n  Longest file name:    1 character \n"
       "       Longest path:    4 characters\n\n1 File in 1 Directory using 1 byte \n"},
      {2, 3, 0, 1, "11",
       "\nSub-directory depth:    0 deep\n  Longest file name:    0 characters\n"
       "       Longest path:    1 character \n\n2 Files in 3 Directories using 11 bytes\n"},
      {1234, 1, 2, 2, "21",
       "\nSub-directory depth:    0 deep\n  Longest file name:    2 characters\n"
       "       Longest path:    2 characters\n\n1,234 Files in 1 Directory using 21 bytes\n"},
  };
  for (const auto& c : cases) {
    RunSettings settings;
    RunTotals totals;
    totals.files = c.files;
    totals.directories = c.directories;
    totals.longest_name = c.longest_name;
    totals.longest_path = c.longest_path;
    totals.bytes = DecimalText(c.bytes);
    StringSink out;
    write_summary(out, settings, totals, 0, false);
    EXPECT_EQ(out.text(), c.text) << c.bytes;
  }
}

TEST(Summary, BlockLines) {
  RunSettings settings;
  settings.block_accounting = true;
  settings.block_size = 4096;
  RunTotals totals;
  totals.files = 2;
  totals.directories = 2;
  totals.bytes = DecimalText("1234567890");
  // The figures belong together: 317,383 blocks of 4096 bytes are 1,300,000,768 bytes, and the
  // 1,234,567,890 actual bytes are 94.97 percent of that. Change one and the others have to
  // follow.
  totals.used_bytes = DecimalText("1300000768");
  totals.blocks = 317383;
  StringSink out;
  write_summary(out, settings, totals, 1, false);
  // Only the tail is compared, as the lines before it are covered by the plural cases.
  EXPECT_THAT(out.text(), EndsWith("\n\nActual bytes used:    1,300,000,768\n"
                                   "      Blocks used:          317,383\n"
                                   "Block Utilization:            94.97%\n"));
}

TEST(Summary, UtilisationFromNineLeadingDigits) {
  // The pairs include totals of different lengths, 9 digits against 10, which must be compared at
  // the same scale. A used figure of zero or an empty one gives 0 percent instead of a division by
  // zero, and the 30-digit pair is far beyond a 64-bit integer.
  const struct {
    const char* bytes;
    const char* used;
    double percent;
  } cases[] = {
      {"1234567890", "1300000768", 94.97},
      {"987654321", "1100000256", 89.79},
      {"5300", "10240", 51.76},
      {"0", "0", 0.0},
      {"", "", 0.0},
      {"123456789012345678901234567890", "123456789012345678901234567890", 100.0},
  };
  for (const auto& c : cases) {
    // The tolerance is half a unit of the second decimal, the last one that the report prints.
    EXPECT_NEAR(utilisation_percent(DecimalText(c.bytes), DecimalText(c.used)), c.percent, 0.005)
        << c.bytes << " / " << c.used;
  }
  EXPECT_TRUE(is_exactly_one(DecimalText("1")));
  // A first digit of one is not enough; the whole number has to be one, and an empty total is not
  // one either.
  EXPECT_FALSE(is_exactly_one(DecimalText("11")));
  EXPECT_FALSE(is_exactly_one(DecimalText()));
}

// A list of directories of those depths, each with its own files (and a
// thousand bytes each).
struct Tree {
  DirList dirs;
  // Entry i belongs to entry i of dirs, so both lists must keep the same length and order.
  std::vector<SubtreeFigures> figures;
};

// The pairs must come in walk order, each directory directly followed by everything below it,
// because the depths alone carry the shape. Depths 0, 1, 2, 1 mean a start with two children, the
// first of which has a child of its own.
Tree tree(const std::vector<std::pair<int, int>>& depth_and_files) {
  Tree made;
  for (const auto& [depth, files] : depth_and_files) {
    DirNode dir;
    dir.name = format("C:\\N%zu", made.dirs.size());
    dir.depth = depth;
    made.dirs.push_back(dir);
    made.figures.push_back({files, static_cast<std::uint64_t>(files) * 1000});
  }
  return made;
}

TEST(Subtotals, RollUpGivesSubtreeFigures) {
  // A with B and E; D inside B.
  Tree dirs = tree({{0, 1}, {1, 2}, {2, 4}, {1, 8}});
  // The counts of 1, 2, 4 and 8 make each sum tell which directories went into it: 6 is B with D,
  // and 15 is all four. The figures are replaced in place, from a directory's own to those of its
  // subtree.
  roll_up_subtotals(dirs.dirs, dirs.figures);
  EXPECT_EQ(dirs.figures[0].files, 15);
  EXPECT_EQ(dirs.figures[1].files, 6);
  EXPECT_EQ(dirs.figures[2].files, 4);
  EXPECT_EQ(dirs.figures[3].files, 8);
  EXPECT_EQ(dirs.figures[0].bytes, 15000u);

  // Any shape: compare with the sums over each subtree.
  std::mt19937 random(42);
  // The generator has a fixed seed and is used without a library distribution, so a failing round
  // comes out the same on every machine.
  for (int round = 0; round < 50; ++round) {
    std::vector<std::pair<int, int>> shape{{0, static_cast<int>(random() % 5)}};
    for (int i = 0; i < 60; ++i) {
      // A new directory lies at most one level below the one before it, and never at depth 0, so
      // no level is skipped and there is a single start. After depth 2 the choice is 1, 2 or 3.
      const int deepest = shape.back().first + 1;
      shape.push_back(
          {1 + static_cast<int>(random() % static_cast<unsigned>(deepest)), static_cast<int>(random() % 5)});
    }
    Tree rolled = tree(shape);
    roll_up_subtotals(rolled.dirs, rolled.figures);
    for (std::size_t i = 0; i < shape.size(); ++i) {
      int sum = shape[i].second;
      // A subtree is the run of following entries that are deeper than its top; the first one at
      // the same depth or above ends it. The sum is taken from shape, which the roll-up never
      // touches.
      for (std::size_t j = i + 1; j < shape.size() && shape[j].first > shape[i].first; ++j) sum += shape[j].second;
      EXPECT_EQ(rolled.figures[i].files, sum) << "round " << round << " node " << i;
    }
  }
}

TEST(Subtotals, LineUnderTheHeading) {
  Lines out(80);
  DirNode dir = node("C:\\A");
  dir.subtree_dirs = 1234;
  // The call writes the heading as well, hence three lines in all. The byte figure is larger than
  // 32 bits can hold.
  write_subtotal_line(out.report, dir, dir.name, {5, 6'000'000'000ull});
  EXPECT_EQ(out.sink.text().substr(out.sink.text().find('\n', 1) + 1),
            "-  Directories:  1,234   Files:       5   Bytes: 6,000,000,000\n");
  EXPECT_EQ(out.lines(), 3u);
}

}  // namespace
}  // namespace tallex

namespace tallex {
namespace {

using namespace tallex::testing;

// A small tree with several levels, a root start, hidden and read-only
// files, an empty directory, a name too long for its cell and a path long
// enough to wrap.
void build_golden_tree(FakePlatform& fake) {
  const std::uint16_t date = fdate(1994, 5, 6);
  const std::uint16_t time = ftime(7, 8, 10);
  fake.add_file("C:\\AUTOEXEC.BAT", 1, fdate(1993, 1, 2), ftime(3, 4, 6), kAttrArchive);
  fake.add_dir("C:\\DOCS", date, time);
  // The files are added out of order on purpose to the test: the expected reports list them by
  // name, as .hidden, CHAPTER_ONE_DRAFT, LOCKED, README.
  fake.add_file("C:\\DOCS\\README.TXT", 1234, date, time);
  fake.add_file("C:\\DOCS\\.hidden", 10, date, time, kAttrHidden | kAttrArchive);
  fake.add_file("C:\\DOCS\\LOCKED.DAT", 1'000'000'000, fdate(2001, 3, 5), time, kAttrReadOnly);
  // Its 17 + 5 = 22 characters are the longest file name in both summaries. At width 80 it gets a
  // line of its own, at width 132 it shares one with its size.
  fake.add_file("C:\\DOCS\\CHAPTER_ONE_DRAFT.TEXT", 77, date, time);
  fake.add_dir("C:\\DOCS\\PROJECTS_2024", date, time);
  fake.add_dir("C:\\DOCS\\PROJECTS_2024\\SOURCE_CODE", date, time);
  fake.add_dir("C:\\DOCS\\PROJECTS_2024\\SOURCE_CODE\\MAIN_MODULE", date, time, kAttrDirectory | kAttrSystem);
  fake.add_file("C:\\DOCS\\PROJECTS_2024\\SOURCE_CODE\\MAIN_MODULE\\MAIN.C", 300, date, time);
  fake.add_dir("C:\\EMPTY", date, time);
  fake.set_current("C:\\DOCS");
}

TEST(GoldenReport, Width80) {
  FakePlatform fake;
  build_golden_tree(fake);
  // The report goes to another drive than the one listed, so it cannot turn up among its own
  // files.
  ASSERT_EQ(run(fake, {"/R", "/OD:\\OUT"}), 0);
  // Blanks at the ends of lines belong to the expected text, so an editor that strips them breaks
  // this test. Only 3 of the 6 directories appear: PROJECTS_2024 and SOURCE_CODE hold nothing but
  // directories and count as empty, just like EMPTY.
  EXPECT_EQ(fake.file_content("D:\\OUT"), report_title() + R"(File Search Specification: *.*
Not showing empty directories

* C:\                            --.--.-- --:--:--                      
     AUTOEXEC.BAT             1  93.01.02 03:04:06                      ARCHIVE
   1 file                   1 byte 

* C:\DOCS                        94.05.06 07:08:10                      
     .hidden                 10  94.05.06 07:08:10        HIDDEN        ARCHIVE
     CHAPTER_ONE_DRAFT.TEXT
&                            77  94.05.06 07:08:10                      ARCHIVE
     LOCKED  .DAT   1,000,000,000  01.03.05 07:08:10   READ               
     README  .TXT         1,234  94.05.06 07:08:10                      ARCHIVE
   4 files      1,000,001,321 bytes

* C:\DOCS\PROJECTS_2024\SOURCE_CODE\MAIN_MODULE
&                                94.05.06 07:08:10               SYSTEM 
     MAIN    .C             300  94.05.06 07:08:10                      ARCHIVE
   1 file                 300 bytes

Sub-directory depth:    4 deep
  Longest file name:   22 characters
       Longest path:   46 characters

6 Files in 3 Directories using 1,000,001,622 bytes
)" + "\f");
}

TEST(GoldenReport, Width132ShowingEmptyDirectories) {
  FakePlatform fake;
  build_golden_tree(fake);
  ASSERT_EQ(run(fake, {"/R/V/W132", "/OD:\\OUT"}), 0);
  // The 52 blanks are the difference between the widths 132 and 80. A long name uses up some of
  // them, which is why CHAPTER_ONE_DRAFT.TEXT has 49 and its size still ends in the same column as
  // the others.
  const std::string pad(52, ' ');
  EXPECT_EQ(fake.file_content("D:\\OUT"), report_title() + R"(File Search Specification: *.*

* C:\                            )" + pad + R"(--.--.-- --:--:--                      
     AUTOEXEC.BAT       )" + pad + R"(      1  93.01.02 03:04:06                      ARCHIVE
   1 file                   1 byte 

* C:\DOCS                        )" + pad + R"(94.05.06 07:08:10                      
     .hidden            )" + pad + R"(     10  94.05.06 07:08:10        HIDDEN        ARCHIVE
     CHAPTER_ONE_DRAFT.TEXT)" + std::string(49, ' ') +
                                              R"(     77  94.05.06 07:08:10                      ARCHIVE
     LOCKED  .DAT)" + std::string(55, ' ') + R"(1,000,000,000  01.03.05 07:08:10   READ               
     README  .TXT       )" + pad + R"(  1,234  94.05.06 07:08:10                      ARCHIVE
   4 files      1,000,001,321 bytes

* C:\DOCS\PROJECTS_2024                                                              94.05.06 07:08:10                      

* C:\DOCS\PROJECTS_2024\SOURCE_CODE                                                 94.05.06 07:08:10                      

* C:\DOCS\PROJECTS_2024\SOURCE_CODE\MAIN_MODULE                                     94.05.06 07:08:10               SYSTEM 
     MAIN    .C         )" + pad + R"(    300  94.05.06 07:08:10                      ARCHIVE
   1 file                 300 bytes

* C:\EMPTY                       )" + pad + R"(94.05.06 07:08:10                      

Sub-directory depth:    4 deep
  Longest file name:   22 characters
       Longest path:   46 characters

6 Files in 6 Directories using 1,000,001,622 bytes
)" + "\f");
}

// Names of every kind, with the columns a terminal gives them and their
// characters. Each is laid out as an ASCII name of the same columns is: the
// size field ends in column 31, and a path of them wraps at the same places.
struct WidthCase {
  const char* what;
  // Raw bytes, which need not be valid UTF-8.
  std::string name;
  std::size_t columns;
  // Characters, not bytes; a byte that is not valid UTF-8 counts as one.
  std::size_t chars;
};

// Columns and characters differ in both directions: a combining accent adds a character but no
// column, and a CJK character takes two columns. In a new case, split the literal when a digit or
// a letter from a to f follows a hex escape, or it becomes part of the escape.
const WidthCase kWidthCases[] = {
    {"ASCII", "readme", 6, 6},
    {"Latin with a combining accent", "cafe\xCC\x81s", 5, 6},                // cafés, U+0301
    {"kana with a combining sound mark", "\xE3\x81\x8B\xE3\x82\x99", 2, 2},  // か U+3099
    {"CJK", "\xE8\xB3\x87\xE6\x96\x99", 4, 2},                               // 資料
    {"CJK after a run of ASCII longer than a word", "plain-ascii\xE8\xB3\x87x", 14, 13},
    {"CJK too wide for the name column",
     "\xE8\xB3\x87\xE6\x96\x99\xE8\xB3\x87\xE6\x96\x99\xE8\xB3\x87\xE6\x96"
     "\x99\xE8\xB3\x87\xE6\x96\x99",
     16, 8},
    {"emoji", "emoji\xF0\x9F\x98\x80", 7, 6},
    // Counted as its parts, as wcwidth counts them: three emoji, two joiners.
    {"zero-width joiner sequence", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
     6, 5},
    {"invalid UTF-8", "bad\xFF\xC3", 5, 5},
    {"a control", "ctl\x01", 4, 4},  // shown as "ctl?"
};

std::vector<std::string> report_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    // When no line feed is left, the minimum turns the failed search into the end of the text, so
    // an unfinished last line is kept. A final line feed adds no empty line.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The report of a tree with a file named `name`.txt and, below, a path of
// three directories of `name` repeated to at least 30 columns.
std::string report_with_name(const std::string& name, std::size_t columns) {
  std::string component;
  // The columns must be above zero, or the loop never ends. A name of 14 columns is repeated three
  // times, for 42.
  for (std::size_t taken = 0; taken < 30; taken += columns) component += name;
  FakePlatform fake;
  fake.add_dir("C:\\W", fdate(1994, 3, 4), ftime(5, 6, 8));
  fake.add_file("C:\\W\\" + name + ".txt", 12345, fdate(1994, 3, 4), ftime(5, 6, 8));
  std::string path = "C:\\W";
  for (int level = 0; level < 3; ++level) {
    path += "\\" + component;
    fake.add_dir(path, fdate(1994, 3, 4), ftime(5, 6, 8));
  }
  // The run does not ask for empty directories, so without this file the deep path would get no
  // heading to wrap.
  fake.add_file(path + "\\x", 1, fdate(1994, 3, 4), ftime(5, 6, 8));
  fake.set_current("C:\\W");
  EXPECT_EQ(run(fake, {"/OD:\\OUT"}), 0);
  return fake.file_content("D:\\OUT");
}

TEST(DisplayWidth, NamesTakeTheColumnsATerminalGivesThem) {
  for (const WidthCase& c : kWidthCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(column_count(c.name), c.columns);
    EXPECT_EQ(char_count(c.name), c.chars);
    const std::string report = report_with_name(c.name, c.columns);
    // The model is the same tree with a name of as many plain x letters, so any difference in
    // layout comes from how the name was measured.
    const std::string model = report_with_name(std::string(c.columns, 'x'), c.columns);
    const std::vector<std::string> lines = report_lines(report);
    const std::vector<std::string> model_lines = report_lines(model);
    // Has to stop the test on a mismatch, because the loop reads both lists with one index.
    ASSERT_EQ(lines.size(), model_lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(column_count(lines[i]), column_count(model_lines[i])) << "line " << i << ": " << lines[i];
      EXPECT_LE(column_count(lines[i]), 80u) << lines[i];
    }
    // The directory's sub-total holds the same figure, but it comes after the file line, and the
    // first match is taken.
    const auto size_line = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("12,345") != std::string::npos;
    });
    ASSERT_NE(size_line, lines.end());
    // The 6 is the length of the figure, so the text is measured up to its last digit. This also
    // holds for a name too wide for its cell, whose size stands on the continuation line.
    EXPECT_EQ(column_count(size_line->substr(0, size_line->find("12,345") + 6)), 31u) << *size_line;
    // The path's heading wrapped: a continuation line, then the date column's own.
    EXPECT_NE(report.find("\n&    "), std::string::npos);
    // "Longest file name" counts characters, not columns.
    EXPECT_NE(report.find(format("Longest file name: %4zu characters", c.chars + 4)), std::string::npos);
  }
}

}  // namespace
}  // namespace tallex
