/*
 * Exercises message boxes without entering a modal loop: BuildMessageBox returns the box, the test
 * shows it, clicks or sends a key, and AnswerOf reads the result. The caption rule and
 * ShowAppMessage are checked too, the latter through a replacement MessageBoxes. Each test calls
 * TestApplication before it makes a widget, since Qt widgets need a QApplication.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "gui/message_box.h"
#include "gui/tests/test_application.h"
#include "gui/tests/window_checks.h"

namespace {

using namespace tovra::gui;

// Finds Qt's own text label by the object name QMessageBox gives it; the result is null if there
// is no such label.
QLabel* TextLabel(QMessageBox& box) { return box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")); }

// Matches by the shown text, so it finds a button only if the box labels it exactly as ButtonText
// does; null when none matches.
QAbstractButton* ButtonAnswering(QMessageBox& box, int answer) {
  for (QAbstractButton* b : box.buttons()) {
    if (b->text() == QString::fromLatin1(ButtonText(answer))) return b;
  }
  return nullptr;
}

// sendEvent delivers the key before it returns, so the caller can check the box at once.
void PressEscape(QWidget& widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&widget, &press);
}

TEST(MessageBox, ShowsASendersNameAsPlainText) {
  test::TestApplication();
  // The tags and the ampersand must come back unchanged; a label left to detect the format itself
  // could take this for rich text.
  const std::string text = "Received from <b>Feed 12</b> & <i>more</i>";
  auto box = BuildMessageBox(nullptr, text, "Receive", MB_OK | MB_ICONINFORMATION);
  QLabel* label = TextLabel(*box);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text().toStdString(), text);
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Receive"));
  EXPECT_EQ(box->icon(), QMessageBox::Information);
}

TEST(MessageBox, ButtonsAnswerTheirIdsAndTheDefaultIsMarked) {
  test::TestApplication();
  auto box = BuildMessageBox(nullptr, "Delete?", "", MB_YESNOCANCEL | MB_DEFBUTTON2);
  ASSERT_EQ(box->buttons().size(), 3);
  // The buttons are Yes, No and Cancel, so MB_DEFBUTTON2 marks No.
  EXPECT_EQ(box->defaultButton(), ButtonAnswering(*box, IDNO));
  box->show();
  ButtonAnswering(*box, IDYES)->click();
  EXPECT_FALSE(box->isVisible());
  EXPECT_EQ(AnswerOf(*box), IDYES);
}

TEST(MessageBox, EscapeCancelsOnlyWhereTheBoxHasCancel) {
  test::TestApplication();
  auto with_cancel = BuildMessageBox(nullptr, "Go on?", "", MB_OKCANCEL);
  with_cancel->show();
  PressEscape(*with_cancel);
  EXPECT_FALSE(with_cancel->isVisible());
  EXPECT_EQ(AnswerOf(*with_cancel), IDCANCEL);

  auto yes_no = BuildMessageBox(nullptr, "Go on?", "", MB_YESNO);
  yes_no->show();
  PressEscape(*yes_no);
  EXPECT_TRUE(yes_no->isVisible());
  // Escape has no answer to give here and leaves the box open, so the test puts it away itself.
  yes_no->hide();
}

TEST(MessageBox, ACaptionIsTheOneGivenOrElseTheTitleOfTheOwnersWindow) {
  test::TestApplication();
  QWidget window;
  window.setWindowTitle(QStringLiteral("Edit Channel Properties"));
  auto* inner = new QWidget(&window);
  QWidget untitled;
  // The expected fallback is read from the application, so the cases hold whatever display name it
  // has.
  const std::string app = QApplication::applicationDisplayName().toStdString();
  const struct {
    const QWidget* owner;
    const char* caption;
    std::string shown;
  } cases[] = {
      {inner, "Permanent Channels", "Permanent Channels"},
      {inner, "", "Edit Channel Properties"},
      {&window, "", "Edit Channel Properties"},
      {&untitled, "", app},
      {nullptr, "", app},
      {nullptr, "Receive", "Receive"},
  };
  for (const auto& c : cases) EXPECT_EQ(CaptionFor(c.owner, c.caption), c.shown) << c.caption;
}

TEST(MessageBox, AnInputCheckIsCaptionedWithItsWindowsTitle) {
  test::TestApplication();
  // Stands in for the real boxes: it notes owner and caption and answers at once, so nothing waits
  // for a user.
  struct Recorded final : MessageBoxes {
    int Show(QWidget* owner, const std::string&, const std::string& caption, unsigned) override {
      shown_owner = owner;
      shown_caption = caption;
      return IDOK;
    }
    QWidget* shown_owner = nullptr;
    std::string shown_caption;
  } boxes;
  SetMessageBoxes(&boxes);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Add Script Folder"));
  auto* field = new QWidget(&window);
  ShowAppMessage(field, "No directory was given.");
  // boxes is a local object, so it is unregistered before it goes out of scope.
  SetMessageBoxes(nullptr);
  EXPECT_EQ(boxes.shown_caption, "Add Script Folder");
  // The caption comes from the window's title, yet the owner handed on is still the field itself.
  EXPECT_EQ(boxes.shown_owner, field);
}

TEST(MessageBox, OpensCentredOverTheWindowOfAWidgetInsideIt) {
  test::TestApplication();
  QWidget window;
  window.setGeometry(120, 90, 520, 400);
  auto* layout = new QVBoxLayout(&window);
  auto* inner = new QWidget;
  layout->addWidget(inner);
  window.show();
  auto box = BuildMessageBox(inner, "Invalid port number.", "Permanent Channels", MB_OK | MB_ICONWARNING);
  EXPECT_EQ(box->parentWidget(), &window);
  box->show();
  // Lets the events queued by show() run before the position is compared.
  QApplication::processEvents();
  test::ExpectCentredOver(*box, window);
}

}  // namespace
