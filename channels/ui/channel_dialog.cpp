/*
 * Gives the channel dialogs their frame and their labelled fields, converting dialog units to
 * pixels with the dialog's font. A derived class creates its fields through the Add methods and
 * implements TakeFields, which decides at OK whether the dialog may close.
 */
#include "channels/ui/channel_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/looks.h"
#include "gui/message_box.h"
#include "gui/qt_metrics.h"

namespace tovra {

CChannelDialog::CChannelDialog(const std::string& caption, int width, int height, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  // The font comes first: the size below and each later Place convert their units with it.
  setFont(gui::DialogFont());
  setWindowTitle(QString::fromStdString(caption));
  setFixedSize(gui::DialogRect(font(), {0, 0, width, height}).size());
}

void CChannelDialog::Place(QWidget& widget, const gui::UnitRect& units) {
  widget.setGeometry(gui::DialogRect(font(), units));
}

void CChannelDialog::AddLabel(const char* text, const gui::UnitRect& field) {
  auto* label = new QLabel(QString::fromUtf8(text), this);
  // For a field at x = 69 the label is 60 wide and ends at 67, 2 units short of it. The 3 units
  // down centre 8 units of text on a field 14 high.
  Place(*label, {7, field.y + 3, field.x - 9, 8});
  gui::FitToText(*label);
}

void CChannelDialog::AddUnit(const char* text, const gui::UnitRect& field) {
  auto* unit = new QLabel(QString::fromUtf8(text), this);
  Place(*unit, {field.x + field.width + 4, field.y + 3, 40, 8});
  gui::FitToText(*unit);
}

QLineEdit* CChannelDialog::AddEdit(const char* label, const char* name, const gui::UnitRect& units) {
  AddLabel(label, units);
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromLatin1(name));
  Place(*edit, units);
  return edit;
}

void CChannelDialog::AddButtons(int ok_x, int cancel_x, int y) {
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  Place(*ok, {ok_x, y, 50, 14});
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  Place(*cancel, {cancel_x, y, 50, 14});
  connect(ok, &QPushButton::clicked, this, [this] {
    // A refusal leaves the dialog open with what was typed.
    if (TakeFields()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CChannelDialog::Warn(const std::string& text) {
  gui::CurrentMessageBoxes().Show(this, text, "Permanent Channels", gui::MB_OK | gui::MB_ICONWARNING);
}

}  // namespace tovra
