/*
 * Checks three page helpers without a window: the answers a base page gives to the page messages,
 * the name under which a service event is opened, and whether help is offered and what it opens.
 * The openers passed in only record the names they get, so the tests compare lists and nothing is
 * launched. The help tests write the registry value first and then call Load, inside the temporary
 * station of PageHome.
 */
#include <gtest/gtest.h>

#include "confpages/framework/page_help.h"
#include "confpages/framework/page_messages.h"
#include "confpages/framework/service_event.h"
#include "confpages/framework/tests/page_home.h"
#include "platform/registry.h"

namespace {

using namespace tovra;

struct BaseCase {
  UINT message;
  LRESULT answer;
};

class BaseAnswers : public ::testing::TestWithParam<BaseCase> {};

TEST_P(BaseAnswers, AsTheDefaultProcedure) {
  const BaseCase& c = GetParam();
  EXPECT_EQ(BasePageAnswer(c.message), c.answer) << PageMessageName(c.message);
  // The way back from name to number fails when two messages share a name or when one direction
  // lacks an entry.
  EXPECT_EQ(PageMessageNumber(PageMessageName(c.message)), c.message);
}

INSTANTIATE_TEST_SUITE_P(Table, BaseAnswers, ::testing::Values(
    BaseCase{WM_CONFPAGE_APPLY, 1}, BaseCase{WM_CONFPAGE_HOSTQUERY1, 1}, BaseCase{WM_CONFPAGE_HOSTQUERY2, 1},
    BaseCase{WM_CONFPAGE_HELP, 0}, BaseCase{WM_CONFPAGE_HASHELP, 0}, BaseCase{WM_CONFPAGE_REFRESH, 0}));

TEST(ServiceEvent, GlobalNamesFollowTheHostsAnswer) {
  std::vector<std::string> opened;
  // Answering false makes every open fail, so both calls below must pass the failure on.
  const EventOpener record = [&](const std::string& name) {
    opened.push_back(name);
    return false;
  };
  EXPECT_FALSE(SignalServiceEvent("ZQ_EVENT_ResetScriptFolders", false, record));
  EXPECT_FALSE(SignalServiceEvent("ZQ_EVENT_ResetScriptFolders", true, record));
  // One name per call: a failed plain name is not tried again with the "Global\\" prefix, nor the
  // other way round.
  EXPECT_EQ(opened, (std::vector<std::string>{"ZQ_EVENT_ResetScriptFolders", "Global\\ZQ_EVENT_ResetScriptFolders"}));
}

class PageHelpTest : public test::PageHome {
 protected:
  // EXPECT_EQ, because the ASSERT macros return without a value and do not compile in a function
  // that returns a key.
  static RegKey ConfKey() {
    RegKey key;
    EXPECT_EQ(key.Create(HKEY_LOCAL_MACHINE, kConfKey), ERROR_SUCCESS);
    return key;
  }

  // Declared before help_, whose callback appends to it, so it is built first and destroyed last.
  std::vector<std::string> opened_;
  PageHelp help_{3031, [this](const std::string& path) { opened_.push_back(path); }};
};

TEST_F(PageHelpTest, WithoutMainHelpPathHelpAnswersOneAndOpensNothing) {
  ConfKey().SetString(kMainHelpPathValue, "");
  help_.Load();
  EXPECT_EQ(help_.OnHasHelp(), 0);
  EXPECT_EQ(help_.OnHelp(), 1);
  EXPECT_TRUE(opened_.empty());
}

// The first Load meets a fresh station without the value, the second a DWORD where a string is
// expected.
TEST_F(PageHelpTest, AMissingOrMistypedValueIsNoHelp) {
  help_.Load();
  EXPECT_EQ(help_.OnHasHelp(), 0);
  ConfKey().SetDword(kMainHelpPathValue, 7);
  help_.Load();
  EXPECT_EQ(help_.OnHasHelp(), 0);
}

TEST_F(PageHelpTest, MainHelpPathIsOpened) {
  ConfKey().SetString(kMainHelpPathValue, "/opt/tovra/help/tovra.html");
  help_.Load();
  EXPECT_EQ(help_.OnHasHelp(), 1);
  EXPECT_EQ(help_.OnHelp(), 1);
  EXPECT_EQ(opened_, std::vector<std::string>{"/opt/tovra/help/tovra.html"});
}

}  // namespace
