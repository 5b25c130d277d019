// The rules every platform's search shares, and the path notation.
#include <gtest/gtest.h>

#include "platform/dos_path.h"
#include "platform/pattern.h"
#include "platform/platform.h"

namespace tallex {
namespace {

// Pins down name matching, the attribute mask and path splitting with literal cases. The table
// shows that letters match in either case, that a pattern ending in .* also takes a name without a
// dot, and that ? takes one whole UTF-8 character. The tests share no state.
TEST(Pattern, Wildcards) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "anything.at.all", true},
      {"*.*", "README", true},
      {"*.*", ".profile", true},
      {"*.TXT", "notes.txt", true},
      {"*.TXT", "notes.txt.bak", false},
      {"*.TXT", "a.b.TXT", true},
      {"README.*", "README", true},
      {"README.*", "readme.md", true},
      {"?.C", "A.C", true},
      {"?.C", "AB.C", false},
      {"?", "\xC3\xA9", true},   // one character, two bytes
      {"A*B*C", "AxxBxxBxxC", true},
      {"A*B*C", "AxxBxxBxx", false},
      {"", "", true},
      {"", "A", false},
      {"SUB\\*", "SUB", false},
      {"SUB/*", "x", false},
      {"[AB]", "[ab]", true},   // brackets are plain bytes
      {"*\xC3\xA9", "caf\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_pattern(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

TEST(Pattern, ManyStarsStayFast) {
  const std::string name(5000, 'a');
  // The name holds no b, so the match has to fail; trying every way to spread the letters over the
  // stars would practically never end.
  EXPECT_FALSE(match_pattern("*a*a*a*a*a*a*a*a*a*b", name));
}

TEST(Pattern, MaskGuardsHiddenSystemAndDirectoryBits) {
  EXPECT_TRUE(passes_mask(kAttrArchive | kAttrReadOnly, 0));
  EXPECT_FALSE(passes_mask(kAttrDirectory, 0));
  EXPECT_TRUE(passes_mask(kAttrDirectory, kAttrDirectory));
  // Each guarded bit must be in the mask: allowing directories does not let a hidden one through.
  EXPECT_FALSE(passes_mask(kAttrDirectory | kAttrHidden, kAttrDirectory));
  EXPECT_TRUE(passes_mask(kAttrSystem | kAttrHidden | kAttrDirectory, 0x37));
}

TEST(DosPath, Splits) {
  // The doubled and the trailing backslash give no empty components.
  auto path = parse_dos_path("C:\\a\\\\b\\");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->drive, 3);
  EXPECT_TRUE(path->absolute);
  EXPECT_EQ(path->components, (std::vector<std::string_view>{"a", "b"}));

  path = parse_dos_path("d:rel\\x");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->drive, 4);
  EXPECT_FALSE(path->absolute);

  path = parse_dos_path("\\");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->drive, 0);
  EXPECT_TRUE(path->absolute);
  EXPECT_TRUE(path->components.empty());

  EXPECT_FALSE(parse_dos_path("1:\\x"));

  std::vector<std::string> names{"a", "b"};
  // Going up from an empty list changes nothing: a, b shrinks to a, then to nothing, the third ..
  // has no effect, and c is added.
  apply_components(names, {"..", "..", "..", ".", "c"});
  EXPECT_EQ(names, (std::vector<std::string>{"c"}));
}

}  // namespace
}  // namespace tallex
