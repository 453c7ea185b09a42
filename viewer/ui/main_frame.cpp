/*
 * Builds the frame around one document and three tab views, and routes menu entries, buttons and
 * shortcuts through Command, which asks CommandEnabled first. The constructor makes the widgets
 * and loads tab 0; ActivateFrame then starts the document, applies the stored settings and starts
 * the poll timer, and SaveSettings writes them back once, on close or destruction. The tab in tab_
 * decides which pane the commands reach and which menu and toolbar are loaded. Calls from the
 * document come through the Post methods, which queue their work to the frame's own thread.
 */
#include "viewer/ui/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "gui/box_over_window.h"
#include "gui/message_box_type.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "viewer/model/control_panel.h"
#include "viewer/model/frame_commands.h"
#include "viewer/model/frame_settings.h"
#include "viewer/model/registry_key.h"
#include "viewer/ui/config_sheet.h"
#include "viewer/ui/list_pane.h"
#include "viewer/ui/pictures.h"
#include "viewer/ui/selective_pane.h"
#include "viewer/ui/tree_pane.h"

namespace tovra::viewer {
namespace {

constexpr const char* kControlBars = "ControlBars";
constexpr int kMinFrameWidth = 800;
constexpr int kMinFrameHeight = 500;
// The window state is a few hundred bytes; more is not ours.
constexpr std::size_t kMaxControlBars = 64 * 1024;

constexpr const char* kLogNotCurrent = "The receive log cannot be read: the lists may not be current.";
constexpr const char* kFinishingDeletion = "Finishing the deletion of log entries before closing...";

constexpr const char* kDeleteAllQuestion =
    "Delete all log entries and the associated files?\n\nNOTE: All entries/files in the database will be "
    "removed,\nnot just the currently displayed ones.";
constexpr const char* kClearAllQuestion =
    "Delete all log entries?\n\nNOTE: All entries in the database will be removed,\nnot just the currently "
    "displayed ones.";

// The part ahead of stop, or the whole text when stop is absent: "Open\tCtrl+O" cut at the tab
// gives "Open".
std::string Before(const char* text, char stop) {
  const std::string s(text);
  return s.substr(0, s.find(stop));
}

// The part behind the first stop, empty when there is none; CreateActions then leaves the tool tip
// alone.
std::string After(const char* text, char stop) {
  const std::string s(text);
  const std::size_t at = s.find(stop);
  return at == std::string::npos ? std::string() : s.substr(at + 1);
}

// "/opt/tovra/viewer" gives "/opt/tovra"; a bare name gives the current folder.
std::string ProgramFolderOf(const std::string& program) {
  const std::size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string(".") : program.substr(0, slash);
}

// A fair share of the screen, at least kMinFrameWidth by kMinFrameHeight
// where the screen has that much room.
QSize DefaultFrameSize() {
  // On 1920 by 1080 this gives 1280 by 720. On 1024 by 600 two thirds would be 682 by 400, so the
  // minimums make it 800 by 500; a 640 by 480 screen is filled whole.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize room = screen ? screen->availableGeometry().size() : QSize(kMinFrameWidth, kMinFrameHeight);
  const int width = std::min(room.width(), std::max(kMinFrameWidth, room.width() * 2 / 3));
  const int height = std::min(room.height(), std::max(kMinFrameHeight, room.height() * 2 / 3));
  return {width, height};
}

}  // namespace

// The document is made before any pane, as each pane is handed a reference to it. Nothing stored
// is read here: the frame stands at its defaults on tab 0 until ActivateFrame.
CMainFrame::CMainFrame(FileRemover& remover)
    : doc_(std::make_unique<CVeskalDoc>(this, remover)), program_folder_(ProgramFolderOf(OwnProgramPath())) {
  setWindowTitle(kFrameTitle);
  setWindowIcon(ProgramIcon());
  // Until a stored size says otherwise: room for the lists' default columns.
  resize(DefaultFrameSize());
  setObjectName("CMainFrame");

  toolbar_ = addToolBar("Toolbar");
  // saveState and restoreState know a toolbar by its object name, so changing it loses the stored
  // bar placement.
  toolbar_->setObjectName("Toolbar");
  toolbar_->setIconSize(QSize(kPictureSize, kPictureSize));
  // In the message pane, where a status tip only covers it for a while.
  log_state_ = new QLabel(this);
  statusBar()->addWidget(log_state_, 1);
  progress_ = new QLabel(this);
  count_ = new QLabel(this);
  progress_->setMinimumWidth(200);
  count_->setMinimumWidth(100);
  statusBar()->addPermanentWidget(progress_);
  statusBar()->addPermanentWidget(count_);
  statusBar()->setMinimumWidth(100);

  auto* client = new QWidget(this);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tabs_ = new QTabBar(client);
  tabs_->setObjectName("TabBar");
  tabs_->setExpanding(false);
  for (const TabInfo& tab : kTabs) tabs_->addTab(tab.title);
  layout->addWidget(tabs_);

  files_view_ = new QSplitter(Qt::Horizontal, client);
  // The order of creation gives the places in the splitter: the tree is 0, whose width
  // SaveSettings reads, and the list is 1, which takes the stretch. The selective view below keeps
  // the same order.
  tree_ = new CTreePane(*doc_, files_view_);
  files_ = new ExploreFilesListPane(*doc_, files_view_);
  // The tree keeps its width; the list takes what the frame gains.
  files_view_->setStretchFactor(1, 1);
  files_view_->setSizes({200, 100});
  selective_view_ = new QSplitter(Qt::Horizontal, client);
  selective_tree_ = new CSelectiveRecpTreePane(*doc_, selective_view_);
  selective_list_ = new CSelectiveRecpRightPane(*doc_, selective_view_);
  selective_tree_->SetList(selective_list_);
  selective_view_->setStretchFactor(1, 1);
  selective_view_->setSizes({200, 100});
  transmissions_ = new TransmissionListPane(*doc_, client);
  transmissions_->setFrameShape(QFrame::Box);
  // The three views share one place in the layout; with only one of them visible at a time, that
  // one gets all the room.
  for (QWidget* view : {static_cast<QWidget*>(files_view_), static_cast<QWidget*>(transmissions_),
                        static_cast<QWidget*>(selective_view_)}) {
    layout->addWidget(view, 1);
    view->hide();
  }
  files_view_->show();
  setCentralWidget(client);

  // Each pane's count shows while its tab is on show.
  files_->SetStatusSink([this](const std::string& t) { if (tab_ == 0) count_->setText(QString::fromStdString(t)); });
  transmissions_->SetStatusSink([this](const std::string& t) { if (tab_ == 1) count_->setText(QString::fromStdString(t)); });
  selective_list_->SetStatusSink([this](const std::string& t) { if (tab_ == 2) count_->setText(QString::fromStdString(t)); });

  // The actions come first, because the toolbar and menu take them from actions_ by id. Tab 0 is
  // loaded directly, since SwitchToTab returns at once for the tab already current.
  CreateActions();
  LoadToolbar(0);
  LoadMenu(0);
  // Connected only after the tabs were added, as adding the first one already emits
  // currentChanged, before the views exist.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) {
    SwitchToTab(tab);
    tabs_->setFocus();
  });

  for (CTreePane* tree : {tree_, static_cast<CTreePane*>(selective_tree_)}) tree->OnInitialUpdate();
  files_->OnInitialUpdate();
  transmissions_->OnInitialUpdate();
  selective_list_->OnInitialUpdate();

  // The commands' states follow the selection, as an idle update would.
  auto* idle = new QTimer(this);
  // Selection and focus changes do not report to the frame, so the enabled states can lag by up to
  // a quarter of a second; an opening menu and a finished command refresh them at once.
  connect(idle, &QTimer::timeout, this, [this] { UpdateActions(); });
  idle->start(250);
}

CMainFrame::~CMainFrame() {
  // Saved while the splitters still exist, as their sizes are part of the settings. After a normal
  // close this does nothing.
  SaveSettings();
  // The panes go first: they unregister from the document, which then stops
  // its thread.
  delete takeCentralWidget();
  doc_.reset();
}

// One action per command serves the menus, the toolbar and the shortcuts of every tab. Each id
// listed here must have an entry in the command table, as FindCommand's result is used unchecked.
void CMainFrame::CreateActions() {
  const std::vector<int> ids = {ID_CONFIGURE_LOG, ID_TOVRA_CONFIGURATION, ID_APP_EXIT, ID_VIEW_PLAY, ID_DELETE,
                                ID_DELETE_ALL, ID_CLEAR_ALL, ID_RECEIVE, ID_IGNORE, ID_DELETE_ALL_ITEMS,
                                ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_REFRESH, ID_SELECT_ALL,
                                ID_INVERT_SELECTION, ID_LIST, ID_DETAILS, ID_SELECT_COLUMNS, ID_HELP_TOPICS,
                                ID_HELP, ID_APP_ABOUT};
  for (int id : ids) {
    const CommandInfo* c = FindCommand(id);
    // The text behind the tab is dropped, since the shortcut is set on the action itself further
    // down.
    auto* a = new QAction(QString::fromStdString(Before(c->text, '\t')), this);
    // A prompt holds two texts split by a line break: the status bar's first, the tool tip's
    // second.
    if (c->prompt) {
      a->setStatusTip(QString::fromStdString(Before(c->prompt, '\n')));
      const std::string tip = After(c->prompt, '\n');
      if (!tip.empty()) a->setToolTip(QString::fromStdString(tip));
    }
    if (c->shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(c->shortcut)));
    a->setIconVisibleInMenu(false);
    connect(a, &QAction::triggered, this, [this, id] { Command(id); });
    addAction(a);  // shortcuts work whichever menu is loaded
    actions_[id] = a;
  }
  // The check marks follow the bars' real visibility, set in UpdateActions, and not the clicks.
  actions_[ID_VIEW_TOOLBAR]->setCheckable(true);
  actions_[ID_VIEW_STATUS_BAR]->setCheckable(true);
  // The two F6 actions stay out of actions_, so UpdateActions never disables them and they bypass
  // Command.
  auto* next = new QAction(this);
  next->setShortcut(QKeySequence(Qt::Key_F6));
  connect(next, &QAction::triggered, this, [this] { FocusPane(1); });
  auto* previous = new QAction(this);
  previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
  connect(previous, &QAction::triggered, this, [this] { FocusPane(-1); });
  addAction(next);
  addAction(previous);
}

// Looks up without adding: null for an id that CreateActions did not make, which CommandEnabled
// uses to refuse unknown commands.
QAction* CMainFrame::action(int id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

// Rebuilds the menu bar for a tab, which must be a valid index into kTabs. The actions belong to
// the frame and outlive the clearing.
void CMainFrame::LoadMenu(int tab) {
  menuBar()->clear();
  for (const MenuPlan& plan : MenusOf(tab)) {
    QMenu* menu = menuBar()->addMenu(plan.title);
    // The states are brought up to date just before the menu is seen, without waiting for the
    // timer.
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    for (int id : plan.ids) {
      if (id == 0) {
        menu->addSeparator();
        continue;
      }
      QAction* a = actions_[id];
      // The same action may read differently on another tab, so its text is set anew at each load.
      a->setText(QString::fromStdString(Before(MenuText(*FindCommand(id), tab).c_str(), '\t')));
      menu->addAction(a);
    }
  }
  menu_id_ = kTabs[tab].menu;
}

// The buttons are the same on every tab; only their pictures come from the tab's own toolbar. An
// id of 0 stands for a separator, as in the menus.
void CMainFrame::LoadToolbar(int tab) {
  toolbar_->clear();
  for (int id : ToolbarButtons()) {
    if (id == 0) {
      toolbar_->addSeparator();
      continue;
    }
    QAction* a = actions_[id];
    a->setIcon(ToolbarIcon(kTabs[tab].toolbar, id));
    toolbar_->addAction(a);
  }
  toolbar_id_ = kTabs[tab].toolbar;
}

QWidget* CMainFrame::View(int tab) const {
  switch (tab) {
    case 0: return files_view_;
    case 1: return transmissions_;
    default: return selective_view_;
  }
}

// Reached from a click on the tab strip, from the stored setting and from callers in code. An
// index out of range, or the current tab, changes nothing and is not counted in switches_.
void CMainFrame::SwitchToTab(int tab) {
  if (tab < 0 || tab >= kTabCount || tab == tab_) return;
  LoadToolbar(tab);
  LoadMenu(tab);
  // The old view is hidden while tab_ still names it; from the next line on, commands and counts
  // belong to the new tab.
  View(tab_)->hide();
  tab_ = tab;
  ++switches_;
  View(tab)->show();
  if (tabs_->currentIndex() != tab) {
    // After a call from code the strip has to follow. Unblocked, its signal would run the handler
    // from the constructor, which moves the focus to the strip.
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(tab);
  }
  // The count of the pane now on show.
  if (tab == 0) count_->setText(QString::fromStdString(files_->count_text()));
  if (tab == 1) count_->setText(QString::fromStdString(transmissions_->count_text()));
  UpdateActions();
}

// Moves the focus by step among the current tab's panes, going round at the ends. When none of
// them has it, as when the tab strip does, counting starts from the first pane.
void CMainFrame::FocusPane(int step) {
  std::vector<QWidget*> panes;
  if (tab_ == 0) panes = {tree_, files_};
  if (tab_ == 1) panes = {transmissions_};
  if (tab_ == 2) panes = {selective_tree_, selective_list_};
  const int n = static_cast<int>(panes.size());
  int at = 0;
  for (int i = 0; i < n; ++i)
    if (panes[static_cast<std::size_t>(i)]->hasFocus()) at = i;
  // Adding n keeps the remainder from going negative: from pane 0 of 2, a step of -1 gives (0 - 1
  // + 2) % 2 = 1. A lone pane always gets 0.
  panes[static_cast<std::size_t>((at + step + n) % n)]->setFocus();
}

// Two passes: the first turns the list's commands off while a tree has the focus, the second
// decides by tab, selection and view mode. Command relies on the answer, so a case loosened here
// can reach a pane that is not there.
bool CMainFrame::CommandEnabled(int id) {
  // The list's own commands wait while a tree has the focus, as they are
  // not the tree's.
  const bool tree_focused = tree_->hasFocus() || selective_tree_->hasFocus();
  switch (id) {
    case ID_VIEW_PLAY:
    case ID_DELETE:
    case ID_RECEIVE:
    case ID_IGNORE:
    case ID_SELECT_ALL:
    case ID_INVERT_SELECTION:
    case ID_LIST:
    case ID_DETAILS:
    case ID_SELECT_COLUMNS:
      if (tree_focused) return false;
      break;
    default:
      break;
  }
  // list is null on the third tab, whose pane is not a CListPane; view is set on every tab, which
  // is why the view mode cases use it without a test.
  CListPane* list = tab_ == 0 ? static_cast<CListPane*>(files_) : tab_ == 1 ? transmissions_ : nullptr;
  CListViewEx* view = tab_ == 2 ? static_cast<CListViewEx*>(selective_list_) : list;
  switch (id) {
    case ID_VIEW_PLAY: return list && list->CanViewPlay();
    case ID_DELETE:
      return list ? list->selectionModel()->hasSelection() : selective_list_->HasSelection();
    case ID_RECEIVE:
    case ID_IGNORE: return tab_ == 2 && selective_list_->HasSelection();
    // The selective list's own, whose shortcuts reach the frame on every tab.
    case ID_SELECT_ALL:
    case ID_INVERT_SELECTION:
    case ID_DELETE_ALL_ITEMS: return tab_ == 2;
    // Of List and Details, only the one not in use can be chosen.
    case ID_LIST: return view->view_mode() != kListMode;
    case ID_DETAILS: return view->view_mode() != kDetailsMode;
    case ID_SELECT_COLUMNS: return view->view_mode() == kDetailsMode;
    case ID_HELP:
    case ID_HELP_TOPICS: return false;
    // The remaining commands do not depend on the tab; an id without an action ends up disabled.
    default: return action(id) != nullptr;
  }
}

// A disabled action's shortcut does not fire either, so this also governs the keyboard.
void CMainFrame::UpdateActions() {
  for (const auto& [id, a] : actions_) a->setEnabled(CommandEnabled(id));
  // setChecked emits toggled and not triggered, so setting the mark does not run the command that
  // shows or hides the bar.
  actions_[ID_VIEW_TOOLBAR]->setChecked(toolbar_->isVisible());
  actions_[ID_VIEW_STATUS_BAR]->setChecked(statusBar()->isVisible());
}

bool CMainFrame::Command(int id) {
  // Asked again here because the action's own state may be a timer tick old and callers in code
  // bypass it. It also guarantees that list is set for ViewPlay and that the third tab is current
  // for the selective list's commands.
  if (!CommandEnabled(id)) return false;
  CListPane* list = tab_ == 0 ? static_cast<CListPane*>(files_) : tab_ == 1 ? transmissions_ : nullptr;
  CListViewEx* view = tab_ == 2 ? static_cast<CListViewEx*>(selective_list_) : list;
  switch (id) {
    case ID_CONFIGURE_LOG: ConfigureLog(); break;
    case ID_TOVRA_CONFIGURATION: LaunchConfiguration(); break;
    // Only a request: closeEvent refuses it while a deletion is pending.
    case ID_APP_EXIT: close(); break;
    case ID_VIEW_PLAY: list->ViewPlay(); break;
    case ID_DELETE:
      if (list) list->DeleteSelected();
      else selective_list_->DeleteSelected();
      break;
    case ID_DELETE_ALL: DeleteAll(true); break;
    case ID_CLEAR_ALL: DeleteAll(false); break;
    case ID_RECEIVE: selective_list_->Receive(); break;
    case ID_IGNORE: selective_list_->Ignore(); break;
    case ID_DELETE_ALL_ITEMS: selective_list_->DeleteAll(); break;
    case ID_VIEW_TOOLBAR: toolbar_->setVisible(!toolbar_->isVisible()); break;
    case ID_VIEW_STATUS_BAR: statusBar()->setVisible(!statusBar()->isVisible()); break;
    case ID_REFRESH: doc_->RequestReload(); break;
    case ID_SELECT_ALL: selective_list_->SelectAll(); break;
    case ID_INVERT_SELECTION: selective_list_->InvertSelection(); break;
    case ID_LIST: view->SetViewMode(kListMode); break;
    case ID_DETAILS: view->SetViewMode(kDetailsMode); break;
    case ID_SELECT_COLUMNS:
      if (list) list->SelectColumns();
      else selective_list_->SelectColumns();
      break;
    case ID_APP_ABOUT: About(); break;
    default: return false;
  }
  // A command often changes what is allowed next: after List, for one, List itself and the column
  // choice go off and Details comes on.
  UpdateActions();
  return true;
}

// files picks both the question and what the document deletes: entries with their files, or
// entries alone. The second button, No, is the default, so a stray Enter deletes nothing.
void CMainFrame::DeleteAll(bool files) {
  const unsigned type = gui::MB_ICONERROR | gui::MB_YESNO | gui::MB_DEFBUTTON2;
  if (gui::ShowOverWindow(this, files ? kDeleteAllQuestion : kClearAllQuestion, "", type) == gui::IDYES)
    doc_->ClearLog(files);
}

void CMainFrame::ConfigureLog() {
  CConfigSheet sheet(this);
  // A sheet that was cancelled, or accepted without a change, costs no reload.
  if (sheet.exec() == QDialog::Accepted && sheet.page().changed()) doc_->RequestReload();
}

void CMainFrame::LaunchConfiguration() {
  if (!LaunchControlPanel(program_folder_))
    gui::ShowOverWindow(this, "Unable to launch the configuration panel.", "", gui::MB_OK);
}

// The labels and layouts belong to the box, which lives on the stack, so they go with it once exec
// returns.
void CMainFrame::About() {
  QDialog box(this);
  box.setWindowTitle("About Receive Log");
  auto* layout = new QVBoxLayout(&box);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(&box);
  icon->setPixmap(ProgramIcon().pixmap(32, 32));
  top->addWidget(icon);
  auto* lines = new QVBoxLayout;
  for (const char* line : {"Receive Log", "Tovra Receive Log Version 1.0", "Copyright (C) Vequor"}) {
    auto* label = new QLabel(line, &box);
    label->setTextFormat(Qt::PlainText);
    lines->addWidget(label);
  }
  top->addLayout(lines);
  layout->addLayout(top);
  auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  connect(ok, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(ok);
  box.exec();
}

// The first call starts the document and applies the settings; later calls only show the window.
// Until that first call SaveSettings writes nothing, so a frame that was never shown leaves the
// stored settings as they were.
void CMainFrame::ActivateFrame() {
  if (activated_) {
    show();
    return;
  }
  activated_ = true;
  doc_->OnNewDocument();
  RegistryKey key(HKEY_CURRENT_USER, kVeskalKey);
  const FrameSettings s = ReadFrameSettings(key);
  // A stored size counts only together with a stored position; a position alone keeps the default
  // size from the constructor.
  if (s.position) {
    const QSize size = s.size ? QSize(static_cast<int>(s.size->first), static_cast<int>(s.size->second)) : this->size();
    // A place on a monitor that is gone is moved onto the nearest screen of now.
    std::vector<ScreenRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
      const QRect room = screen->availableGeometry();
      screens.push_back({room.x(), room.y(), room.width(), room.height()});
    }
    const ScreenRect placed = PlaceOnScreens(
        {static_cast<int>(s.position->first), static_cast<int>(s.position->second), size.width(), size.height()},
        screens);
    setGeometry(placed.x, placed.y, placed.width, placed.height);
  }

  RegKey bars;
  std::vector<std::uint8_t> state;
  // A value that is missing, unreadable or too large leaves the bars as the constructor built
  // them.
  if (bars.Open(HKEY_CURRENT_USER, kVeskalKey) == ERROR_SUCCESS && bars.QueryBinary(kControlBars, state) == ERROR_SUCCESS &&
      state.size() <= kMaxControlBars)
    restoreState(QByteArray(reinterpret_cast<const char*>(state.data()), static_cast<qsizetype>(state.size())));
  // A stored tab out of range is turned away by SwitchToTab, and the frame opens on the first tab.
  SwitchToTab(s.last_view);
  // startTimer takes an int, so a larger stored interval is capped rather than turned negative:
  // 4294967295 becomes 2147483647.
  poll_timer_ = startTimer(static_cast<int>(std::min<std::uint32_t>(s.poll_ms, 0x7FFFFFFF)));
  show();
  // Once the splitters have their width: a splitter given other totals shares
  // them out by weight, which would not keep the tree's width.
  for (auto [splitter, width] : {std::pair{files_view_, s.tree_width}, std::pair{selective_view_, s.selective_tree_width}}) {
    if (!width || *width == 0) continue;
    // The view of the other tab is shown briefly so that it has a width to divide, and hidden
    // again below.
    splitter->show();
    // At least 2, so that the clamp below has a valid range and both sides keep a pixel.
    const int room = std::max(splitter->width() - splitter->handleWidth(), 2);
    // With a room of 795, a stored 200 gives 200 and 595; a stored 5000 is held to 794 and leaves
    // the list 1. The sizes add up to the room, so the splitter does not scale them.
    const int tree = std::clamp(static_cast<int>(std::min<std::uint32_t>(*width, 0x7FFF)), 1, room - 1);
    splitter->setSizes({tree, room - tree});
    if (splitter != View(tab_)) splitter->hide();
  }
}

void CMainFrame::timerEvent(QTimerEvent* event) {
  // Other timers of the window may arrive here too; 0 means that no poll timer runs.
  if (poll_timer_ != 0 && event->timerId() == poll_timer_) {
    ++poll_ticks_;
    doc_->RequestPoll();
  }
  QMainWindow::timerEvent(event);
}

void CMainFrame::SaveSettings() {
  // Runs once at most: closeEvent calls it first, and the destructor covers a frame that goes
  // without being closed.
  if (saved_ || !activated_) return;
  saved_ = true;
  if (poll_timer_ != 0) killTimer(poll_timer_);
  poll_timer_ = 0;
  // The geometry outside the maximized and full-screen states, so that the next run does not open
  // with a screen-sized normal window.
  const QRect normal = normalGeometry();
  RegistryKey key(HKEY_CURRENT_USER, kVeskalKey);
  // A coordinate left of or above the main screen goes through unsigned and back: -10 is written
  // as 4294967286, and the cast to int in ActivateFrame makes it -10 again.
  WriteFrameSettings(key, {static_cast<std::uint32_t>(normal.x()), static_cast<std::uint32_t>(normal.y())},
                     FrameSettings::Pair{static_cast<std::uint32_t>(normal.width()),
                                         static_cast<std::uint32_t>(normal.height())},
                     tabs_->currentIndex());
  // The first size in each splitter is the tree's.
  WriteTreeWidths(key, static_cast<std::uint32_t>(files_view_->sizes().value(0)),
                  static_cast<std::uint32_t>(selective_view_->sizes().value(0)));
  const QByteArray state = saveState();
  RegKey bars;
  if (bars.Create(HKEY_CURRENT_USER, kVeskalKey) == ERROR_SUCCESS)
    bars.SetValue(kControlBars, REG_BINARY, state.constData(), static_cast<DWORD>(state.size()));
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (doc_->DeletionPending()) {
    // The window stays, saying why, until the deletion has ended: gone at
    // once it would leave the process at work with nothing on the screen.
    event->ignore();
    // Further attempts to close while waiting come through here as well; the flag keeps them from
    // starting a second timer.
    if (!closing_) {
      closing_ = true;
      log_state_->setText(kFinishingDeletion);
      centralWidget()->setEnabled(false);
      auto* wait = new QTimer(this);
      connect(wait, &QTimer::timeout, this, [this] {
        // Once the deletion has ended this comes back into closeEvent, which now passes the test
        // above, saves and closes.
        if (!doc_->DeletionPending()) close();
      });
      wait->start(50);
    }
    return;
  }
  SaveSettings();
  QMainWindow::closeEvent(event);
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The progress pane takes half of what 230 pixels leave: 285 in a frame 800 wide. When that is
  // not positive it keeps its last width.
  const int progress = (width() - 230) / 2;
  if (progress > 0) progress_->setFixedWidth(progress);
}

QString CMainFrame::progress_text() const { return progress_->text(); }
QString CMainFrame::log_state_text() const { return log_state_->text(); }
QString CMainFrame::count_text() const { return count_->text(); }

// Can be called from the document's thread: the text is made there, and only the queued call
// touches the label. A negative count is shown as 0.
void CMainFrame::PostProgress(int show, long rows) {
  const std::string text = DatabaseProgressText(show, static_cast<std::uint32_t>(rows < 0 ? 0 : rows));
  QMetaObject::invokeMethod(this, [this, text] { progress_->setText(QString::fromStdString(text)); },
                            Qt::QueuedConnection);
}

void CMainFrame::PostMessageBox(const std::string& text, const std::string& caption, unsigned type) {
  // The texts are captured by value, as the caller's strings may be gone when the call runs. The
  // queue and its flag are used only on the frame's thread and so need no lock.
  QMetaObject::invokeMethod(
      this,
      [this, text, caption, type] {
        posted_boxes_.push_back({text, caption, type});
        ShowPostedBoxes();
      },
      Qt::QueuedConnection);
}

void CMainFrame::ShowPostedBoxes() {
  // While a box waits for its answer, further posts can still arrive; they only join the queue and
  // are shown after it, in the order they came.
  if (showing_box_ || posted_boxes_.empty()) return;
  // Never over another box or dialog: it waits until that one is answered.
  if (QApplication::activeModalWidget()) {
    QTimer::singleShot(100, this, [this] { ShowPostedBoxes(); });
    return;
  }
  showing_box_ = true;
  // Taken off the queue before it is shown, since the queue can grow while the box is up.
  const PostedBox box = posted_boxes_.front();
  posted_boxes_.pop_front();
  gui::ShowOverWindow(this, box.text, box.caption, box.type);
  showing_box_ = false;
  // Goes on with the next box until the queue is empty, testing again for other dialogs each time.
  ShowPostedBoxes();
}

// An empty text clears the message pane once the log can be read again.
void CMainFrame::PostLogCurrent(bool current) {
  QMetaObject::invokeMethod(
      this, [this, current] { log_state_->setText(current ? QString() : QString(kLogNotCurrent)); },
      Qt::QueuedConnection);
}

}  // namespace tovra::viewer
