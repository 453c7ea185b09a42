/*
 * Drives the permanent channels page with keys, button clicks and page messages, as its host
 * would, and checks the list, the messages the host gets and what the registry holds afterwards. A
 * test writes the types and channels it needs before it opens the page, because the page reads
 * them while it is being made. The fixture collects three kinds of output: page messages at the
 * host widget, names passed to the event opener, and message boxes. The last test goes through the
 * built library's exported factory instead of the class.
 */
#include <QApplication>
#include <QPushButton>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>

#include "channels/page/permanent_channels_page.h"
#include "confpages/framework/page_exports.h"
#include "confpages/framework/row_list_ctrl.h"
#include "confpages/framework/tests/page_home.h"
#include "gui/qt_metrics.h"
#include "gui/tests/recorded_boxes.h"
#include "gui/tests/test_application.h"
#include "platform/home.h"
#include "platform/registry.h"
#include "test_support/refusing_registry.h"
#include "test_support/run_program.h"

namespace {

using namespace tovra;

// The control panel's side: records the page messages it gets.
class Host final : public QWidget {
 public:
  std::vector<UINT> got;

 protected:
  bool event(QEvent* e) override {
    // The type is checked first because the cast below is valid only for a PageMessageEvent.
    // Messages are stored in order of arrival, so the last entry is the newest.
    if (e->type() != PageMessageEvent::kType) return QWidget::event(e);
    got.push_back(static_cast<PageMessageEvent*>(e)->message);
    return true;
  }
};

class Page : public test::PageHome {
 protected:
  // The destructor body runs before the members are destroyed, so the page goes while host_, its
  // parent, still exists. page_ is null when a test never opened a page.
  ~Page() override {
    if (page_) page_->Destroy();
  }

  // Without cfgdll the value is left out altogether rather than written empty. A failed ASSERT in
  // this helper ends the helper alone; the test goes on with the failure recorded.
  static void AddType(const std::string& key, DWORD cfg_type, const std::string& name, const std::string& cfgdll = "") {
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, std::string(kChannelTypesKey) + "\\" + key), ERROR_SUCCESS);
    k.SetDword("CfgType", cfg_type);
    k.SetString("DisplayName", name);
    if (!cfgdll.empty()) k.SetString("cfgdll", cfgdll);
  }
  // Address and port are the same for all channels made here, so tests tell channels apart by
  // number and comment.
  static void AddChannel(std::uint32_t n, DWORD cfg_type, const std::string& comment) {
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, ChannelKeyPath(n)), ERROR_SUCCESS);
    k.SetDword("CfgType", cfg_type);
    k.SetString("Comment", comment);
    k.SetString("MulticastAddress", "239.3.3.3");
    k.SetDword("Port", 8000);
  }
  // A missing key and a missing value both answer false. The tests also ask for CfgType, which is
  // stored as a DWORD, so what counts is that the value can be read, not its type.
  static bool HasValue(std::uint32_t n, const char* value) {
    RegKey k;
    std::vector<std::uint8_t> data;
    return k.Open(HKEY_LOCAL_MACHINE, ChannelKeyPath(n)) == ERROR_SUCCESS && k.QueryBinary(value, data) == ERROR_SUCCESS;
  }

  void Open() {
    page_ = new CPermanentChannelsPage;
    // The opener is set before Create, so no event can be raised unrecorded. Answering true tells
    // the page that the event was opened.
    page_->SetEventOpener([this](const std::string& name) {
      events_.push_back(name);
      return true;
    });
    ASSERT_EQ(page_->Create(&host_, 0, 0), 1);
    list_ = page_->findChild<CRowListCtrl*>(QStringLiteral("list"));
    ASSERT_NE(list_, nullptr);
  }
  std::vector<std::string> Column(int column) const {
    std::vector<std::string> out;
    for (int i = 0; i < list_->GetItemCount(); ++i) out.push_back(list_->GetItemText(i, column));
    return out;
  }
  // Compares the number as text. When no row matches, the failure is recorded and the caller
  // carries on with -1.
  int RowOf(const std::string& number) const {
    for (int i = 0; i < list_->GetItemCount(); ++i) {
      if (list_->GetItemText(i, 0) == number) return i;
    }
    ADD_FAILURE() << "no row " << number;
    return -1;
  }
  // A key of the host's loop, offered to the pages as the host does.
  BOOL Key(QWidget* to, UINT key) {
    // The final 1 is the lParam, a repeat count of one. The answer is 1 when the page took the key
    // and 0 when the key passes on.
    MSG msg{to, WM_KEYDOWN, key, 1};
    return FilterDllMsg(&msg);
  }
  // The page's state as it last told the host: MODIFIED or UNMODIFIED.
  UINT LastState() const {
    // Searches from the newest message back and skips other kinds. 0 means that neither state was
    // ever reported.
    for (auto it = host_.got.rbegin(); it != host_.got.rend(); ++it)
      if (*it == WM_CONFPAGE_MODIFIED || *it == WM_CONFPAGE_UNMODIFIED) return *it;
    return 0;
  }
  QPushButton& Button(const char* name) { return *page_->findChild<QPushButton*>(QString::fromLatin1(name)); }

  QApplication& app_ = gui::test::TestApplication();  // before any widget
  // Must stay below app_: members are built in order of declaration, and a QWidget needs the
  // application to exist.
  Host host_;
  CPermanentChannelsPage* page_ = nullptr;
  CRowListCtrl* list_ = nullptr;
  std::vector<std::string> events_;
  gui::test::RecordedBoxes boxes_;
};

// The channels are written out of order, and the largest 32-bit number is among them. Sorted as
// text, "4294967295" would come before "5", so the expected order holds only for a numeric sort.
TEST_F(Page, F5DropsEveryUnsavedChangeAndReportsThePageUnmodified) {
  AddType("IpRecv", 21, "IP Multicast Receive");
  AddChannel(4294967295u, 21, "last");
  AddChannel(5, 21, "five");
  AddChannel(1, 21, "first");
  Open();
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "5", "4294967295"}));
  EXPECT_EQ(Column(1), std::vector<std::string>(3, "IP Multicast Receive"));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"first", "five", "last"}));
  // Nothing is selected after opening, so Edit is disabled; selecting a row below enables Delete.
  EXPECT_FALSE(Button("edit").isEnabled());

  list_->SetSelectedItem(RowOf("5"));
  EXPECT_TRUE(Button("delete").isEnabled());
  EXPECT_EQ(Key(list_, VK_DELETE), 1);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "4294967295"}));
  ASSERT_FALSE(host_.got.empty());
  EXPECT_EQ(host_.got.back(), WM_CONFPAGE_MODIFIED);

  // The key of channel 5 was not touched by the deletion, so reloading from the registry brings
  // the row back.
  EXPECT_EQ(Key(list_, VK_F5), 1);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "5", "4294967295"}));
  EXPECT_EQ(host_.got.back(), WM_CONFPAGE_UNMODIFIED);
  // The deletion is forgotten: applying now deletes nothing and tells no one.
  EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_APPLY), 1);
  EXPECT_TRUE(HasValue(5, "CfgType"));
  EXPECT_TRUE(events_.empty());
}

// Channel 4 lies between two channels that refuse, so a save that stopped at the first failure
// would miss it. Two refusals in one Apply still give a single box, and the event is raised
// because one channel was written.
TEST_F(Page, ApplySavesTheRestAndReportsAFailedChannelOnce) {
  const std::string bin = std::filesystem::path(test::BuiltFile("ChannelTypeFixture.so")).parent_path().string();
  AddType("Fixture", 50, "Fixture Type", bin + "/ChannelTypeFixture.so");
  AddChannel(3, 50, "refuse save");
  AddChannel(4, 50, "fine");
  AddChannel(6, 50, "refuse save");
  Open();
  // Edit marks the channel modified, which gives Apply something to save for all three.
  for (const char* n : {"3", "4", "6"}) {
    list_->SetSelectedItem(RowOf(n));
    Button("edit").click();
  }
  EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_APPLY), 0) << "a failed save is not answered as saved";
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, "An error occurred while saving the permanent channel information.");
  EXPECT_EQ(events_, std::vector<std::string>{"ZQ_EVENT_UpdatePermanentChannels"});
  EXPECT_TRUE(HasValue(4, "FixtureSaved"));
  EXPECT_FALSE(HasValue(3, "FixtureSaved"));
  EXPECT_EQ(LastState(), WM_CONFPAGE_MODIFIED) << "what was not saved is still to be applied";
  // The channels that refused are tried again, and refuse again.
  EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_APPLY), 0);
  // The count is cumulative: one box from the first Apply and one from the second.
  EXPECT_EQ(boxes_.shown.size(), 2u);
  EXPECT_EQ(LastState(), WM_CONFPAGE_MODIFIED);
}

// Deleting a channel over a store that refuses writes: the key stays, the
// page stays modified, and the next Apply deletes it.
TEST_F(Page, AFailedApplyKeepsTheDeletionForTheNextApply) {
  AddType("IpRecv", 21, "IP Multicast Receive");
  AddChannel(5, 21, "five");
  Open();
  list_->SetSelectedItem(RowOf("5"));
  EXPECT_EQ(Key(list_, VK_DELETE), 1);
  {
    // Writes are refused only until the closing brace; the second Apply below runs against a store
    // that accepts them again.
    test::RefuseValueWrites refuse(MachineRegistryPath());
    EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_APPLY), 0);
  }
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, "An error occurred while saving the permanent channel information.");
  EXPECT_EQ(LastState(), WM_CONFPAGE_MODIFIED);
  EXPECT_TRUE(HasValue(5, "CfgType"));
  // Nothing was deleted, so no event may be raised; the successful Apply below raises exactly one.
  EXPECT_TRUE(events_.empty());

  EXPECT_EQ(SendPageMessage(page_, WM_CONFPAGE_APPLY), 1);
  EXPECT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(LastState(), WM_CONFPAGE_UNMODIFIED);
  EXPECT_FALSE(HasValue(5, "CfgType"));
  EXPECT_EQ(events_, std::vector<std::string>{"ZQ_EVENT_UpdatePermanentChannels"});
}

TEST_F(Page, EnterEditsOnlyFromTheListAndOtherKeysPassOn) {
  AddType("Fixture", 50, "Fixture Type",
          std::filesystem::path(test::BuiltFile("ChannelTypeFixture.so")).parent_path().string() +
              "/ChannelTypeFixture.so");
  AddChannel(8, 50, "eight");
  Open();
  // Drops what was sent while the page opened, so the comparisons below see only messages caused
  // by the keys.
  host_.got.clear();
  // No selection: Enter in the list is taken all the same, and nothing happens.
  EXPECT_EQ(Key(list_, VK_RETURN), 1);
  EXPECT_TRUE(host_.got.empty());
  // With the focus on a button the page leaves Enter alone.
  EXPECT_EQ(Key(&Button("new"), VK_RETURN), 0);
  EXPECT_EQ(Key(list_, VK_TAB), 0);
  // F5 counts when pressed, not when released.
  MSG up{list_, WM_KEYUP, VK_F5, 1};
  EXPECT_EQ(FilterDllMsg(&up), 0);
  list_->SetSelectedItem(0);
  EXPECT_EQ(Key(list_, VK_RETURN), 1);  // the fixture's Edit leaves the channel modified
  EXPECT_EQ(host_.got, std::vector<UINT>{WM_CONFPAGE_MODIFIED});
}

TEST_F(Page, LaysOutInDialogUnits) {
  Open();
  const QFont font = page_->font();
  // The page is 222 x 195 units. The list ends at 195 - 21 = 174, the buttons start at 195 - 14 =
  // 181, and their left edges are 222 - 164 = 58, 222 - 107 = 115 and 222 - 50 = 172.
  EXPECT_EQ(page_->size(), gui::DialogRect(font, {0, 0, 222, 195}).size());
  EXPECT_EQ(list_->geometry(), gui::DialogRect(font, {0, 0, 222, 174}));
  EXPECT_EQ(Button("new").geometry(), gui::DialogRect(font, {58, 181, 50, 14}));
  EXPECT_EQ(Button("edit").geometry(), gui::DialogRect(font, {115, 181, 50, 14}));
  EXPECT_EQ(Button("delete").geometry(), gui::DialogRect(font, {172, 181, 50, 14}));
  // The columns share the width inside the frame, in pixels. With w = 324 the type column gets
  // (324 - 24) / 2 - 6 = 144 and the comment 324 - 144 - 30 = 150; together with the 24 of the
  // number that is 318, which leaves 6 pixels free.
  const int w = gui::DialogRect(font, {0, 0, 222, 174}).width() - 2 * list_->frameWidth();
  const int type = (w - 24) / 2 - 6;
  EXPECT_EQ(list_->columnWidth(0), 24);
  EXPECT_EQ(list_->columnWidth(1), type);
  EXPECT_EQ(list_->columnWidth(2), w - type - 30);
}

TEST_F(Page, TheLibraryOffersThisPageAtIndexZeroOnly) {
  void* module = dlopen(test::BuiltFile("Halvery.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  const auto create = reinterpret_cast<CreateZQConfPageFn>(dlsym(module, "CreateZQConfPage"));
  ASSERT_NE(create, nullptr);
  IConfigPage* first = create(0);
  ASSERT_NE(first, nullptr);
  // The factory makes the object without a window; that comes with Create.
  EXPECT_EQ(first->GetHwnd(), nullptr);
  // The page's code lives in the module, so the page has to be destroyed before dlclose.
  first->Destroy();
  for (int index : {-1, 1, 3}) EXPECT_EQ(create(index), nullptr) << index;
  dlclose(module);
}

}  // namespace
