/*
 * Keeps a two-column list of folders in step with the model that holds the edits until they are
 * saved. Clicks, filtered keys and host messages lead to a few handlers. Those that edit change
 * the model and patch the matching list row themselves; only a load fills the list from the
 * model's rows. The folder text in column 0 is the key that joins a list row to its model entry.
 * OnInitDialog must run before the handlers, since it makes the list and buttons they use.
 */
#include "confpages/cordane/script_folders_page.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <algorithm>

#include "confpages/cordane/script_folder_dialog.h"
#include "confpages/framework/row_list_ctrl.h"
#include "gui/message_box_type.h"
#include "gui/qt_metrics.h"
#include "platform/ascii_case.h"
#include "platform/shell_open.h"
#include "platform/window_bus.h"

namespace tovra {
namespace {

// The strings are read only in edit mode and written only at OK, so cancelling leaves the caller's
// values as they were.
bool RunFolderDialog(QWidget* owner, bool edit, std::string& folder, std::string& text) {
  CScriptFolderDlg dialog(owner);
  dialog.SetEditMode(edit);
  if (edit) {
    dialog.SetFolder(folder);
    dialog.SetStoredText(text);
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  folder = dialog.Folder();
  text = dialog.StoredText();
  return true;
}

void OpenWithDesktop(const std::string& path) {
  // Not waited for: the platform reaps xdg-open once it ends.
  OpenDocument(path);
}

}  // namespace

// An empty std::function tests false, which is how the default arguments select the desktop
// versions. The model receives the page itself as its host and, being a member, is gone before the
// page's base classes are.
CScriptFoldersPage::CScriptFoldersPage(FolderDialog dialog, ScriptOpener opener, HelpOpener help)
    : dialog_(dialog ? std::move(dialog) : FolderDialog(RunFolderDialog)),
      opener_(opener ? std::move(opener) : ScriptOpener(OpenWithDesktop)),
      help_(kHelpContext, std::move(help)),
      model_(*this) {
  setWindowTitle(QStringLiteral("Script Folders"));
}

CScriptFoldersPage::~CScriptFoldersPage() = default;

QSize CScriptFoldersPage::sizeHint() const { return gui::DialogRect(font(), {0, 0, 222, 120}).size(); }

BOOL CScriptFoldersPage::OnInitDialog() {
  resize(sizeHint());
  help_.Load();
  list_ = new CRowListCtrl(this);
  list_->setObjectName(QStringLiteral("list"));
  add_ = new QPushButton(QStringLiteral("Add"), this);
  add_->setObjectName(QStringLiteral("add"));
  delete_ = new QPushButton(QStringLiteral("Delete"), this);
  delete_->setObjectName(QStringLiteral("delete"));
  // Enter presses an auto-default button that has the focus inside a QDialog.
  for (QPushButton* b : {add_, delete_}) b->setAutoDefault(false);
  connect(add_, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(delete_, &QPushButton::clicked, this, [this] { OnDelete(); });
  connect(list_, &QTreeView::doubleClicked, this, [this] { OnEdit(); });
  // No column exists yet, so this pass places only the widgets; the columns are sized by the
  // explicit call below, once both are inserted.
  Layout();

  // Otherwise the style's own minimum width could override the narrow sections SizeColumns asks
  // for.
  list_->header()->setMinimumSectionSize(1);
  list_->InsertColumn(0, "Directory", gui::Justify::Left, 0);
  list_->InsertColumn(1, "Script", gui::Justify::Left, 0);
  SizeColumns();
  model_.Reload();
  FillList();
  return 1;
}

// 1 means the key is taken, 0 lets it travel on. Only Enter depends on where the focus is; the
// other keys act for the whole page.
BOOL CScriptFoldersPage::PreTranslateMessage(MSG* msg) {
  if (msg->message != WM_KEYDOWN) return 0;
  switch (msg->wParam) {
    case VK_F5:
      Reload();
      return 1;
    case VK_DELETE:
      OnDelete();
      return 1;
    case VK_RETURN:
      if (!MessageIsWithin(*msg, list_)) return 0;
      OnEdit();
      return 1;
    // A letter's virtual key code is its capital, whether or not Shift is down. Only the Ctrl flag
    // is tested, so Ctrl+Shift+O opens the script too.
    case 'O':
      // The state of Ctrl as of the key being offered.
      if (!QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier)) return 0;
      OnOpenScript();
      return 1;
    default: return 0;
  }
}

LRESULT CScriptFoldersPage::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CONFPAGE_APPLY:
    {
      // An edit that could not be written stays pending: the page stays
      // modified and answers 0, so that the host keeps it open for another try.
      const bool saved = model_.Save();
      SetModified(saved ? 0 : 1);
      return saved ? kApplySaved : 0;
    }
    case WM_CONFPAGE_REFRESH:
      Reload();
      return 1;
    case WM_CONFPAGE_HELP: return help_.OnHelp();
    case WM_CONFPAGE_HASHELP: return help_.OnHasHelp();
    default: return CConfigPage::WindowProc(message, wparam, lparam);
  }
}

void CScriptFoldersPage::resizeEvent(QResizeEvent* event) {
  CConfigPage::resizeEvent(event);
  Layout();
}

// The two widths add up to 4 pixels less than the list's: at 300 pixels the first column gets 146
// and the second 150.
void CScriptFoldersPage::SizeColumns() {
  const int w = list_->contentsRect().width();  // the client width: the viewport is sized only when shown
  list_->header()->resizeSection(0, w / 2 - 4);
  list_->header()->resizeSection(1, w - (w / 2 - 4) - 4);
}

// The second number of each pair is the distance from the page's right edge to the button's left.
// At the template width of 222 units, Add covers 115 to 165 and Delete 172 to 222, leaving 7 units
// between them. The clamps keep a button's origin inside a page too small for it.
void CScriptFoldersPage::Layout() {
  // The first resize can arrive before OnInitDialog has made the widgets.
  if (!list_) return;
  const gui::DialogBaseUnits base = gui::BaseUnitsOf(font());
  const auto x = [&](int units) { return gui::DialogUnitsToPixelsX(units, base); };
  const auto y = [&](int units) { return gui::DialogUnitsToPixelsY(units, base); };
  const int w = width();
  const int h = height();
  list_->setGeometry(0, 0, w, std::max(0, h - y(21)));
  if (list_->header()->count() == 2) SizeColumns();
  for (const auto& [button, left] : {std::pair{add_, x(107)}, std::pair{delete_, x(50)}}) {
    button->update();
    button->setGeometry(std::max(0, w - left), std::max(0, h - y(14)), x(50), y(14));
  }
}

void CScriptFoldersPage::ShowMessage(const std::string& text) { CConfigPage::ShowMessage(text, gui::MB_OK); }

// RegisterWindowMessage gives 0 when it fails, and then nothing is sent.
void CScriptFoldersPage::Broadcast(const std::string& message) {
  if (const std::uint32_t number = RegisterWindowMessage(message)) BroadcastWindowMessage({number, 0, 0});
}

void CScriptFoldersPage::SignalEvent(const std::string& event) { SignalServiceEvent(event); }

void CScriptFoldersPage::Open(const std::string& path) { opener_(path); }

// Appends only, so the caller must start from an empty list. The first row that cannot be inserted
// ends the filling.
void CScriptFoldersPage::FillList() {
  for (const FolderTable::Entry& row : model_.Rows()) {
    const int at = list_->InsertItem(list_->GetItemCount(), row.folder);
    if (at < 0) break;
    list_->SetItemText(at, 1, row.text);
  }
}

int CScriptFoldersPage::RowOf(const std::string& folder) const {
  for (int row = 0; row < list_->GetItemCount(); ++row) {
    if (EqualNoCase(list_->GetItemText(row, 0), folder)) return row;
  }
  return -1;
}

void CScriptFoldersPage::OnAdd() {
  std::string folder, text;
  if (!dialog_(this, false, folder, text)) return;
  // A true result means an earlier row has to go first: a folder added again moves to the end
  // instead of being listed twice.
  if (model_.Add(folder, text)) list_->DeleteItem(RowOf(folder));
  const int at = list_->InsertItem(list_->GetItemCount(), folder);
  if (at < 0) {
    ShowMessage(kScriptFolderInsertError);
  } else {
    list_->SetItemText(at, 1, text);
  }
  // Reported even when the row could not be shown, because the model already has the entry.
  SetModified(1);
}

void CScriptFoldersPage::OnDelete() {
  const int row = list_->GetSelectedItem();
  if (row < 0) return;
  // Copied before the row goes, since the text is the model's key.
  const std::string folder = list_->GetItemText(row, 0);
  list_->DeleteItem(row);
  model_.Delete(folder);
  SetModified(1);
}

void CScriptFoldersPage::OnEdit() {
  const int row = list_->GetSelectedItem();
  if (row < 0) return;
  std::string folder = list_->GetItemText(row, 0);
  const std::string* stored = model_.folders().Find(folder);
  // The dialog works on a copy, so cancelling leaves the stored text alone. A folder the model
  // does not find starts with empty text.
  std::string text = stored ? *stored : std::string();
  if (!dialog_(this, true, folder, text)) return;
  // When the model returns false, neither the row nor the modified state changes.
  if (!model_.Edit(folder, text)) return;
  list_->SetItemText(row, 1, text);
  SetModified(1);
}

void CScriptFoldersPage::OnOpenScript() {
  const int row = list_->GetSelectedItem();
  if (row < 0) return;
  if (const std::string* stored = model_.folders().Find(list_->GetItemText(row, 0))) model_.OpenScript(*stored);
}

void CScriptFoldersPage::Reload() {
  list_->DeleteAllItems();
  model_.Reload();
  FillList();
}

}  // namespace tovra
