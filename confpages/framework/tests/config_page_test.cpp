/*
 * Tests the base page against a recording host: reports to the parent, default answers, service
 * events, key filtering and destruction. TestPage opens up the protected calls and logs the keys
 * it is offered, while RecordingHost logs the page messages that come back. Each test makes its
 * page first and calls Create itself, because several checks depend on what happens before the
 * window exists. The fixture owns the page until a test destroys it.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <gtest/gtest.h>
#include <optional>

#include "confpages/framework/config_page.h"
#include "confpages/framework/page_exports.h"
#include "confpages/framework/tests/page_home.h"
#include "gui/tests/recorded_boxes.h"
#include "gui/tests/test_application.h"
#include "platform/named_event.h"

namespace {

using namespace tovra;

// A host window that records the page messages it gets and answers
// QUERYGLOBALNAMES as told (not at all without an answer).
class RecordingHost final : public QWidget {
 public:
  std::vector<std::pair<UINT, WPARAM>> got;
  std::optional<LRESULT> global_answer;

 protected:
  bool event(QEvent* e) override {
    if (e->type() != PageMessageEvent::kType) return QWidget::event(e);
    auto* m = static_cast<PageMessageEvent*>(e);
    if (m->message == WM_CONFPAGE_QUERYGLOBALNAMES) {
      // Returning false leaves the event unhandled, as a window that knows no page messages would.
      // Such a query is not recorded in got either.
      if (!global_answer) return false;
      m->result = *global_answer;
    }
    got.emplace_back(m->message, m->wparam);
    return true;
  }
};

class TestPage final : public CConfigPage {
 public:
  BOOL Create(HWND parent, int, int) override { return CreatePage(parent); }
  BOOL PreTranslateMessage(MSG* msg) override {
    // The key is recorded before the throw, so a test can tell a filter that threw from one that
    // was not called.
    offered.push_back(msg->wParam);
    if (throws) throw std::runtime_error("filter fault");
    return msg->wParam == VK_F5;
  }
  using CConfigPage::SetModified;
  using CConfigPage::SignalServiceEvent;

  std::vector<WPARAM> offered;
  bool throws = false;
  // Null until Create has run OnInitDialog.
  QLineEdit* edit = nullptr;

 protected:
  BOOL OnInitDialog() override {
    edit = new QLineEdit(this);
    return 1;
  }
};

// Pages identify themselves by their window pointer in wparam, so expected messages need it as a
// number.
WPARAM HandleOf(QWidget* w) { return reinterpret_cast<WPARAM>(w); }

class ConfigPage : public test::PageHome {
 protected:
  ~ConfigPage() override {
    // This runs before the members are destroyed, so the page goes while host_, its parent, still
    // exists. A page that was never created has no parent to delete it and also depends on this
    // call.
    if (page_) page_->Destroy();
  }
  TestPage* MakePage() {
    page_ = new TestPage;
    return page_;
  }

  // Declared before host_ because a QWidget needs the application to exist first; the reverse
  // order of destruction then lets it outlive the host.
  gui::test::WithApplication app_;
  RecordingHost host_;
  TestPage* page_ = nullptr;
};

TEST_F(ConfigPage, SetModifiedBeforeCreateSendsNothing) {
  TestPage* page = MakePage();
  page->SetModified(1);
  EXPECT_TRUE(host_.got.empty());
  EXPECT_EQ(page->GetHwnd(), nullptr);

  ASSERT_EQ(page->Create(&host_, 0, 0), 1);
  EXPECT_EQ(page->GetHwnd(), page);
  page->SetModified(1);
  page->SetModified(0);
  const std::vector<std::pair<UINT, WPARAM>> expected{{WM_CONFPAGE_MODIFIED, HandleOf(page)},
                                                      {WM_CONFPAGE_UNMODIFIED, HandleOf(page)}};
  // The whole log is compared, so a report held back from before Create and sent late would fail
  // here too.
  EXPECT_EQ(host_.got, expected);
}

TEST_F(ConfigPage, BaseApplyReportsUnmodifiedAndAnswersOne) {
  TestPage* page = MakePage();
  ASSERT_EQ(page->Create(&host_, 0, 0), 1);
  EXPECT_EQ(SendPageMessage(page, WM_CONFPAGE_APPLY), 1);
  // Checked before the next messages are sent, so the single UNMODIFIED can only come from APPLY.
  EXPECT_EQ(host_.got, (std::vector<std::pair<UINT, WPARAM>>{{WM_CONFPAGE_UNMODIFIED, HandleOf(page)}}));
  EXPECT_EQ(SendPageMessage(page, WM_CONFPAGE_HELP), 0);
  EXPECT_EQ(SendPageMessage(nullptr, WM_CONFPAGE_APPLY), 0);
}

TEST_F(ConfigPage, EnterAndEscapeCloseNothing) {
  TestPage* page = MakePage();
  ASSERT_EQ(page->Create(&host_, 0, 0), 1);
  // Becomes null if the page is deleted, which the raw pointer could not show.
  const QPointer<QWidget> alive(page);
  host_.show();
  page->show();
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // The keys go to the edit because Qt passes a key that a widget leaves unaccepted on to its
    // parents, which gives the page and the host their chance to react.
    QApplication::sendEvent(page->edit, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(page->edit, &release);
  }
  // Lets queued events run, so that a delayed close would show in the checks below.
  QApplication::processEvents();
  ASSERT_TRUE(alive);
  EXPECT_TRUE(page->isVisible());
  EXPECT_TRUE(host_.isVisible());
  host_.hide();
}

struct GlobalCase {
  const char* name;
  std::optional<LRESULT> answer;
  std::string opened;
};

class GlobalNames : public ConfigPage, public ::testing::WithParamInterface<GlobalCase> {};

TEST_P(GlobalNames, FollowTheHostsAnswer) {
  host_.global_answer = GetParam().answer;
  TestPage* page = MakePage();
  std::vector<std::string> opened;
  // The opener refers to the local vector, while the page lives until the fixture is torn down, so
  // nothing may signal after the test body ends.
  page->SetEventOpener([&](const std::string& name) {
    opened.push_back(name);
    return true;
  });
  ASSERT_EQ(page->Create(&host_, 0, 0), 1);
  page->SignalServiceEvent("ZQ_EVENT_ResetScriptFolders");
  EXPECT_EQ(opened, std::vector<std::string>{GetParam().opened});
}

// No answer and an answer of 0 must both give the plain name. The 7 shows that any non-zero value
// counts, not just 1.
INSTANTIATE_TEST_SUITE_P(Table, GlobalNames, ::testing::Values(
    GlobalCase{"HostWithoutAnAnswer", std::nullopt, "ZQ_EVENT_ResetScriptFolders"},
    GlobalCase{"Zero", 0, "ZQ_EVENT_ResetScriptFolders"},
    GlobalCase{"One", 1, "Global\\ZQ_EVENT_ResetScriptFolders"},
    GlobalCase{"AnyOtherNonZero", 7, "Global\\ZQ_EVENT_ResetScriptFolders"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigPage, AHeldStationEventIsSetAndAMissingOneIsSilent) {
  auto event = NamedEvent::Create("ZQ_EVENT_PageTest", false);
  ASSERT_TRUE(event);
  gui::test::RecordedBoxes boxes;
  TestPage* page = MakePage();
  ASSERT_EQ(page->Create(&host_, 0, 0), 1);
  // The page keeps its default opener here, and the host has no answer set, so the name is used
  // without the prefix and matches the event held above.
  page->SignalServiceEvent("ZQ_EVENT_PageTest");
  EXPECT_EQ(WaitAny({event.get()}, 0), 0);
  page->SignalServiceEvent("ZQ_EVENT_NobodyHoldsThis");
  EXPECT_TRUE(boxes.shown.empty());
}

MSG KeyDown(QWidget* to, UINT key) { return MSG{to, WM_KEYDOWN, key, 1}; }

TEST_F(ConfigPage, FilterOffersKeysToThePageAroundTheirWindow) {
  TestPage* page = MakePage();
  // Addressed to the page itself, so only the missing window can be the reason it is not offered.
  MSG early = KeyDown(page, VK_F5);
  EXPECT_EQ(FilterDllMsg(&early), 0) << "a page without its window is offered nothing";
  EXPECT_TRUE(page->offered.empty());

  ASSERT_EQ(page->Create(&host_, 0, 0), 1);
  // The key goes to the child edit, so the filter has to climb to the page around it.
  MSG f5 = KeyDown(page->edit, VK_F5);
  EXPECT_EQ(FilterDllMsg(&f5), 1);
  MSG other = KeyDown(page->edit, 'A');
  EXPECT_EQ(FilterDllMsg(&other), 0);
  // The host surrounds the page but does not lie inside it, so the page must not see this key.
  MSG outside = KeyDown(&host_, VK_F5);
  EXPECT_EQ(FilterDllMsg(&outside), 0);
  // Just the two keys sent to the edit may appear; 'A' was offered although the page did not take
  // it.
  EXPECT_EQ(page->offered, (std::vector<WPARAM>{VK_F5, 'A'}));
  EXPECT_EQ(FilterDllMsg(nullptr), 0);
}

TEST_F(ConfigPage, AThrowingFilterAnswersZero) {
  TestPage* page = MakePage();
  ASSERT_EQ(page->Create(&host_, 0, 0), 1);
  page->throws = true;
  MSG f5 = KeyDown(page->edit, VK_F5);
  EXPECT_EQ(FilterDllMsg(&f5), 0);
  // One recorded offer proves that the 0 came from the caught exception, not from a page that was
  // skipped.
  EXPECT_EQ(page->offered.size(), 1u);
}

TEST_F(ConfigPage, DestroyDeletesThePage) {
  TestPage* page = MakePage();
  ASSERT_EQ(page->Create(&host_, 0, 0), 1);
  const QPointer<QWidget> alive(page);
  // Cleared first, so the fixture's destructor does not destroy the page a second time.
  page_ = nullptr;
  page->Destroy();
  EXPECT_FALSE(alive);
  // The deleted page must also have left its parent's list of children.
  EXPECT_TRUE(host_.children().isEmpty());
}

}  // namespace
