/*
 * Checks the tables behind the frame's menus and toolbar. MenusOf gives the menus of a tab and
 * ToolbarButtons the buttons; both hold command ids, which FindCommand must be able to resolve.
 * MenuText then makes the text of a command for a given tab.
 */
#include "viewer/model/frame_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace tovra::viewer;

// The position runs from 0 for File to 3 for Help and is not checked.
std::vector<int> Menu(int tab, int position) { return MenusOf(tab)[static_cast<std::size_t>(position)].ids; }

TEST(FrameCommands, EveryTabsMenusHoldKnownCommandsInTheirGroups) {
  EXPECT_EQ(Menu(0, 1), (std::vector<int>{ID_VIEW_PLAY, ID_DELETE, ID_DELETE_ALL, ID_CLEAR_ALL}));
  EXPECT_EQ(Menu(2, 1), (std::vector<int>{ID_RECEIVE, ID_IGNORE, ID_DELETE, ID_DELETE_ALL_ITEMS}));
  // A 0 parts two groups and has no command, so the lookups below let it pass.
  EXPECT_EQ(Menu(2, 2), (std::vector<int>{ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, 0, ID_REFRESH, 0, ID_SELECT_ALL,
                                          ID_INVERT_SELECTION, 0, ID_LIST, ID_DETAILS, ID_SELECT_COLUMNS}));
  for (int tab = 0; tab < 3; ++tab) {
    std::vector<std::string> titles;
    for (const MenuPlan& m : MenusOf(tab)) {
      titles.push_back(m.title);
      for (int id : m.ids) EXPECT_TRUE(id == 0 || FindCommand(id)) << id;
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&View", "&Help"}));
  }
  // Menus 136 and 147 hold the same commands.
  for (int position = 0; position < 4; ++position) EXPECT_EQ(Menu(0, position), Menu(1, position));
  for (int id : ToolbarButtons()) EXPECT_TRUE(id == 0 || FindCommand(id)) << id;
}

TEST(FrameCommands, TextsByTabAndShortcuts) {
  const CommandInfo* del = FindCommand(ID_DELETE);
  ASSERT_TRUE(del);
  // The access key depends on the tab: tab 0 has none here, tab 2 has D. The shortcut follows the
  // tab character in both.
  EXPECT_EQ(MenuText(*del, 0), "Delete\tDel");
  EXPECT_EQ(MenuText(*del, 2), "&Delete\tDel");
  std::set<std::string> shortcuts;
  for (int id : {ID_SELECT_ALL, ID_IGNORE, ID_INVERT_SELECTION, ID_RECEIVE, ID_DELETE, ID_REFRESH}) {
    const CommandInfo* c = FindCommand(id);
    // Both pointers are checked first, since a std::string cannot be made from a null one.
    ASSERT_TRUE(c && c->shortcut) << id;
    // insert reports false for a text already in the set, which would mean that two commands share
    // a shortcut.
    EXPECT_TRUE(shortcuts.insert(c->shortcut).second) << c->shortcut;
  }
  EXPECT_EQ(FindCommand(12345), nullptr);
  EXPECT_EQ(kTabs[2].toolbar, 143);
  EXPECT_EQ(kTabs[2].menu, 148);
}

}  // namespace
