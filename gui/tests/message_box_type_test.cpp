/*
 * Checks how PlanMessageBox reads a type word: which buttons it lists and in what order, which one
 * is the default, what Escape answers and which icon is shown. Each table row is one test, run by
 * the single parameterised body.
 */
#include <gtest/gtest.h>

#include "gui/message_box_type.h"

namespace {

using namespace tovra::gui;

struct BoxCase {
  const char* name;
  unsigned type;
  std::vector<int> buttons;
  int default_button;
  int escape_answer;
  MessageIcon icon;
};

class BoxPlan : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxPlan, FollowsTheTypeWord) {
  const BoxCase& c = GetParam();
  const MessageBoxPlan plan = PlanMessageBox(c.type);
  EXPECT_EQ(plan.buttons, c.buttons);
  EXPECT_EQ(plan.default_button, c.default_button);
  EXPECT_EQ(plan.escape_answer, c.escape_answer);
  EXPECT_EQ(plan.icon, c.icon);
}

// An escape answer of 0 goes with the button sets that have neither Cancel nor a lone OK. A
// default position beyond the last button falls back to the first, and an unknown button group is
// planned as OK alone. The names become test names, so they must be unique and purely
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Table, BoxPlan, ::testing::Values(
    BoxCase{"Ok", MB_OK, {IDOK}, IDOK, IDOK, MessageIcon::None},
    BoxCase{"OkCancelWarning", MB_OKCANCEL | MB_ICONWARNING, {IDOK, IDCANCEL}, IDOK, IDCANCEL, MessageIcon::Warning},
    BoxCase{"YesNoQuestionSecondDefault", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, 0,
            MessageIcon::Question},
    BoxCase{"YesNoCancel", MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDCANCEL,
            MessageIcon::None},
    BoxCase{"AbortRetryIgnoreError", MB_ABORTRETRYIGNORE | MB_ICONSTOP, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, 0,
            MessageIcon::Error},
    BoxCase{"RetryCancelInformation", MB_RETRYCANCEL | MB_ICONINFORMATION, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL,
            MessageIcon::Information},
    BoxCase{"DefaultPastTheLastButton", MB_OK | MB_DEFBUTTON3, {IDOK}, IDOK, IDOK, MessageIcon::None},
    BoxCase{"UnknownGroupIsOk", 0x9 | MB_SYSTEMMODAL, {IDOK}, IDOK, IDOK, MessageIcon::None}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
