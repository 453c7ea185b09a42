/*
 * Tests the read-only page that shows the support text, both made directly and through the factory
 * function of the built module. The fixture writes the install base to the registry and the text
 * file below it, and a page made afterwards reads them. The order matters: a page knows after
 * construction whether the file is readable, loads the text in Create and does not reload it
 * later. The module tests ask the loaded library for pages by index instead.
 */
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>

#include "confpages/cordane/tech_support_page.h"
#include "confpages/cordane/tests/page_host.h"
#include "confpages/framework/page_exports.h"
#include "confpages/framework/tests/page_home.h"
#include "confpages/model/tech_support.h"
#include "gui/grab.h"
#include "platform/registry.h"
#include "gui/tests/test_application.h"
#include "test_support/run_program.h"

namespace {

using namespace tovra;

constexpr QRgb kWhite = 0xFFFFFF;  // as PixelAt gives it, without alpha

class TechSupportPage : public test::PageHome {
 protected:
  ~TechSupportPage() override {
    if (page_) page_->Destroy();
  }
  std::string Base() const { return dir_ / "install"; }
  std::string File() const { return Base() + kTechSupportFile; }
  // Kept apart from Write because two of the index cases need an install base without a text file.
  void SetBase() {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kSetupKey), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(kInstallBaseValue, Base()), ERROR_SUCCESS);
  }
  void Write(const std::string& text) {
    std::filesystem::create_directories(Base() + "/dat");
    test::WriteText(File(), text);
  }
  void MakePage() {
    page_ = new CTechSupportPage;
    ASSERT_EQ(page_->Create(&host_, 0, 0), 1);
    edit_ = page_->findChild<QPlainTextEdit*>(QStringLiteral("text"));
    ASSERT_NE(edit_, nullptr);
    host_.resize(page_->size());
    host_.show();
    host_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host_));
  }

  gui::test::WithApplication app_;
  test::PageHost host_;
  CTechSupportPage* page_ = nullptr;
  QPlainTextEdit* edit_ = nullptr;
};

// Cordane.so as the control panel loads it.
class CordaneModule {
 public:
  // RTLD_LOCAL keeps the module's symbols from later loaded libraries, and RTLD_NOW makes an
  // unresolved function fail here and not at a later call. create_ stays null if the library or
  // the function is missing.
  CordaneModule() : handle_(dlopen(test::BuiltFile("Cordane.so").c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_) create_ = reinterpret_cast<CreateZQConfPageFn>(dlsym(handle_, "CreateZQConfPage"));
  }
  ~CordaneModule() {
    if (handle_) dlclose(handle_);
  }
  // Whether the index gives a page; the page is destroyed again.
  bool HasPage(int index) const {
    IConfigPage* page = create_ ? create_(index) : nullptr;
    // The page has to go before the module is closed, since its code lies there.
    if (page) page->Destroy();
    return page != nullptr;
  }
  bool Loaded() const { return create_ != nullptr; }

 private:
  void* handle_;
  CreateZQConfPageFn create_ = nullptr;
};

// All states but Nothing include the install base; Folder puts a directory under the very name of
// the file.
enum class There { Nothing, InstallBaseOnly, Folder, File };

struct IndexCase {
  const char* name;
  There there;  // what is at the file's place
  bool tech_support;
};

class CordaneIndexes : public TechSupportPage, public ::testing::WithParamInterface<IndexCase> {};

// CI runs as root, for whom every file passes a read test: the cases that
// must give no page are the ones that hold for root too.
TEST_P(CordaneIndexes, TechSupportOnlyForAReadableFile) {
  const There there = GetParam().there;
  if (there != There::Nothing) SetBase();
  if (there == There::Folder) std::filesystem::create_directories(File());
  if (there == There::File) Write("Call us.\n");
  const CordaneModule cordane;
  ASSERT_TRUE(cordane.Loaded()) << dlerror();
  EXPECT_EQ(cordane.HasPage(3), GetParam().tech_support);
  EXPECT_TRUE(cordane.HasPage(0));
  EXPECT_TRUE(cordane.HasPage(1));
  // Index 2 gives no page although its neighbours 1 and 3 can, and this holds whatever is at the
  // file's place.
  for (int index : {-1, 2, 4, 5}) EXPECT_FALSE(cordane.HasPage(index)) << index;
}

INSTANTIATE_TEST_SUITE_P(Table, CordaneIndexes, ::testing::Values(
    IndexCase{"NoInstallBase", There::Nothing, false},
    IndexCase{"MissingFile", There::InstallBaseOnly, false},
    IndexCase{"Folder", There::Folder, false},
    IndexCase{"File", There::File, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TechSupportPage, ShowsEveryLineReadOnly) {
  SetBase();
  // The last line has no end of its own and gets one: the text becomes two lines that both end in
  // CR LF, which the edit gives back as plain line feeds.
  Write("a\r\nb");
  MakePage();
  EXPECT_TRUE(page_->Readable());
  EXPECT_EQ(page_->Text(), "a\r\nb\r\n");
  EXPECT_EQ(edit_->toPlainText(), QStringLiteral("a\nb\n"));
  EXPECT_TRUE(edit_->isReadOnly());
  EXPECT_EQ(edit_->lineWrapMode(), QPlainTextEdit::NoWrap);
  edit_->setFocus();
  QTest::keyClicks(edit_, "typed");
  QTest::keyClick(edit_, Qt::Key_Delete);
  QTest::keyClick(edit_, Qt::Key_Backspace);
  EXPECT_EQ(edit_->toPlainText(), QStringLiteral("a\nb\n"));
  edit_->selectAll();
  // Qt puts U+2029 in selected text where a paragraph ends.
  EXPECT_EQ(edit_->textCursor().selectedText(), QString(QStringLiteral("a\u2029b\u2029")));
}

TEST_F(TechSupportPage, AFileGoneAfterThePageWasMadeShowsTheError) {
  SetBase();
  Write("gone soon\n");
  // MakePage would not do here, as the file has to vanish between construction and Create. The
  // earlier yes of Readable does not carry over: the error text takes the place of the contents.
  page_ = new CTechSupportPage;
  ASSERT_TRUE(page_->Readable());
  std::filesystem::remove(File());
  ASSERT_EQ(page_->Create(&host_, 0, 0), 1);
  EXPECT_EQ(page_->Text(), "Error opening " + File());
  EXPECT_EQ(page_->findChild<QPlainTextEdit*>()->toPlainText().toStdString(), "Error opening " + File());
}

TEST_F(TechSupportPage, AnswersOnlyApplyAndTheHostQueries) {
  SetBase();
  Write("line\n");
  MakePage();
  const struct {
    UINT message;
    LRESULT answer;
  } cases[] = {{WM_CONFPAGE_REFRESH, 0}, {WM_CONFPAGE_HELP, 0}, {WM_CONFPAGE_HASHELP, 0},
               {WM_CONFPAGE_HOSTQUERY1, 1}, {WM_CONFPAGE_HOSTQUERY2, 1}, {WM_CONFPAGE_APPLY, 1}};
  for (const auto& c : cases) EXPECT_EQ(SendPageMessage(page_, c.message), c.answer) << PageMessageName(c.message);
  // Of the six messages only Apply makes the page send something to the host.
  EXPECT_EQ(host_.got, std::vector<UINT>{WM_CONFPAGE_UNMODIFIED});
  Write("changed\n");
  SendPageMessage(page_, WM_CONFPAGE_REFRESH);
  EXPECT_EQ(page_->Text(), "line\r\n");  // nothing reloads
}

TEST_F(TechSupportPage, BlackOnWhiteFillingThePage) {
  SetBase();
  Write("WWWWWWWWWWWWWWWW\n");
  MakePage();
  page_->resize(400, 300);
  QApplication::processEvents();
  EXPECT_EQ(edit_->geometry(), QRect(0, 0, 400, 300));
  const QImage image = gui::GrabWidget(*edit_->viewport());
  // The single line of text is at the top, so the middle shows bare background.
  EXPECT_EQ(gui::PixelAt(image, image.width() / 2, image.height() / 2), kWhite);
  bool black = false;
  const int line = edit_->fontMetrics().height();
  // Searches the left half of the first line's height plus 4 pixels and stops at the first dark
  // pixel.
  for (int y = 0; y < line + 4 && !black; ++y) {
    for (int x = 0; x < image.width() / 2 && !black; ++x) black = qGray(gui::PixelAt(image, x, y)) < 48;
  }
  EXPECT_TRUE(black) << "the text is drawn in black (anti-aliased: nearly black)";
}

TEST_F(TechSupportPage, AnEmptyFileGivesAnEmptyWhiteEdit) {
  SetBase();
  Write("");
  MakePage();
  // No line end is added when there is no line.
  EXPECT_EQ(page_->Text(), "");
  QApplication::processEvents();
  const QImage image = gui::GrabWidget(*edit_->viewport());
  EXPECT_EQ(gui::PixelAt(image, 10, 10), kWhite);
}

}  // namespace
