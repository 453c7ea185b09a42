// The modal dialog "Scheduling information" in which an operator edits one
// rule text. The widgets stay thin: what they show and check is the model's
// (schedule/dialog/model/schedule_form.h).
//
//   std::string rule = "DTSTART:20010115T083000\n";
//   if (ScheduleDlg::DoModal(rule) == IDOK) ... rule holds the edited text
//
// Keys: Tab in the start time goes to the chosen frequency's button, Tab on
// "Never" to OK, Tab on another frequency into the chosen frequency's page
// (the only one on show; OK while Never is chosen), Tab on a page's last
// control to the control after the page; Down and Up on a frequency button
// move the focus to the next or previous one (round from "Yearly" to "Never")
// without changing the choice. The pages are plain widgets, so Enter reaches
// OK from anywhere.
#pragma once

#include <QDialog>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "schedule/dialog/model/schedule_form.h"

class QPushButton;

namespace tovra {

class ScheduleDlg final : public QDialog {
  Q_OBJECT

 public:
  // now: the clock's time, the start and until of a dialog on no rule.
  explicit ScheduleDlg(OleDateTime now);
  ~ScheduleDlg() override;

  // Loads a non-empty rule, runs the dialog and, on OK, replaces rule with the
  // edited text: IDOK (1) or IDCANCEL (2). Makes a QApplication when the
  // process has none.
  static int DoModal(std::string& rule);

  ScheduleForm& form() { return *form_; }
  // The widget of a control id: the dialog's own, or of the page of a
  // frequency choice (1-5).
  QWidget* Control(int id, int page = 0) const;

  // The values are loaded: fills the controls.
  void InitDialog();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Controls;
  void Build();
  void BuildPage(int choice, QWidget* page);
  void Accept();
  QWidget* NextControlOfPage(int choice) const;

  std::unique_ptr<Controls> dialog_controls_;
  std::array<std::unique_ptr<Controls>, 5> page_controls_;
  std::unique_ptr<ScheduleForm> form_;
  QPushButton* ok_ = nullptr;
};

// The time of the local clock, to the second.
OleDateTime LocalNow();

}  // namespace tovra
