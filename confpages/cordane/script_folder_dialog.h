// CScriptFolderDlg: one watched folder with its script and initialization
// text, new ("Add Script Folder") or listed ("Edit Script Folder", the folder
// fixed). The stored text is split for editing and joined again at OK
// (confpages/model/script_folder_text.h).
//
//   CScriptFolderDlg dialog(page);
//   dialog.SetEditMode(true);
//   dialog.SetFolder("/srv/drop");
//   dialog.SetStoredText("run.tvr | $x = 1;");
//   if (dialog.exec() == QDialog::Accepted) use(dialog.Folder(), dialog.StoredText());
//
// - OK refuses an empty folder ("No directory was given.") and an empty script
//   ("No script was given.") with a message box and stays open.
// - The "..." buttons browse for the folder and for the script file.
// - Its client area is at least the template's 240 dialog units wide and
//   always its 92 units high: it can be widened only. The window frame around
//   it is the window manager's.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

namespace tovra {

class CScriptFolderDlg final : public QDialog {
 public:
  // Asks the operator for a folder; none when cancelled.
  using FolderBrowser = std::function<std::optional<std::string>(QWidget* owner, const std::string& initial)>;
  // Asks the operator for an existing file; none when cancelled.
  using FileBrowser = std::function<std::optional<std::string>(QWidget* owner)>;

  static constexpr int kWidth = 240;   // dialog units
  static constexpr int kHeight = 92;

  explicit CScriptFolderDlg(QWidget* parent = nullptr);

  void SetEditMode(bool edit) { edit_mode_ = edit; }
  void SetFolder(std::string folder) { folder_ = std::move(folder); }
  void SetStoredText(std::string text) { stored_text_ = std::move(text); }
  const std::string& Folder() const { return folder_; }
  const std::string& StoredText() const { return stored_text_; }

  // The desktop's file dialogs unless a test puts in its own.
  void SetBrowsers(FolderBrowser folders, FileBrowser files);

  // Shows the fields from the values set; runs once, when the dialog is first shown.
  void setVisible(bool visible) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnInitDialog();
  void OnOK();
  void OnBrowseFolder();
  void OnBrowseFile();
  void Layout();
  void Warn(const char* text);

  bool edit_mode_ = false;
  bool initialised_ = false;
  std::string folder_;
  std::string stored_text_;
  FolderBrowser browse_folders_;
  FileBrowser browse_files_;
  QLineEdit* folder_edit_ = nullptr;
  QLineEdit* script_edit_ = nullptr;
  QLineEdit* init_edit_ = nullptr;
  QPushButton* folder_button_ = nullptr;
  QPushButton* file_button_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace tovra
