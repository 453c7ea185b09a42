/*
 * Builds path trees from small tables of paths and checks both directions: adding and looking up.
 * Each case starts from a fresh top node with an empty text and adds its paths under the rule set
 * being tested. The first test flattens the tree into indented lines and compares them whole; the
 * second looks one path up and joins the found node's parts into a path again.
 */
#include "viewer/model/path_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tovra::viewer;

// The tree as indented lines, two blanks a level.
void Dump(const PathNode& node, int depth, std::vector<std::string>& out) {
  // The starting node gets no line of its own, so a tree without children leaves out empty.
  for (const auto& child : node.children()) {
    out.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + child->text());
    Dump(*child, depth + 1, out);
  }
}

TEST(PathTree, AddsEachPartOnceUnderItsParent) {
  struct Case {
    const char* what;
    PathRules rules;
    std::vector<const char*> paths;
    std::vector<std::string> tree;
  };
  const Case cases[] = {
      {"selective: case folds", kSelectiveRules, {"C:\\In\\A", "c:\\in\\B"}, {"C:", "  In", "    A", "    B"}},
      {"directories: case counts", kDirectoryRules, {"/recv/In/A", "/recv/in/A"},
       {"/", "  recv", "    In", "      A", "    in", "      A"}},
      {"selective root", kSelectiveRules, {"\\Weather\\Today"}, {"\\", "  Weather", "    Today"}},
      {"empty adds nothing", kDirectoryRules, {""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PathNode top("");
    // The order of the paths matters: the spelling that came first stays. "c:\in\B" joins the "C:"
    // and "In" that "C:\In\A" made and adds only "B".
    for (const char* p : c.paths) top.AddPath(p, c.rules);
    std::vector<std::string> tree;
    Dump(top, 0, tree);
    EXPECT_EQ(tree, c.tree);
  }
}

TEST(PathTree, FindsWhatWasAddedAndJoinsItsPathBack) {
  struct Case {
    const char* what;
    PathRules rules;
    const char* find;
    const char* path;  // nullptr: not found
  };
  const Case cases[] = {
      {"a kept directory", kDirectoryRules, "/recv/In/A", "/recv/In/A"},
      {"the directory root, not doubled", kDirectoryRules, "/", "/"},
      {"directories differing in case", kDirectoryRules, "/recv/IN/A", nullptr},
      {"a group, any case", kSelectiveRules, "weather\\today", "Weather\\Today"},
      {"never the selective root", kSelectiveRules, "\\Weather", nullptr},
      {"empty", kDirectoryRules, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PathNode top("");
    for (const char* p : {"/recv/In/A", "Weather\\Today", "/recv/Out"}) top.AddPath(p, c.rules);
    const PathNode* found = top.FindPath(c.find, c.rules);
    if (!c.path) {
      // FindPath reports a miss as a null pointer, so such a case ends here before found is read.
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Path(c.rules), c.path);
  }
}

}  // namespace
