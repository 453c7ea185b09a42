/*
 * Shows the station's support text in one read-only box that fills the page. The constructor
 * settles only the path and whether it can be read, so that can be asked before a window exists;
 * OnInitDialog reads the text itself.
 */
#include "confpages/cordane/tech_support_page.h"

#include <QPalette>
#include <QPlainTextEdit>
#include <QResizeEvent>

#include "confpages/model/tech_support.h"
#include "gui/qt_metrics.h"

namespace tovra {

// Members are initialised in the order they are declared, so path_ must stay declared before
// readable_, which is computed from it.
CTechSupportPage::CTechSupportPage() : path_(TechSupportPath()), readable_(TechSupportReadable(path_)) {}

BOOL CTechSupportPage::OnInitDialog() {
  resize(sizeHint());
  edit_ = new QPlainTextEdit(this);
  edit_->setObjectName(QStringLiteral("text"));
  edit_->setReadOnly(true);
  // Selectable and copyable, by mouse and keyboard, but never changed.
  edit_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->setFocusPolicy(Qt::StrongFocus);
  QPalette colours = edit_->palette();
  // All three groups are set so that the colours hold when the window is inactive or the box
  // disabled.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    colours.setColor(group, QPalette::Base, Qt::white);
    colours.setColor(group, QPalette::Text, Qt::black);
  }
  edit_->setPalette(colours);
  text_ = TechSupportText(path_);
  edit_->setPlainText(QString::fromStdString(text_));
  edit_->setGeometry(rect());
  return 1;
}

QSize CTechSupportPage::sizeHint() const { return gui::DialogRect(font(), {0, 0, 222, 195}).size(); }

void CTechSupportPage::resizeEvent(QResizeEvent* event) {
  CConfigPage::resizeEvent(event);
  // The resize in OnInitDialog comes before the box is made.
  if (edit_) edit_->setGeometry(rect());
}

}  // namespace tovra
