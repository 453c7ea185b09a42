/*
 * Holds the command table and answers what each tab's menus and the toolbars contain, as plain ids
 * and texts without widgets. MenusOf and ToolbarButtons give ids with 0 between groups;
 * FindCommand turns a nonzero id into its table row, and MenuText picks that row's wording for the
 * tab. An id placed in a menu therefore needs a row here, or the lookup gives null.
 */
#include "viewer/model/frame_commands.h"

#include <iterator>

namespace tovra::viewer {
namespace {

// The key named after "\t" in a text is only for display, as in "Ctrl R"; the last field holds the
// sequence itself, "Ctrl+R". The two must be changed together.
constexpr CommandInfo kCommands[] = {
    {ID_CONFIGURE_LOG, "Receive Log Configuration", nullptr, nullptr, nullptr},
    {ID_TOVRA_CONFIGURATION, "Tovra Configuration", nullptr, "Open the Tovra configuration panel\nTovra Configuration",
     nullptr},
    {ID_APP_EXIT, "E&xit", nullptr, "Quit the application\nExit", nullptr},
    {ID_VIEW_PLAY, "&View/Play", nullptr, "Run/Play the selected file\nPlay", nullptr},
    {ID_DELETE, "Delete\tDel", "&Delete\tDel", "Delete\nDelete", "Del"},
    {ID_DELETE_ALL, "Delete All", nullptr, "Delete all database entries and the corresponding files", nullptr},
    {ID_CLEAR_ALL, "Clear All Log Entries", nullptr, "Clear all entries from the database", nullptr},
    {ID_RECEIVE, "&Receive\tCtrl R", nullptr, "Mark entries for receiving", "Ctrl+R"},
    {ID_IGNORE, "&Ignore\tCtrl G", nullptr, "Mark entries for ignore", "Ctrl+G"},
    {ID_DELETE_ALL_ITEMS, "Delete &All", nullptr, "Delete all selective reception entries", nullptr},
    {ID_VIEW_TOOLBAR, "&Toolbar", nullptr, "Show or hide the toolbar\nToggle ToolBar", nullptr},
    {ID_VIEW_STATUS_BAR, "&Status Bar", nullptr, "Show or hide the status bar\nToggle StatusBar", nullptr},
    {ID_REFRESH, "&Refresh\tF5", nullptr, "Refresh information from the database\nRefresh", "F5"},
    {ID_SELECT_ALL, "Select &All\tCtrl A", nullptr, "Selects all entries", "Ctrl+A"},
    {ID_INVERT_SELECTION, "&Invert Selection\tCtrl I", nullptr, "Inverts the selection", "Ctrl+I"},
    {ID_LIST, "List", nullptr, nullptr, nullptr},
    {ID_DETAILS, "Details", nullptr, nullptr, nullptr},
    {ID_SELECT_COLUMNS, "Select Columns...", nullptr, "Select which columns are shown in the detail view", nullptr},
    {ID_HELP_TOPICS, "Help &Topics", nullptr, nullptr, nullptr},
    {ID_HELP, "&Help", nullptr, "Help\nHelp", nullptr},
    {ID_APP_ABOUT, "&About Receive Log...", nullptr, "Display program information, version number and copyright\nAbout",
     nullptr},
};

}  // namespace

const CommandInfo* FindCommand(int id) {
  // The result points into the static table, so it stays valid for the whole run.
  for (const CommandInfo& c : kCommands)
    if (c.id == id) return &c;
  return nullptr;
}

std::string MenuText(const CommandInfo& command, int tab) {
  // Tab 2 falls back to the common text when a row has none of its own; Delete is the one row that
  // has.
  return tab == 2 && command.tab2_text ? command.tab2_text : command.text;
}

std::vector<MenuPlan> MenusOf(int tab) {
  // Tabs count from 0, so 2 is Selective Reception; other numbers get the log lists' menus.
  const bool selective = tab == 2;
  std::vector<MenuPlan> menus;
  menus.push_back({"&File", {ID_CONFIGURE_LOG, ID_TOVRA_CONFIGURATION, 0, ID_APP_EXIT}});
  if (selective)
    menus.push_back({"&Edit", {ID_RECEIVE, ID_IGNORE, ID_DELETE, ID_DELETE_ALL_ITEMS}});
  else
    menus.push_back({"&Edit", {ID_VIEW_PLAY, ID_DELETE, ID_DELETE_ALL, ID_CLEAR_ALL}});
  MenuPlan view{"&View", {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, 0, ID_REFRESH, 0}};
  // The view list already ends in 0, so this group brings only its closing 0 and no two separators
  // meet.
  if (selective) view.ids.insert(view.ids.end(), {ID_SELECT_ALL, ID_INVERT_SELECTION, 0});
  view.ids.insert(view.ids.end(), {ID_LIST, ID_DETAILS, ID_SELECT_COLUMNS});
  menus.push_back(view);
  menus.push_back({"&Help", {ID_HELP_TOPICS, ID_HELP, ID_APP_ABOUT}});
  return menus;
}

const std::vector<int>& ToolbarButtons() {
  static const std::vector<int> buttons = {ID_VIEW_PLAY, ID_DELETE, 0, ID_REFRESH, 0, ID_HELP};
  return buttons;
}

}  // namespace tovra::viewer
