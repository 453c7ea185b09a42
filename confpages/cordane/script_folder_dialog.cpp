/*
 * Asks for a folder, a script and an initialization text, either for a new entry or, in edit mode,
 * for one whose folder is fixed. Script and initialization are kept as one stored text, which is
 * split into two fields at the first showing and joined again by OnOK. OnOK writes the results
 * only once folder and script are both given; Cancel writes nothing. The two choosers are
 * replaceable functions that default to the desktop's dialogs.
 */
#include "confpages/cordane/script_folder_dialog.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "confpages/model/script_folder_text.h"
#include "gui/looks.h"
#include "gui/message_box.h"
#include "gui/qt_metrics.h"

namespace tovra {
namespace {

std::optional<std::string> DesktopFolderBrowser(QWidget* owner, const std::string& initial) {
  const QString chosen = QFileDialog::getExistingDirectory(owner, QStringLiteral("Select the Script Folder directory"),
                                                           QString::fromStdString(initial));
  // Qt answers an empty string when the user cancels; nullopt tells the caller to leave its field
  // as it is.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

std::optional<std::string> DesktopFileBrowser(QWidget* owner) {
  // File names keep their letter case here: each pattern in both.
  const QString chosen = QFileDialog::getOpenFileName(
      owner, QStringLiteral("Select Script File"), QString(),
      QStringLiteral("Script/Text Files (*.TVR *.tvr *.TXT *.txt *.SCP *.scp);;All Files (*)"));
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

QLineEdit* NewEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

QPushButton* NewButton(QWidget* parent, const char* text, const char* name) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would then
  // take the Enter key from OK.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

CScriptFolderDlg::CScriptFolderDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      browse_folders_(DesktopFolderBrowser),
      browse_files_(DesktopFileBrowser) {
  // The font comes first, because the dialog units below are turned into pixels by it.
  setFont(gui::DialogFont());
  setWindowTitle(QStringLiteral("Add Script Folder"));
  const QRect size = gui::DialogRect(font(), {0, 0, kWidth, kHeight});
  // The user can widen the dialog but not change its height, so Layout has mainly the width to
  // follow.
  setMinimumWidth(size.width());
  setFixedHeight(size.height());
  // The dialog is still hidden, so Qt holds the resize event back until it is shown. By then the
  // controls that Layout moves have been made.
  resize(size.size());

  const auto place = [this](QWidget& w, const gui::UnitRect& units) { w.setGeometry(gui::DialogRect(font(), units)); };
  const struct {
    const char* text;
    gui::UnitRect rect;
  } labels[] = {{"Directory:", {7, 7, 31, 14}}, {"Script File:", {7, 28, 34, 14}}, {"Initialization:", {7, 49, 39, 14}}};
  for (const auto& l : labels) {
    auto* label = new QLabel(QString::fromLatin1(l.text), this);
    place(*label, l.rect);
    gui::FitToText(*label);
  }
  folder_edit_ = NewEdit(this, "folder");
  folder_button_ = NewButton(this, "...", "browseFolder");
  script_edit_ = NewEdit(this, "script");
  file_button_ = NewButton(this, "...", "browseScript");
  init_edit_ = NewEdit(this, "initialization");
  ok_ = NewButton(this, "OK", "ok");
  ok_->setDefault(true);
  cancel_ = NewButton(this, "Cancel", "cancel");
  place(*folder_edit_, {50, 7, 168, 14});
  place(*folder_button_, {222, 7, 11, 14});
  place(*script_edit_, {50, 28, 168, 14});
  place(*file_button_, {222, 28, 11, 14});
  place(*init_edit_, {50, 49, 168, 14});
  place(*ok_, {128, 71, 50, 14});
  place(*cancel_, {183, 71, 50, 14});
  connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(folder_button_, &QPushButton::clicked, this, [this] { OnBrowseFolder(); });
  connect(file_button_, &QPushButton::clicked, this, [this] { OnBrowseFile(); });
}

// The browse handlers call both functions without a check, so each must hold something callable.
void CScriptFolderDlg::SetBrowsers(FolderBrowser folders, FileBrowser files) {
  browse_folders_ = std::move(folders);
  browse_files_ = std::move(files);
}

// show(), open() and exec() all pass through here. Filling the fields at the first showing, not in
// the constructor, lets the caller set the mode and texts in between; hiding and showing again
// keeps what was typed.
void CScriptFolderDlg::setVisible(bool visible) {
  if (visible && !initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  QDialog::setVisible(visible);
}

void CScriptFolderDlg::OnInitDialog() {
  if (edit_mode_) {
    setWindowTitle(QStringLiteral("Edit Script Folder"));
    folder_edit_->setReadOnly(true);
    folder_button_->setEnabled(false);
  }
  const tovra::StoredText split = SplitStoredText(stored_text_);
  folder_edit_->setText(QString::fromStdString(folder_));
  script_edit_->setText(QString::fromStdString(split.script));
  init_edit_->setText(QString::fromStdString(split.initialization));
}

void CScriptFolderDlg::Warn(const char* text) {
  // No caption of its own: the dialog's title.
  gui::CurrentMessageBoxes().Show(this, text, gui::CaptionFor(this, ""), gui::MB_OK);
}

// A failed check returns without accept(), so the dialog stays open with its input and the earlier
// results stand. The initialization may be empty.
void CScriptFolderDlg::OnOK() {
  const std::string folder = folder_edit_->text().toStdString();
  const std::string script = script_edit_->text().toStdString();
  if (folder.empty()) {
    Warn("No directory was given.");
    return;
  }
  if (script.empty()) {
    Warn("No script was given.");
    return;
  }
  folder_ = folder;
  stored_text_ = JoinStoredText(script, init_edit_->text().toStdString());
  accept();
}

void CScriptFolderDlg::OnBrowseFolder() {
  if (edit_mode_) return;  // the folder of a listed entry stays
  // The chooser starts from the folder now in the field, typed or loaded.
  if (std::optional<std::string> chosen = browse_folders_(this, folder_edit_->text().toStdString()))
    folder_edit_->setText(QString::fromStdString(*chosen));
}

void CScriptFolderDlg::OnBrowseFile() {
  if (std::optional<std::string> chosen = browse_files_(this)) script_edit_->setText(QString::fromStdString(*chosen));
}

void CScriptFolderDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Layout();
}

// Fields and browse buttons keep the tops given by the constructor and follow the right edge; OK
// and Cancel hold to the bottom right corner. The max calls keep positions and widths from going
// negative in a very small window.
void CScriptFolderDlg::Layout() {
  const gui::DialogBaseUnits base = gui::BaseUnitsOf(font());
  const auto x = [&](int units) { return gui::DialogUnitsToPixelsX(units, base); };
  const auto y = [&](int units) { return gui::DialogUnitsToPixelsY(units, base); };
  const int w = width();
  const int h = height();
  for (QPushButton* button : {folder_button_, file_button_}) {
    button->update();
    button->setGeometry(std::max(0, w - x(18)), button->y(), x(11), y(14));
  }
  for (QLineEdit* edit : {folder_edit_, script_edit_, init_edit_}) {
    // Of the 72 units taken off, 50 lie left of the field and 22 right of it. In a window 240
    // units wide the field is 168 wide and ends at 218, 4 before the browse button at 222.
    edit->setGeometry(x(50), edit->y(), std::max(0, w - x(72)), y(14));
  }
  // Distances from the right edge to each button's left side. Cancel, 50 wide at 57, leaves a
  // margin of 7; OK at 114 ends 64 from the edge, 7 before Cancel. The 21 units of height are the
  // button's 14 and a margin of 7.
  for (const auto& [button, left] : {std::pair{ok_, x(114)}, std::pair{cancel_, x(57)}}) {
    button->update();
    button->setGeometry(std::max(0, w - left), std::max(0, h - y(21)), x(50), y(14));
  }
}

}  // namespace tovra
