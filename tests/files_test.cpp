// File specs, entries, the sort orders, duplicates and the directory pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>
#include <vector>

#include "files/file_entry.h"
#include "files/file_spec.h"
#include "test_support.h"

namespace tallex {
namespace {

using namespace tallex::testing;
using ::testing::HasSubstr;
using ::testing::Not;

// Checks the file-listing code at two levels: name splitting, spec lists and FileList directly,
// then the directory pass through whole runs whose report and console text are compared. The
// direct tests build entries here from a name, size, date and time, insert them into a FileList
// and read the order back through listed(). The whole runs share a FakePlatform that is fresh for
// each test. It must hold its directories and files before run() is called, and the report is read
// from it afterwards.
FileEntry entry(const std::string& name, std::uint64_t size = 0, std::uint32_t date = 0,
                std::uint32_t time = 0) {
  // An entry's name is a view until the list copies it: the texts live on
  // here, as a directory's listing lives while its files are inserted.
  static std::deque<std::string> names;
  // A deque's push_back leaves earlier strings where they are. A vector would move them as it
  // grows, and the views in entries made before would dangle, above all for short names stored
  // inside the string object.
  names.push_back(name);
  FileEntry file;
  // Splits the stored copy, not the parameter, which may be a temporary that is gone once the
  // caller's statement ends.
  split_file_name(names.back(), file);
  file.size = size;
  file.date = date;
  file.time = time;
  return file;
}

// Joins base and extension again, so order and presence are compared but not where a name was
// split; SplitFileName checks that.
std::vector<std::string> listed(FileList& list) {
  std::vector<std::string> names;
  for (const FileEntry* file : list.entries())
    names.push_back(std::string(file->base_name) + std::string(file->extension));
  return names;
}

// A dot in first place does not begin an extension: ".profile" is all base, while "..x" splits at
// its second dot into "." and ".x". The extension keeps its dot, so "abc." ends in "." and differs
// from "abc", whose extension is empty.
TEST(SplitFileName, AtTheLastDotAfterTheFirstCharacter) {
  const struct {
    const char* name;
    const char* base;
    const char* extension;
  } cases[] = {{"README.TXT", "README", ".TXT"}, {"MAKEFILE", "MAKEFILE", ""},
               {"a.b.c", "a.b", ".c"},           {".profile", ".profile", ""},
               {"abc.", "abc", "."},             {"..x", ".", ".x"}};
  for (const auto& c : cases) {
    FileEntry file;
    split_file_name(c.name, file);
    EXPECT_EQ(file.base_name, c.base) << c.name;
    EXPECT_EQ(file.extension, c.extension) << c.name;
  }
}

TEST(FileSpecList, EqualTextsOnce) {
  FileSpecList specs;
  // The figure is the number of specs less one: -1 for none, 0 for one, 1 for two.
  EXPECT_EQ(specs.extra_specs(), -1);
  specs.add_file_spec("*.TXT");
  specs.add_file_spec("*.TXT");
  EXPECT_EQ(specs.extra_specs(), 0);
  specs.add_file_spec("*.txt");  // texts compare, not what they match
  EXPECT_EQ(specs.specs(), (std::vector<std::string>{"*.TXT", "*.txt"}));
  EXPECT_EQ(specs.extra_specs(), 1);
}

// Many patterns cost linear time; each is kept once, in the order given.
TEST(FileSpecList, ManyPatternsEachOnce) {
  FileSpecList specs;
  // The second round offers the same 100,000 texts again and must add nothing. Comparing each new
  // text with all those kept would take billions of comparisons here.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 100000; ++i) specs.add_file_spec("*." + std::to_string(i));
  }
  // Stops the test on a wrong size, since the next line indexes element 99999 without a bounds
  // check.
  ASSERT_EQ(specs.specs().size(), 100000u);
  EXPECT_EQ(specs.specs()[99999], "*.99999");
}

TEST(FileList, SortOrders) {
  const std::uint32_t day1 = fdate(1994, 1, 1);
  const std::uint32_t day2 = fdate(1994, 1, 2);
  // Ties are settled differently by key. By date, the four entries of day1 at time 5 go by base
  // name upwards but by extension downwards: APP, then PROG.TXT, PROG.LOG, PROG.BAK. By size, the
  // three of 10 bytes go upwards in both: A.Y, A.Z, B. Names compare by byte value, so "Zeta"
  // precedes "alpha", and kNone keeps the order of insertion.
  const struct {
    SortKey key;
    std::vector<FileEntry> found;
    std::vector<std::string> listed;
  } cases[] = {
      {SortKey::kName,
       {entry("AB.COM"), entry("A.COM"), entry("A"), entry("A.BAT")},
       {"A", "A.BAT", "A.COM", "AB.COM"}},
      {SortKey::kName, {entry("alpha"), entry("Zeta")}, {"Zeta", "alpha"}},
      {SortKey::kExtension,
       {entry("X.C"), entry("B"), entry("Y.A"), entry("A"), entry("W.C")},
       {"A", "B", "Y.A", "W.C", "X.C"}},
      {SortKey::kDate,
       {entry("PROG.BAK", 0, day1, 5), entry("LATE", 0, day2, 0), entry("PROG.TXT", 0, day1, 5),
        entry("EARLY", 0, day1, 4), entry("PROG.LOG", 0, day1, 5), entry("APP", 0, day1, 5)},
       {"EARLY", "APP", "PROG.TXT", "PROG.LOG", "PROG.BAK", "LATE"}},
      {SortKey::kSize,
       {entry("BIG", 5'000'000'000ull), entry("B", 10), entry("A.Z", 10), entry("A.Y", 10), entry("ZERO", 0)},
       {"ZERO", "A.Y", "A.Z", "B", "BIG"}},
      {SortKey::kNone, {entry("C"), entry("A"), entry("B")}, {"C", "A", "B"}},
  };
  for (const auto& c : cases) {
    FileList list(c.key, false);
    std::uint32_t longest = 0;
    for (const FileEntry& file : c.found) EXPECT_TRUE(list.insert_file_entry(file, longest));
    EXPECT_EQ(listed(list), c.listed) << "sort key " << static_cast<char>(c.key);
  }
}

// Sorting by leading bytes first must agree with the full comparison on
// names that share long beginnings (some, or all of them, and beginnings
// longer than two rounds of sixteen bytes), differ in length or hold bytes
// above 0x7F (the lowest and the highest too); and so must a wide
// directory's, sorted in pieces by helpers and merged.
TEST(FileList, SortAgreesWithTheFullComparison) {
  // The fixed seed gives the same names in each run, so a failure can be repeated.
  std::mt19937 random(11);
  const std::string letters = "AaB.\xC3\xA9\x7F\x01\xFF";
  // At 46 bytes, this puts the first difference between two such names in the third group of
  // sixteen.
  const std::string longer = "a-rather-long-beginning-that-these-names-share";
  FakePlatform helpers;
  for (const auto& [all_alike, wide] : {std::pair{false, false}, {true, false}, {false, true}}) {
    std::vector<FileEntry> found;
    std::set<std::string> names;
    while (found.size() < (wide ? 40000u : 3000u)) {
      const auto kind = random() % 3;
      std::string name = all_alike || kind == 0 ? "Makefile" : kind == 1 ? longer : "";
      for (std::size_t n = random() % 12; n > 0; --n) name += letters[random() % letters.size()];
      // Empty and repeated names are drawn again. With every name different, no two entries tie
      // completely and the expected order is the only one.
      if (name.empty() || !names.insert(name).second) continue;
      // Four sizes, two days and three times among thousands of entries make many ties, so the
      // name comparison behind the main key is exercised too.
      found.push_back(entry(name, random() % 4, fdate(1994, 1, 1 + static_cast<int>(random() % 2)),
                            static_cast<std::uint32_t>(random() % 3)));
    }
    for (const SortKey key : {SortKey::kName, SortKey::kExtension, SortKey::kDate, SortKey::kSize}) {
      FileList list(key, false, wide ? &helpers : nullptr);
      std::uint32_t longest = 0;
      for (const FileEntry& file : found) list.insert_file_entry(file, longest);
      // Sorts a copy, so that each key starts from the same random order in found.
      std::vector<FileEntry> expected = found;
      std::sort(expected.begin(), expected.end(),
                [key](const FileEntry& a, const FileEntry& b) { return sorts_before(a, b, key); });
      std::vector<std::string> want;
      for (const FileEntry& file : expected)
        want.push_back(std::string(file.base_name) + std::string(file.extension));
      EXPECT_EQ(listed(list), want) << "sort key " << static_cast<char>(key) << (all_alike ? ", alike" : "")
                                    << (wide ? ", wide" : "");
    }
  }
}

// The second constructor argument, true, makes the list refuse a name it already holds, which the
// insert tells by returning false. The caller's longest is a running maximum that counts the dot:
// 8 for MAKEFILE, then 10 for README.TXT.
TEST(FileList, DuplicatesAndLongestName) {
  FileList list(SortKey::kName, true);
  std::uint32_t longest = 0;
  EXPECT_TRUE(list.insert_file_entry(entry("MAKEFILE"), longest));
  EXPECT_EQ(longest, 8u);
  EXPECT_TRUE(list.insert_file_entry(entry("README.TXT"), longest));
  EXPECT_EQ(longest, 10u);
  EXPECT_FALSE(list.insert_file_entry(entry("README.TXT"), longest));
  EXPECT_TRUE(list.insert_file_entry(entry("readme.txt"), longest));
  EXPECT_TRUE(list.insert_file_entry(entry("\xC3\xA9t\xC3\xA9.txt"), longest));  // été.txt: 7 characters
  EXPECT_EQ(longest, 10u);
  // Bytes compare as unsigned: 'M', 'R', 'r', then 0xC3. As signed values, 0xC3 would be negative
  // and come first.
  EXPECT_EQ(listed(list), (std::vector<std::string>{"MAKEFILE", "README.TXT", "readme.txt", "\xC3\xA9t\xC3\xA9.txt"}));
}

TEST(FileList, DuplicatesAmongManyFiles) {
  FileList list(SortKey::kNone, true);
  std::uint32_t longest = 0;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 20000; ++i) {
      // Kept the first time round, dropped the second.
      EXPECT_EQ(list.insert_file_entry(entry(format("F%d.%s", i, i % 2 ? "A" : "B")), longest), round == 0) << i;
    }
  }
  EXPECT_TRUE(list.insert_file_entry(entry("F1.B"), longest));  // same base, other extension
  EXPECT_EQ(list.entries().size(), 20001u);
  // Unsorted, the list still begins with the first name inserted: i = 0 is even and so gets
  // extension B.
  EXPECT_EQ(listed(list).front(), "F0.B");
}

// The directory pass, through whole runs on the fake platform.
class DirectoryPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.add_dir("C:\\W");
    fake.set_current("C:\\W");
  }
  // The path matches the /OD:\R given to each run. It lies outside C:\W, the directory walked, so
  // the report is not among the files counted.
  std::string report() { return fake.file_content("D:\\R"); }
  FakePlatform fake;
};

TEST_F(DirectoryPassTest, FileMatchedByTwoSpecsCountsOnce) {
  fake.add_file("C:\\W\\A.TXT", 100);
  fake.add_file("C:\\W\\B.LST", 11);
  // A.TXT fits both *.TXT and A.*. Counted twice, it would give 3 files and 211 bytes instead of 2
  // and 111.
  EXPECT_EQ(run(fake, {"/OD:\\R", "/F*.TXT", "/FA.*", "/F*.LST"}), 0);
  EXPECT_THAT(report(), HasSubstr("File Search Specification: *.TXT\n"
                                  "                         : A.*\n"
                                  "                         : *.LST\n"));
  EXPECT_THAT(report(), HasSubstr("   2 files                111 bytes\n"));
  EXPECT_THAT(report(), HasSubstr("\n2 Files in 1 Directory using 111 bytes\n"));
}

TEST_F(DirectoryPassTest, BlockAccounting) {
  fake.add_file("C:\\W\\A", 100);
  fake.add_file("C:\\W\\B", 200);
  fake.add_file("C:\\W\\C", 5000);
  fake.add_dir("C:\\W\\EMPTYFILES");
  fake.add_file("C:\\W\\EMPTYFILES\\Z", 0);
  EXPECT_EQ(run(fake, {"/OD:\\R", "/B"}), 0);
  EXPECT_THAT(report(), HasSubstr("Bytes per block: 2048\n"));
  // Each file is rounded up to whole blocks of 2048: 100 and 200 bytes take one each, 5000 takes
  // three. Five blocks are 10,240 bytes, and 5,300 / 10,240 is 51.76%.
  EXPECT_THAT(report(), HasSubstr("   3 files              5,300 bytes\n"
                                  "                       10,240 Block bytes ( 51.76% usage)\n"));
  // An empty file takes no block, so the usage has a zero divisor and must still print as 0.00%.
  EXPECT_THAT(report(), HasSubstr("   1 file                   0 bytes\n"
                                  "                            0 Block bytes (  0.00% usage)\n"));
  EXPECT_THAT(report(), HasSubstr("\nActual bytes used:           10,240\n"
                                  "      Blocks used:                5\n"
                                  "Block Utilization:            51.76%\n"));
}

TEST_F(DirectoryPassTest, EmptyDirectoriesAndSingulars) {
  fake.add_dir("C:\\W\\NONE");
  fake.add_file("C:\\W\\ONE", 1);
  EXPECT_EQ(run(fake, {"/OD:\\R"}), 0);
  EXPECT_THAT(report(), Not(HasSubstr("NONE")));
  // The space after "byte" fills the place of the plural's "s", which keeps the column width.
  EXPECT_THAT(report(), HasSubstr("   1 file                   1 byte \n"));
  EXPECT_THAT(report(), HasSubstr("\n1 File in 1 Directory using 1 byte \n"));

  // A second platform keeps the /V run apart from the first run's files, report and console.
  FakePlatform verbose;
  verbose.add_dir("C:\\W");
  verbose.add_dir("C:\\W\\NONE");
  verbose.add_file("C:\\W\\ONE", 1);
  verbose.set_current("C:\\W");
  EXPECT_EQ(run(verbose, {"/OD:\\R", "/V"}), 0);
  const std::string text = verbose.file_content("D:\\R");
  // The heading alone, and the directory counts.
  EXPECT_THAT(text, HasSubstr("\n* C:\\W\\NONE" + std::string(20, ' ') +
                              "  94.12.31 23:59:58                      \n\n"));
  EXPECT_THAT(text, HasSubstr("1 File in 2 Directories"));
}

TEST_F(DirectoryPassTest, DateAndTimeFiltersCountNowhere) {
  fake.add_file("C:\\W\\IN.TXT", 10, fdate(1993, 1, 15), ftime(12, 30, 58));
  fake.add_file("C:\\W\\LATE.TXT", 20, fdate(1993, 1, 15), ftime(12, 31, 0));
  fake.add_file("C:\\W\\OLD.TXT", 40, fdate(1992, 12, 31), ftime(12, 0, 0));
  // The end minute counts in full: 12:30:58 is within 0900-1230, 12:31:00 is not. OLD.TXT has a
  // fitting time but falls a day before the date range, so both filters must hold.
  EXPECT_EQ(run(fake, {"/OD:\\R", "/MD19930101-19930131", "/MT0900-1230"}), 0);
  EXPECT_THAT(report(), HasSubstr("Date Range 1993.01.01 to 1993.01.31\n"));
  EXPECT_THAT(report(), HasSubstr("     IN      .TXT            10  93.01.15 12:30:58"));
  EXPECT_THAT(report(), Not(HasSubstr("LATE")));
  EXPECT_THAT(report(), Not(HasSubstr("OLD")));
  EXPECT_THAT(report(), HasSubstr("1 File in 1 Directory using 10 bytes"));
}

TEST_F(DirectoryPassTest, ProgressFigures) {
  for (int i = 0; i < 16; ++i) fake.add_file(format("C:\\W\\F%02d", i), 1);
  fake.add_dir("C:\\W\\S");
  EXPECT_EQ(run(fake, {"/OD:\\R"}), 0);
  // The 15 and 16 come while the files are found; the fall from 15 to 0 in steps of five belongs
  // to the second walk.
  EXPECT_THAT(fake.console, HasSubstr(pass_line(1, "C:\\W") + "  15\r  16\r  15\r  10\r   5\r   0\r   0\r" +
                                      pass_line(0, "C:\\W\\S") + "   0\r"));
  // Drops the first run's output, so the next check sees only the /T run.
  fake.console.clear();
  fake.keys = {'y'};
  EXPECT_EQ(run(fake, {"/OD:\\R", "/T"}), 0);
  // Totals only: no countdown during the second walk.
  EXPECT_THAT(fake.console, HasSubstr(pass_line(1, "C:\\W") + "  15\r  16\r   0\r"));
}

}  // namespace
}  // namespace tallex
