// The directory walk: order, depths, counts, progress and spinner.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fatal.h"
#include "test_support.h"
#include "text/text_sink.h"
#include "tree/walk.h"

namespace tallex {
namespace {

using namespace tallex::testing;
using ::testing::HasSubstr;

// Everything one walk produces, held by value so that a test can inspect it after the sink and the
// TreeWalk are gone.
struct Walked {
  DirList dirs;
  RunTotals totals;
  std::string console;
};

// Starts at the fake's current directory, or at the root of its drive when root is true. The walk
// fills dirs and totals through references. If build throws, nothing is returned, so the failure
// tests look at the exception instead.
Walked walk(FakePlatform& fake, bool root = false) {
  Walked result;
  RunSettings settings;
  settings.drive = fake.current_drive();
  settings.start_at_root = root;
  StringSink console;
  TreeWalk(fake, console, result.totals, result.dirs).build(settings, fake.current_dir());
  result.console = console.text();
  return result;
}

TEST(TreeWalk, DepthFirstWithSiblingsInByteOrder) {
  FakePlatform fake;
  // Found in this order; listed in byte order of their paths.
  fake.add_dir("C:\\a");
  fake.add_dir("C:\\B");
  fake.add_file("C:\\FILE.TXT", 10);
  fake.add_dir("C:\\A-B");
  fake.add_dir("C:\\A");
  fake.add_dir("C:\\A\\X");

  const Walked walked = walk(fake);
  // Byte order applies among siblings, so 'A' and 'B' come before 'a'. A plain sort of whole paths
  // would put C:\A-B ahead of C:\A\X, because '-' is 0x2D and the backslash 0x5C; here A's subtree
  // is finished first.
  const struct {
    const char* path;
    int depth;
    int subtree_dirs;
  } expected[] = {{"C:\\", 0, 6}, {"C:\\A", 1, 1}, {"C:\\A\\X", 2, 0},
                  {"C:\\A-B", 1, 0}, {"C:\\B", 1, 0}, {"C:\\a", 1, 0}};
  // Fatal, because the loop indexes expected by the size of the walked list and would read past
  // the table if the walk found more.
  ASSERT_EQ(walked.dirs.size(), std::size(expected));
  for (std::size_t i = 0; i < walked.dirs.size(); ++i) {
    EXPECT_EQ(dir_path(walked.dirs, i), expected[i].path) << i;
    EXPECT_EQ(walked.dirs[i].depth, expected[i].depth) << expected[i].path;
    EXPECT_EQ(walked.dirs[i].subtree_dirs, expected[i].subtree_dirs) << expected[i].path;
  }
  EXPECT_EQ(walked.dirs.size(), 6u);
  EXPECT_EQ(walked.totals.directories_found, 5u);
  // One more than the number of characters: both paths named here have six and the value is 7. In
  // the long-name test, 83 characters give 84.
  EXPECT_EQ(walked.totals.longest_path, 7u);  // "C:\A\X" and "C:\A-B"
  // Progress numbers follow discovery: each level's finds before descending.
  EXPECT_EQ(walked.console, walk_line(1, "C:\\") + "Searching Drive for Sub-directories\n" +
                                walk_line(2, "C:\\a") + walk_line(3, "C:\\B") +
                                walk_line(4, "C:\\A-B") + walk_line(5, "C:\\A") +
                                walk_line(6, "C:\\A\\X"));
  // The walk changes the current directory as it descends and has to come back to where it
  // started.
  EXPECT_EQ(fake.current_dir(), "C:\\");
}

TEST(TreeWalk, StartWithoutSubdirectories) {
  FakePlatform fake;
  fake.add_dir("C:\\ONLY", fdate(1994, 3, 5), ftime(8, 9, 10), kAttrDirectory | kAttrReadOnly);
  fake.add_file("C:\\ONLY\\F", 1);
  fake.set_current("C:\\ONLY");
  const Walked walked = walk(fake);
  ASSERT_EQ(walked.dirs.size(), 1u);
  // The start node carries its own entry's date, time and attributes.
  EXPECT_EQ(walked.dirs[0].date, fdate(1994, 3, 5));
  EXPECT_EQ(walked.dirs[0].time, ftime(8, 9, 10));
  EXPECT_EQ(walked.dirs[0].attributes, kAttrDirectory | kAttrReadOnly);
  // With nothing below it the start still counts itself, while directories_found leaves it out and
  // stays 0.
  EXPECT_EQ(walked.dirs[0].subtree_dirs, 1);
  EXPECT_EQ(walked.dirs.size(), 1u);
  EXPECT_EQ(walked.totals.directories_found, 0u);
}

TEST(TreeWalk, HiddenAndSystemDirectoriesAreWalked) {
  FakePlatform fake;
  fake.add_dir("C:\\TOP");
  // The two ones are date and time, given here just to reach the attributes argument. '.' (0x2E)
  // sorts before 'S' (0x53), which fixes the order checked below.
  fake.add_dir("C:\\TOP\\.cache", 1, 1, kAttrDirectory | kAttrHidden);
  fake.add_dir("C:\\TOP\\SYS", 1, 1, kAttrDirectory | kAttrSystem);
  fake.set_current("C:\\TOP");
  const Walked walked = walk(fake);
  ASSERT_EQ(walked.dirs.size(), 3u);
  EXPECT_EQ(dir_path(walked.dirs, 1), "C:\\TOP\\.cache");
  EXPECT_EQ(dir_path(walked.dirs, 2), "C:\\TOP\\SYS");
}

TEST(TreeWalk, RootStartHasNoDateOrTime) {
  FakePlatform fake;
  fake.add_dir("C:\\SUB");
  fake.add_dir("C:\\SUB\\DEEP");
  fake.set_current("C:\\SUB\\DEEP");
  const Walked walked = walk(fake, true);
  ASSERT_EQ(walked.dirs.size(), 3u);
  EXPECT_EQ(dir_path(walked.dirs, 0), "C:\\");
  EXPECT_EQ(walked.dirs[0].date, 0u);
  EXPECT_EQ(walked.dirs[0].time, 0u);
  EXPECT_EQ(fake.current_dir(), "C:\\");
}

TEST(TreeWalk, SpinnerTurnsEveryHundredAndOneEntries) {
  FakePlatform fake;
  for (int i = 1; i <= 100; ++i) fake.add_file(format("C:\\F%03d", i), 0);
  fake.add_dir("C:\\S1");  // the 101st entry
  // Counting on from S1, 101 more entries end at G101, the 202nd, so the second turn has happened
  // by the time S2 is reported with '-' in its line.
  for (int i = 1; i <= 101; ++i) fake.add_file(format("C:\\G%03d", i), 0);
  fake.add_dir("C:\\S2");  // the 203rd
  const Walked walked = walk(fake);
  EXPECT_EQ(walked.console, walk_line(1, "C:\\") + "Searching Drive for Sub-directories\n" +
                                "/\r" + walk_line(2, "C:\\S1", '/') + "-\r" +
                                walk_line(3, "C:\\S2", '-'));
}

TEST(TreeWalk, LongPathsAreCutInTheProgressLine) {
  FakePlatform fake;
  const std::string name(80, 'N');
  fake.add_dir("C:\\" + name);
  const Walked walked = walk(fake);
  // The path has 3 + 80 = 83 characters, of which the line shows 69: the drive prefix and 66 of
  // the N's. The cut affects the display alone; longest_path below still reflects the whole name.
  EXPECT_THAT(walked.console, HasSubstr(format("|%4d - ", 2) + "C:\\" + std::string(66, 'N') + "\r"));
  EXPECT_EQ(walked.totals.longest_path, 84u);
}

// A directory that cannot be entered, or entered but not listed, stays in
// the list holding nothing; the walk names it once and goes on.
TEST(TreeWalk, UnreadableDirectoriesAreLeftOut) {
  FakePlatform fake;
  fake.add_dir("C:\\OK");
  fake.add_dir("C:\\OK\\LOCKED");
  fake.add_dir("C:\\OK\\LOCKED\\INSIDE");
  fake.add_dir("C:\\OK\\SHUT");
  fake.add_dir("C:\\OK\\SHUT\\INSIDE");
  fake.add_dir("C:\\OK\\Z");
  // The two failures come at different steps, on changing into LOCKED and on searching SHUT. Both
  // have a child INSIDE, so a walk that got in would list more than five directories.
  fake.unenterable = {"C:\\OK\\LOCKED"};
  fake.unlistable = {"C:\\OK\\SHUT"};
  const Walked walked = walk(fake);
  ASSERT_EQ(walked.dirs.size(), 5u);
  EXPECT_EQ(dir_path(walked.dirs, 2), "C:\\OK\\LOCKED");
  EXPECT_TRUE(walked.dirs[2].unreadable);
  EXPECT_EQ(walked.dirs[2].subtree_dirs, 0);
  EXPECT_EQ(dir_path(walked.dirs, 3), "C:\\OK\\SHUT");
  EXPECT_TRUE(walked.dirs[3].unreadable);
  EXPECT_EQ(dir_path(walked.dirs, 4), "C:\\OK\\Z");
  EXPECT_FALSE(walked.dirs[4].unreadable);
  EXPECT_EQ(walked.totals.unreadable, 2u);
  EXPECT_EQ(walked.dirs.size(), 5u);
  EXPECT_THAT(walked.console,
              HasSubstr(walk_line(5, "C:\\OK\\Z") +
                        padded78("Cannot read: C:\\OK\\LOCKED - left out: Permission denied") +
                        padded78("Cannot read: C:\\OK\\SHUT - left out: Permission denied")));
  EXPECT_EQ(fake.current_dir(), "C:\\");
}

TEST(TreeWalk, StartThatCannotBeListedOrAFailingSystemEndsTheRun) {
  const struct {
    bool start_unlistable;
    const char* message;
  } cases[] = {
      {true, "\nCannot read: C:\\OK\n\a"},
      {false, "\nCannot read: C:\\OK\\SUB: Too many open files\n\a"},
  };
  for (const auto& c : cases) {
    FakePlatform fake;
    fake.add_dir("C:\\OK");
    fake.add_dir("C:\\OK\\SUB");
    fake.set_current("C:\\OK");
    if (c.start_unlistable) {
      fake.unlistable = {"C:\\OK"};
    } else {
      // Unlike an unenterable directory, this is a failure of the system rather than of one
      // directory, so skipping it would hide an incomplete tree; the walk throws FatalError.
      fake.failing = {"C:\\OK\\SUB"};
    }
    try {
      walk(fake);
      // Without this, a walk that returned normally would let the case pass unchecked.
      ADD_FAILURE() << "the walk went on";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.console_text(), c.message);
    }
  }
}

TEST(TreeWalk, DeepTreeCountsEveryLevel) {
  FakePlatform fake;
  std::string path = "C:";
  for (int level = 0; level < 400; ++level) {
    path += "\\D";
    fake.add_dir(path);
  }
  const Walked walked = walk(fake);
  // The root plus 400 nested levels. The root's count includes itself, giving 401; the first D has
  // 399 below it; the last one lies at depth 400.
  ASSERT_EQ(walked.dirs.size(), 401u);
  EXPECT_EQ(walked.dirs[0].subtree_dirs, 401);
  EXPECT_EQ(walked.dirs[1].subtree_dirs, 399);
  EXPECT_EQ(walked.dirs.back().depth, 400);
}

}  // namespace
}  // namespace tallex

namespace tallex {
namespace {

// A list keeps names and parents; the paths built from them, in the list's
// order or any other, are the paths of the walk.
TEST(DirPaths, BuiltFromNamesInAnyOrder) {
  // A parent must be added before its children: parent is an index into the list, and the depth is
  // read from that node.
  const auto add = [](DirList& dirs, const std::string& name, std::uint32_t parent) {
    DirNode node;
    node.name = name;
    node.parent = parent;
    node.depth = parent == kNoParent ? 0 : dirs[parent].depth + 1;
    dirs.push_back(node);
  };
  for (const std::string start : {"C:\\", "C:\\TOP"}) {
    DirList dirs;
    add(dirs, start, kNoParent);  // 0
    add(dirs, "A", 0);            // 1
    add(dirs, "X", 1);            // 2
    add(dirs, "Y", 2);            // 3
    add(dirs, "B", 0);            // 4
    add(dirs, "Z", 4);            // 5
    // The root path already ends in a backslash, so it is dropped here to keep the expected paths
    // from getting two; C:\TOP has none to drop.
    const std::string top = start == "C:\\" ? "C:" : start;
    const std::vector<std::string> expected{start,       top + "\\A",   top + "\\A\\X", top + "\\A\\X\\Y",
                                            top + "\\B", top + "\\B\\Z"};
    DirPaths paths(dirs);
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      EXPECT_EQ(paths[i], expected[i]) << i;
      EXPECT_EQ(dir_path(dirs, i), expected[i]) << i;
    }
    // Jumps between branches, goes backwards and asks for 3 twice running, so a path left over
    // from the previous index would show. Going from 3 to 5, for instance, must replace A\X\Y with
    // B\Z.
    for (const std::size_t i : {3u, 5u, 2u, 0u, 3u, 3u, 1u, 4u, 5u, 0u})
      EXPECT_EQ(paths[i], expected[i]) << i;
  }
}

}  // namespace
}  // namespace tallex
