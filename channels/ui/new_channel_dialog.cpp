/*
 * Asks for the number and type of a new channel and writes them to the caller's struct on an
 * accepted OK. The arrow buttons and the Up and Down keys all end in Step, which rewrites the
 * number field. Typed numbers bypass Step and are judged in TakeFields, against a wider range than
 * the stepping one.
 */
#include "channels/ui/new_channel_dialog.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "channels/model/channel_checks.h"
#include "channels/model/unsigned_text.h"
#include "gui/number_field.h"

namespace tovra {

CNewChannelDlg::CNewChannelDlg(NewChannelEdit& edit, const std::vector<std::string>& type_names, QWidget* parent)
    : CChannelDialog("New Permanent Channel", 219, 78, parent), edit_(edit) {
  number_ = AddEdit("Channel Number:", "channelNumber", {68, 7, 45, 14});
  number_->installEventFilter(this);
  // The up-down: its two halves step the number.
  const gui::UnitRect up_down{115, 7, 11, 14};
  auto* up = new QToolButton(this);
  up->setObjectName(QStringLiteral("up"));
  up->setArrowType(Qt::UpArrow);
  // Each half is 14 / 2 = 7 units high, so the lower button starts at 7 + 7 = 14.
  Place(*up, {up_down.x, up_down.y, up_down.width, up_down.height / 2});
  auto* down = new QToolButton(this);
  down->setObjectName(QStringLiteral("down"));
  down->setArrowType(Qt::DownArrow);
  Place(*down, {up_down.x, up_down.y + up_down.height / 2, up_down.width, up_down.height / 2});
  connect(up, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down, &QToolButton::clicked, this, [this] { Step(-1); });

  AddLabel("Channel Type:", {68, 29, 144, 12});
  type_ = new QComboBox(this);
  type_->setObjectName(QStringLiteral("type"));
  type_->setEditable(true);
  type_->setInsertPolicy(QComboBox::NoInsert);
  Place(*type_, {68, 29, 144, 14});
  for (const std::string& name : type_names) type_->addItem(QString::fromStdString(name));
  if (type_->count() > 0) type_->setCurrentIndex(0);
  AddButtons(107, 162, 57);
  // The proposal is shown unclamped; its range is checked at OK.
  number_->setText(QString::number(edit.number));
}

void CNewChannelDlg::Step(int delta) {
  std::size_t used = 0;
  const long long now = Strtoul32(number_->text().toStdString(), &used);
  // The signed 64-bit sum keeps 0 - 1 at -1 instead of wrapping, and the clamp makes it 1.
  // Stepping down from 40000 gives 39999, which becomes 32767.
  const long long next = std::clamp<long long>(now + delta, kStepLow, kStepHigh);
  number_->setText(QString::number(next));
}

bool CNewChannelDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == number_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? 1 : -1);
      // Consumes the key, so the line edit doesn't handle it as well.
      return true;
    }
  }
  return CChannelDialog::eventFilter(watched, event);
}

bool CNewChannelDlg::TakeFields() {
  std::uint32_t number = 0;
  if (!gui::TakeUnsignedField(*number_, 1, 65535, &number)) return false;
  const std::string warning = NumberTakenWarning(edit_.channels, edit_.count, nullptr, static_cast<int>(number));
  if (!warning.empty()) {
    Warn(warning);
    return false;
  }
  // Both checks lie above these writes, so a refused OK leaves number and type_text as they were.
  edit_.number = static_cast<int>(number);
  edit_.type_text = type_->currentText().toStdString();
  return true;
}

}  // namespace tovra
