// The script folder dialog offscreen: its two modes, the checks of OK, the
// browsers and its sizing.
#include "confpages/cordane/script_folder_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "gui/message_box_type.h"
#include "gui/qt_metrics.h"
#include "gui/tests/recorded_boxes.h"
#include "gui/tests/test_application.h"
#include "gui/tests/window_checks.h"

namespace {

using namespace tovra;

// Holds the dialog under test and, once Show has run, pointers to its fields and buttons. They are
// null until then, so a test calls Show before it touches a control.
class ScriptFolderDialog : public ::testing::Test {
 protected:
  // The controls are looked up by object name, so these strings must match the names the dialog
  // gives.
  void Show() {
    dialog_.show();
    folder_ = dialog_.findChild<QLineEdit*>(QStringLiteral("folder"));
    script_ = dialog_.findChild<QLineEdit*>(QStringLiteral("script"));
    init_ = dialog_.findChild<QLineEdit*>(QStringLiteral("initialization"));
    browse_folder_ = dialog_.findChild<QPushButton*>(QStringLiteral("browseFolder"));
    browse_script_ = dialog_.findChild<QPushButton*>(QStringLiteral("browseScript"));
    ok_ = dialog_.findChild<QPushButton*>(QStringLiteral("ok"));
    ASSERT_TRUE(folder_ && script_ && init_ && browse_folder_ && browse_script_ && ok_);
  }
  // Turns dialog units into pixels with the dialog's own font, so the expected geometry holds for
  // whatever font the machine has.
  QRect Units(int x, int y, int w, int h) const { return gui::DialogRect(dialog_.font(), {x, y, w, h}); }

  // The application comes before the dialog because members are built in this order and a QWidget
  // needs a living application; destruction runs the other way round.
  gui::test::WithApplication app_;
  gui::test::RecordedBoxes boxes_;
  CScriptFolderDlg dialog_;
  QLineEdit* folder_ = nullptr;
  QLineEdit* script_ = nullptr;
  QLineEdit* init_ = nullptr;
  QPushButton* browse_folder_ = nullptr;
  QPushButton* browse_script_ = nullptr;
  QPushButton* ok_ = nullptr;
};

TEST_F(ScriptFolderDialog, EditModeFixesTheFolderAndSplitsTheStoredText) {
  int folder_browsed = 0;
  // Counts its calls and answers /x, so a browser that ran in spite of edit mode would show in the
  // count and in the folder text.
  dialog_.SetBrowsers([&](QWidget*, const std::string&) { ++folder_browsed; return std::optional<std::string>("/x"); },
                      [](QWidget*) { return std::optional<std::string>(); });
  dialog_.SetEditMode(true);
  dialog_.SetFolder("/srv/drop");
  // Only the first bar divides: a.tvr goes to the script field and b | c, with its own bar, to the
  // initialization. OK joins them with one blank on each side of the bar, so the uneven blanks
  // come back as a.tvr | b | c.
  dialog_.SetStoredText("a.tvr   |  b | c");
  Show();
  EXPECT_EQ(dialog_.windowTitle(), QStringLiteral("Edit Script Folder"));
  EXPECT_TRUE(folder_->isReadOnly());
  EXPECT_FALSE(browse_folder_->isEnabled());
  EXPECT_EQ(folder_->text(), QStringLiteral("/srv/drop"));
  EXPECT_EQ(script_->text(), QStringLiteral("a.tvr"));
  EXPECT_EQ(init_->text(), QStringLiteral("b | c"));

  QTest::mouseClick(browse_folder_, Qt::LeftButton);
  folder_->setFocus();
  QTest::keyClicks(folder_, "more");
  EXPECT_EQ(folder_browsed, 0);
  EXPECT_EQ(folder_->text(), QStringLiteral("/srv/drop"));

  QTest::mouseClick(ok_, Qt::LeftButton);
  EXPECT_EQ(dialog_.result(), QDialog::Accepted);
  EXPECT_EQ(dialog_.Folder(), "/srv/drop");
  EXPECT_EQ(dialog_.StoredText(), "a.tvr | b | c");
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(ScriptFolderDialog, AddModeBrowsesForTheFolderAndTheScript) {
  // Keeps the folder each browse starts from: it must be the text in the field at the click, here
  // /srv/typed.
  std::vector<std::string> initial;
  dialog_.SetBrowsers(
      [&](QWidget*, const std::string& from) {
        initial.push_back(from);
        return std::optional<std::string>("/srv/chosen");
      },
      [](QWidget*) { return std::optional<std::string>("/opt/scripts/run.tvr"); });
  Show();
  EXPECT_EQ(dialog_.windowTitle(), QStringLiteral("Add Script Folder"));
  EXPECT_FALSE(folder_->isReadOnly());
  folder_->setText(QStringLiteral("/srv/typed"));
  QTest::mouseClick(browse_folder_, Qt::LeftButton);
  QTest::mouseClick(browse_script_, Qt::LeftButton);
  EXPECT_EQ(initial, std::vector<std::string>{"/srv/typed"});
  EXPECT_EQ(folder_->text(), QStringLiteral("/srv/chosen"));
  EXPECT_EQ(script_->text(), QStringLiteral("/opt/scripts/run.tvr"));

  // A cancelled browser changes nothing.
  dialog_.SetBrowsers([](QWidget*, const std::string&) { return std::optional<std::string>(); },
                      [](QWidget*) { return std::optional<std::string>(); });
  QTest::mouseClick(browse_folder_, Qt::LeftButton);
  QTest::mouseClick(browse_script_, Qt::LeftButton);
  EXPECT_EQ(folder_->text(), QStringLiteral("/srv/chosen"));
  EXPECT_EQ(script_->text(), QStringLiteral("/opt/scripts/run.tvr"));
}

// One row of the OK check: the three field texts, then either the message of the refusal or the
// text to be stored. A refused row has null in stored, which is not looked at there.
struct OkCase {
  const char* name;
  const char* folder;
  const char* script;
  const char* init;
  const char* refused;  // the message, or null when OK closes the dialog
  const char* stored;
};

class ScriptFolderDialogOk : public ScriptFolderDialog, public ::testing::WithParamInterface<OkCase> {};

TEST_P(ScriptFolderDialogOk, ChecksThenJoins) {
  const OkCase& c = GetParam();
  Show();
  folder_->setText(QString::fromUtf8(c.folder));
  script_->setText(QString::fromUtf8(c.script));
  init_->setText(QString::fromUtf8(c.init));
  QTest::mouseClick(ok_, Qt::LeftButton);
  if (c.refused) {
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, c.refused);
    // The mask drops the icon and other flags, so only the set of buttons is compared.
    EXPECT_EQ(boxes_.shown[0].type & gui::MB_TYPEMASK, gui::MB_OK);
    EXPECT_EQ(boxes_.shown[0].caption, "Add Script Folder") << "no caption of its own: the dialog's title";
    EXPECT_TRUE(dialog_.isVisible()) << "the dialog stays open";
  } else {
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(dialog_.result(), QDialog::Accepted);
    EXPECT_EQ(dialog_.Folder(), c.folder);
    EXPECT_EQ(dialog_.StoredText(), c.stored);
  }
}

// Blanks before the initialization are dropped: two blanks and $x=1; give a.tvr | $x=1;. Three
// blanks alone count as no initialization, so the bar is left out too and a.tvr remains.
INSTANTIATE_TEST_SUITE_P(Table, ScriptFolderDialogOk, ::testing::Values(
    OkCase{"NoFolder", "", "a.tvr", "", "No directory was given.", nullptr},
    OkCase{"InitializationWithoutScript", "/srv/drop", "", "$x=1;", "No script was given.", nullptr},
    OkCase{"InitializationLosesLeadingBlanks", "/srv/drop", "a.tvr", "  $x=1;", nullptr, "a.tvr | $x=1;"},
    OkCase{"BlankInitializationIsNone", "/srv/drop", "a.tvr", "   ", nullptr, "a.tvr"},
    OkCase{"EmptyInitializationIsNone", "/srv/drop", "a.tvr", "", nullptr, "a.tvr"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptFolderDialog, WidensButKeepsItsMinimumWidthAndItsHeight) {
  Show();
  const QRect templ = Units(0, 0, CScriptFolderDlg::kWidth, CScriptFolderDlg::kHeight);
  EXPECT_EQ(dialog_.size(), templ.size());
  // Half the width and twice the height both come back as the template, since its width is the
  // minimum and its height is fixed. The next resize keeps its 200 extra pixels of width but not
  // its halved height.
  dialog_.resize(templ.width() / 2, templ.height() * 2);
  EXPECT_EQ(dialog_.size(), templ.size());
  dialog_.resize(templ.width() + 200, templ.height() / 2);
  EXPECT_EQ(dialog_.size(), QSize(templ.width() + 200, templ.height()));

  // The fields and buttons follow the right edge.
  const int w = dialog_.width();
  // A browse button starts 18 units from the right edge and is 11 wide, which leaves a margin of
  // 7.
  const int right18 = w - Units(0, 0, 18, 0).width();
  for (QPushButton* b : {browse_folder_, browse_script_}) {
    EXPECT_EQ(b->x(), right18);
    EXPECT_EQ(b->size(), Units(0, 0, 11, 14).size());
  }
  for (QLineEdit* e : {folder_, script_, init_}) {
    // A field starts at 50 units and is 72 narrower than the dialog, so it ends 22 units from the
    // right edge, 4 short of where the browse buttons start.
    EXPECT_EQ(e->x(), Units(50, 0, 0, 0).x());
    EXPECT_EQ(e->width(), w - Units(0, 0, 72, 0).width());
  }
  EXPECT_EQ(ok_->x(), w - Units(0, 0, 114, 0).width());
  EXPECT_EQ(ok_->y(), dialog_.height() - Units(0, 0, 0, 21).height());
  EXPECT_EQ(script_->y(), Units(0, 28, 0, 0).y()) << "each field keeps its row";
}

// The dialog's parent is the page, but it must be centred over the panel's whole window.
TEST(ScriptFolderDialogOnScreen, OpensCentredOverThePageWithEveryLabelReadable) {
  gui::test::WithApplication app;
  gui::test::RecordedBoxes boxes;
  gui::test::PanelWithPage panel;
  CScriptFolderDlg dialog(panel.page);
  dialog.SetEditMode(true);
  dialog.SetFolder("/srv/drop");
  // Empty stored text leaves the script field empty, so the click on OK below is refused; the
  // caption then shows that the box takes the title of edit mode.
  dialog.SetStoredText("");
  dialog.show();
  QApplication::processEvents();
  gui::test::ExpectCentredOver(dialog, panel.window);
  gui::test::ExpectTextsFit(dialog);
  QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "No script was given.");
  EXPECT_EQ(boxes.shown[0].caption, "Edit Script Folder");
}

}  // namespace
