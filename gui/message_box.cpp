/*
 * Shows a type word as a modal box and reports which button ended it. BuildMessageBox turns the
 * plan from PlanMessageBox into a QMessageBox and stores each answer as a property on its button;
 * AnswerOf reads it back once exec() has returned. Callers go through CurrentMessageBoxes, so a
 * replacement given to SetMessageBoxes takes over without any change to them.
 */
#include "gui/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace tovra::gui {
namespace {

constexpr char kAnswer[] = "tovraAnswer";
constexpr char kEscape[] = "tovraEscape";

// Escape answers as the plan says, or does nothing (Qt would reject the box).
class PlannedBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // With no escape button, as for Yes and No, the key is swallowed and the box stays open.
    if (event->key() == Qt::Key_Escape && !escapeButton()) {
      event->accept();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
};

QMessageBox::Icon IconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

class ScreenBoxes final : public MessageBoxes {
 public:
  int Show(QWidget* owner, const std::string& text, const std::string& caption, unsigned type) override {
    std::unique_ptr<QMessageBox> box = BuildMessageBox(owner, text, caption, type);
    // exec() runs a nested event loop, so timers and notifiers can still fire before Show returns.
    box->exec();
    return AnswerOf(*box);
  }
};

ScreenBoxes screen_boxes;
// Null selects screen_boxes. A replacement must be taken out before it is destroyed, since
// CurrentMessageBoxes dereferences this pointer.
MessageBoxes* current_boxes = nullptr;

}  // namespace

MessageBoxes& CurrentMessageBoxes() { return current_boxes ? *current_boxes : screen_boxes; }

void SetMessageBoxes(MessageBoxes* boxes) { current_boxes = boxes; }

std::string CaptionFor(const QWidget* owner, const std::string& caption) {
  if (!caption.empty()) return caption;
  if (owner) {
    const QString title = owner->window()->windowTitle();
    if (!title.isEmpty()) return title.toStdString();
  }
  return QApplication::applicationDisplayName().toStdString();
}

int ShowAppMessage(QWidget* owner, const std::string& text) {
  return CurrentMessageBoxes().Show(owner, text, CaptionFor(owner, ""), MB_OK | MB_ICONWARNING);
}

std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                                             unsigned type) {
  const MessageBoxPlan plan = PlanMessageBox(type);
  auto box = std::make_unique<PlannedBox>(owner ? owner->window() : nullptr);
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdString(text));
  box->setWindowTitle(QString::fromStdString(caption));
  box->setIcon(IconOf(plan.icon));
  // Window modality needs a parent window to block; without an owner the whole application is
  // blocked instead.
  box->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  for (int answer : plan.buttons) {
    // ActionRole carries no accept or reject meaning, so the answer comes from the property and
    // Escape follows the plan.
    QPushButton* button = box->addButton(QString::fromLatin1(ButtonText(answer)), QMessageBox::ActionRole);
    button->setProperty(kAnswer, answer);
    if (answer == plan.default_button) box->setDefaultButton(button);
    if (answer == plan.escape_answer) box->setEscapeButton(button);
  }
  // AnswerOf falls back on this when no button was clicked.
  box->setProperty(kEscape, plan.escape_answer);
  return box;
}

int AnswerOf(const QMessageBox& box) {
  if (const QAbstractButton* clicked = box.clickedButton()) return clicked->property(kAnswer).toInt();
  // Closed without a button (Escape where it is allowed).
  return box.property(kEscape).toInt();
}

}  // namespace tovra::gui
