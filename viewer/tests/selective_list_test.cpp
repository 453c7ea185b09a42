/*
 * Checks the selective list's rules on a plain map, without a window. Writes stands in for the
 * storage behind the list and AnsweringPrompt for the user, so a test can compare three things
 * after an operation: the map, what was written, and what was asked. The cases cover group
 * listing, mark clicks, marking several items and both kinds of delete.
 */
#include "viewer/model/selective_list.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "gui/message_box_type.h"

namespace {

using namespace tovra;
using namespace tovra::viewer;

SelectiveItem Item(const char* guid, const char* group, std::int32_t state) {
  SelectiveItem item;
  item.guid = guid;
  // The name is 'n' plus the guid, "n1" for "1", so a mix-up of the two fields shows.
  item.name.push_back('n');
  item.name += guid;
  item.group = group;
  item.state = state;
  return item;
}

// Records the writes in call order. The callbacks from writer() hold this object's address, so it
// must outlive them and stay where it is.
struct Writes {
  std::vector<std::pair<std::string, std::int32_t>> ignore;
  std::vector<std::string> removed;
  SelectiveWriter writer() {
    return {[this](const std::string& g, std::int32_t v) { ignore.push_back({g, v}); },
            [this](const std::string& g) { removed.push_back(g); }};
  }
};

class AnsweringPrompt final : public Prompt {
 public:
  int Ask(const std::string& text, unsigned type) override {
    asked.push_back({text, type});
    // An answer must be queued for each question: front() on an empty deque is undefined
    // behaviour. An answer left over does no harm, which the empty-list case relies on.
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<std::pair<std::string, unsigned>> asked;
  std::deque<int> answers;
};

TEST(SelectiveList, AGroupListsItsOwnItemsWhateverTheCase) {
  SelectiveMap map;
  map.Put("1", Item("1", "\\Weather\\Today", 0));
  map.Put("2", Item("2", "\\weather\\today", 1));
  map.Put("3", Item("3", "\\Weather", 0));
  map.Put("4", Item("4", "\\", 0));
  // The group must match as a whole, though in any case: item 3 in the parent "\Weather" is left
  // out, and "\" does not take in the groups below it.
  EXPECT_EQ(GroupItems(map, "\\WEATHER\\Today"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(GroupItems(map, "\\"), (std::vector<std::string>{"4"}));
  EXPECT_EQ(GroupItems(map, ""), (std::vector<std::string>{}));
}

TEST(SelectiveList, AMarkClickTogglesAndWritesIgnore) {
  SelectiveMap map;
  map.Put("a", Item("a", "\\", kSelectiveReceive));
  map.Put("r", Item("r", "\\", kSelectiveReceived));
  Writes w;
  struct Step {
    const char* guid;
    std::optional<int> image;
    std::int32_t state_after;
  };
  // The steps share one map, so the second click on "a" starts from the state the first one left.
  const Step steps[] = {
      {"a", 1, kSelectiveIgnore},     // 0 -> 1: the ignore mark
      {"a", 2, kSelectiveReceive},    // 1 -> 0: the receive mark
      {"r", std::nullopt, kSelectiveReceived},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(ToggleMark(map, s.guid, w.writer()), s.image) << s.guid;
    EXPECT_EQ(map.Find(s.guid)->state, s.state_after) << s.guid;
  }
  EXPECT_EQ(ToggleMark(map, "gone", w.writer()), std::nullopt);
  // Only the two clicks on "a" are written; the received item and the missing guid leave no trace.
  EXPECT_EQ(w.ignore, (std::vector<std::pair<std::string, std::int32_t>>{{"a", 1}, {"a", 0}}));
}

TEST(SelectiveList, MarksShowTheStateAndOnlyTheMarkIsHit) {
  EXPECT_EQ(MarkImage(kSelectiveReceive), 2);
  EXPECT_EQ(MarkImage(kSelectiveIgnore), 1);
  EXPECT_EQ(MarkImage(kSelectiveReceived), 0);
  const struct {
    int x;
    bool hit;
  } clicks[] = {{9, false}, {10, true}, {25, true}, {26, false}, {60, false}};
  // With the mark at 10 and 16 wide, the hit range is 10 to 25: the left edge counts, and 10 + 16
  // = 26 is already outside.
  for (const auto& c : clicks) EXPECT_EQ(HitsMark(c.x, 10, 16), c.hit) << c.x;
  EXPECT_FALSE(HitsMark(10, 10, 0)) << "no state images, no mark";
}

TEST(SelectiveList, ReceiveAndIgnoreLeaveReceivedAndMissingItemsAlone) {
  SelectiveMap map;
  map.Put("a", Item("a", "\\", kSelectiveIgnore));
  map.Put("b", Item("b", "\\", kSelectiveReceived));
  map.Put("c", Item("c", "\\", kSelectiveReceive));
  Writes w;
  const auto images = MarkItems(map, {"a", "b", "gone", "c"}, kSelectiveReceive, w.writer());
  // The result has one entry per guid asked for, in the same order, and an empty one where nothing
  // was marked. "c" was already set to receive, yet it still gets its image and a write.
  EXPECT_EQ(images, (std::vector<std::optional<int>>{2, std::nullopt, std::nullopt, 2}));
  EXPECT_EQ(w.ignore, (std::vector<std::pair<std::string, std::int32_t>>{{"a", 0}, {"c", 0}}));
  MarkItems(map, {"c"}, kSelectiveIgnore, w.writer());
  EXPECT_EQ(map.Find("c")->state, kSelectiveIgnore);
  EXPECT_EQ(map.Find("b")->state, kSelectiveReceived);
}

TEST(SelectiveList, DeleteAsksOnceAndRemovesFromTheLast) {
  struct Case {
    const char* what;
    std::size_t listed;
    int answer;
    std::vector<std::string> removed;
    bool asked;
  };
  const Case cases[] = {
      {"OK", 3, gui::IDOK, {"z", "x"}, true},
      {"Cancel", 3, gui::IDCANCEL, {}, true},
      {"an empty list asks nothing", 0, gui::IDOK, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SelectiveMap map;
    for (const char* g : {"x", "y", "z"}) map.Put(g, Item(g, "\\", 0));
    AnsweringPrompt prompt;
    prompt.answers.push_back(c.answer);
    Writes w;
    // Each pair is a row and its guid. Taking row 2 out before row 0 keeps the remaining row
    // number right, hence "z" before "x".
    const auto removed = DeleteItems({{0, "x"}, {2, "z"}}, c.listed, map, prompt, w.writer());
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(prompt.asked.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(prompt.asked[0].first, "Delete the selected item(s)?");
      EXPECT_EQ(prompt.asked[0].second, gui::MB_OKCANCEL);
    }
    const bool done = !c.removed.empty();
    EXPECT_EQ(w.removed, done ? (std::vector<std::string>{"z", "x"}) : (std::vector<std::string>{}));
    // Only "y" is left after OK; otherwise all three items stay.
    EXPECT_EQ(map.Size(), done ? 1u : 3u);
  }
}

TEST(SelectiveList, DeleteAllOnlyAfterYes) {
  for (int answer : {gui::IDYES, gui::IDNO}) {
    AnsweringPrompt prompt;
    prompt.answers.push_back(answer);
    int done = 0;
    // The callback does the deleting, so counting its runs shows that No leaves everything alone.
    EXPECT_EQ(DeleteAllItems(prompt, [&] { ++done; }), answer == gui::IDYES);
    EXPECT_EQ(done, answer == gui::IDYES ? 1 : 0);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].first, "Are you sure you want to delete all selective reception items?");
    EXPECT_EQ(prompt.asked[0].second, gui::MB_ICONQUESTION | gui::MB_YESNO);
  }
}

}  // namespace
