/*
 * Loads the stored display filter into a page of controls and writes it back when the sheet is
 * accepted. The page reads the settings once, in its constructor, and from then on the controls
 * alone hold the values. OK passes through CConfigSheet::accept to Apply; Cancel goes to reject
 * and writes nothing.
 */
#include "viewer/ui/config_sheet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <limits>

namespace tovra::viewer {
namespace {

// Empty text, or text that is not a number fitting an unsigned int, gives 0, so a cleared box
// counts as 0 days or hours.
std::uint32_t Number(const QLineEdit& edit) { return edit.text().toUInt(); }

}  // namespace

CDisplayFilteringPage::CDisplayFilteringPage(QWidget* parent)
    : QWidget(parent),
      filter_(new QCheckBox("Only show transmissions/files received during the previous", this)),
      days_(new QLineEdit(this)),
      hours_(new QLineEdit(this)),
      complete_(new QCheckBox("Only show Complete/Validated transmissions", this)) {
  setObjectName("Display");
  const DisplayPageValues v = ReadDisplayPage();
  // Whole numbers only, as the stored DWORDs hold them.
  for (QLineEdit* edit : {days_, hours_}) {
    // The upper limit is 2147483647, the largest int. The validator checks typing only; the
    // setText calls below bypass it.
    edit->setValidator(new QIntValidator(0, std::numeric_limits<int>::max(), edit));
    edit->setMaximumWidth(60);
  }
  filter_->setChecked(v.filter_enabled);
  days_->setText(QString::number(v.days));
  hours_->setText(QString::number(v.hours));
  complete_->setChecked(v.only_complete);
  // The numbers stay visible but locked while the filter is off.
  days_->setEnabled(v.filter_enabled);
  hours_->setEnabled(v.filter_enabled);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(filter_);
  auto* row = new QHBoxLayout;
  row->addSpacing(20);
  row->addWidget(days_);
  row->addWidget(new QLabel("days and ", this));
  row->addWidget(hours_);
  row->addWidget(new QLabel("hours.", this));
  row->addStretch();
  layout->addLayout(row);
  layout->addWidget(complete_);
  layout->addStretch();

  // clicked and textEdited fire for the operator's actions only, not for setChecked or setText, so
  // filling the controls from code never marks the page as changed.
  connect(filter_, &QCheckBox::clicked, this, [this](bool on) {
    days_->setEnabled(on);
    hours_->setEnabled(on);
    Changed();
  });
  connect(days_, &QLineEdit::textEdited, this, [this] { Changed(); });
  connect(hours_, &QLineEdit::textEdited, this, [this] { Changed(); });
  connect(complete_, &QCheckBox::clicked, this, [this] { Changed(); });
}

void CDisplayFilteringPage::Changed() { changed_ = true; }

DisplayPageValues CDisplayFilteringPage::Values() const {
  return {filter_->isChecked(), Number(*days_), Number(*hours_), complete_->isChecked()};
}

void CDisplayFilteringPage::Apply() { WriteDisplayPage(Values()); }

// The page is made without a parent; addTab below gives it one, and with it an owner.
CConfigSheet::CConfigSheet(QWidget* parent) : QDialog(parent), page_(new CDisplayFilteringPage) {
  setWindowTitle("Receive Log Configuration");
  auto* tabs = new QTabWidget(this);
  tabs->addTab(page_, "Display");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);
}

void CConfigSheet::accept() {
  // Written before the dialog closes, so the caller finds the new values stored once exec returns.
  // This happens whether or not changed() is true.
  page_->Apply();
  QDialog::accept();
}

}  // namespace tovra::viewer
