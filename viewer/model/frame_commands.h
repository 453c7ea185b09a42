// The viewer's commands in one table, from which the main frame builds its
// menus, toolbars, shortcuts and status-bar prompts, and the three tabs with
// the menu and toolbar each loads.
//
// A menu entry's text may differ by tab; a prompt's text after "\n" is the
// tool tip of its button.
#pragma once

#include <string>
#include <vector>

namespace tovra::viewer {

enum FrameCommand : int {
  ID_CONFIGURE_LOG = 32804,
  ID_TOVRA_CONFIGURATION = 32791,
  ID_APP_EXIT = 57665,
  ID_VIEW_PLAY = 32787,
  ID_DELETE = 32788,
  ID_DELETE_ALL = 32778,
  ID_CLEAR_ALL = 32779,
  ID_RECEIVE = 32808,
  ID_IGNORE = 32809,
  ID_DELETE_ALL_ITEMS = 32813,
  ID_VIEW_TOOLBAR = 59392,
  ID_VIEW_STATUS_BAR = 59393,
  ID_REFRESH = 32772,
  ID_SELECT_ALL = 32806,
  ID_INVERT_SELECTION = 32807,
  ID_LIST = 32774,
  ID_DETAILS = 32775,
  ID_SELECT_COLUMNS = 32776,
  ID_HELP_TOPICS = 32802,
  ID_HELP = 32790,
  ID_APP_ABOUT = 57664,
};

struct CommandInfo {
  int id;
  const char* text;       // "&" before the access key, "\t" before the shortcut's text
  const char* tab2_text;  // on the Selective Reception menu, when it differs; else null
  const char* prompt;     // null: none
  const char* shortcut;   // a key sequence in Qt's portable form; null: none
};

// The command of id; null for an unknown one.
const CommandInfo* FindCommand(int id);
// The entry text of a command on a tab's menu.
std::string MenuText(const CommandInfo& command, int tab);

struct MenuPlan {
  const char* title;
  std::vector<int> ids;  // 0: a separator
};
// The menus of a tab, left to right.
std::vector<MenuPlan> MenusOf(int tab);
// The buttons of every toolbar, 0 a gap.
const std::vector<int>& ToolbarButtons();

struct TabInfo {
  const char* title;
  int toolbar;
  int menu;
};
inline constexpr TabInfo kTabs[] = {
    {"Received Files", 148, 147},
    {"Transmissions", 143, 136},
    {"Selective Reception", 143, 148},
};

// The caption of the frame and the title a second start looks for.
inline constexpr const char* kFrameTitle = "Tovra Receive Log";

}  // namespace tovra::viewer
