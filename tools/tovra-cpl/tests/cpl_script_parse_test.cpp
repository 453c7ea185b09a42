/*
 * Feeds script texts to ParseScript and checks the commands that come out, or the start of the
 * error message. One table holds accepted and refused scripts; a refused one names the faulty
 * line, counted from 1. A separate test covers the size limit.
 */
#include <gtest/gtest.h>

#include "tools/tovra-cpl/cpl_script.h"

namespace {

using namespace tovra::cpl;

struct ParseCase {
  const char* name;
  std::string text;
  bool ok;
  std::vector<std::pair<Verb, std::vector<std::string>>> commands;  // or the error's start
  std::string error;
};

class ScriptParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ScriptParse, CommandsOrError) {
  const ParseCase& c = GetParam();
  std::vector<ScriptCommand> commands;
  std::string error;
  ASSERT_EQ(ParseScript(c.text, commands, error), c.ok) << error;
  if (!c.ok) {
    // Only the start is compared, so a row pins the line number and the kind of fault but not the
    // rest of the wording.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    return;
  }
  ASSERT_EQ(commands.size(), c.commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(commands[i].verb, c.commands[i].first) << i;
    EXPECT_EQ(commands[i].args, c.commands[i].second) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptParse, ::testing::Values(
    ParseCase{"CommentsAndBlankLinesAreSkipped", "# a comment\n\n   \n  # another\nquit\n", true, {{Verb::Quit, {}}}, ""},
    ParseCase{"QuotedWordsKeepBlanksAndEscapes", "type \"a \\\"b\\\" \\\\c\"\r\nkey F5 Return Ctrl+O\n", true,
              {{Verb::Type, {"a \"b\" \\c"}}, {Verb::Key, {"F5", "Return", "Ctrl+O"}}}, ""},
    ParseCase{"EmptyQuotedWord", "type \"\"", true, {{Verb::Type, {""}}}, ""},
    ParseCase{"WaitForWithAndWithoutTime", "wait-for keys \"F5 presses: 1\"\nwait-for keys x 500", true,
              {{Verb::WaitFor, {"keys", "F5 presses: 1"}}, {Verb::WaitFor, {"keys", "x", "500"}}}, ""},
    ParseCase{"SendWithParameters", "send APPLY\nsend 3013 1 2", true,
              {{Verb::Send, {"APPLY"}}, {Verb::Send, {"3013", "1", "2"}}}, ""},
    ParseCase{"UnknownVerb", "quit\npress F5", false, {}, "line 2: unknown command"},
    ParseCase{"TooManyWords", "click OK Cancel", false, {}, "line 1: wrong number"},
    ParseCase{"TooFewWords", "dump", false, {}, "line 1: wrong number"},
    ParseCase{"UnclosedQuote", "type \"abc", false, {}, "line 1: unclosed quote"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptParse, RefusesAnOverlongScript) {
  std::vector<ScriptCommand> commands;
  std::string error;
  // The text is one long comment line, acceptable but for its length, so only the limit can refuse
  // it.
  EXPECT_FALSE(ParseScript(std::string(kMaxScriptBytes + 1, '#'), commands, error));
}

}  // namespace
