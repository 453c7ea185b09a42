#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsByTheWindowsRules) {
  const struct {
    const char* line;
    Args expected;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"prog", {"prog"}},
      {"  prog  a   b ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" arg", {"C:\\Program Files\\x.exe", "arg"}},
      // The program name takes no escapes: a backslash before a quote stays.
      {"\"dir\\\\\"x y", {"dir\\\\x", "y"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \\\\server\\share", {"p", "\\\\server\\share"}},
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},       // 2n backslashes: n, and the quote groups
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},         // 2n+1: n and a literal quote
      {"p \\\"quoted\\\"", {"p", "\"quoted\""}},
      {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},  // "" inside quotes
      {"p \"\"", {"p", ""}},
      {"p \"unterminated arg", {"p", "unterminated arg"}},
      {"p $(rm -rf x);|&", {"p", "$(rm", "-rf", "x);|&"}},
      {"p trailing\\", {"p", "trailing\\"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tovra::SplitCommandLine(c.line), c.expected) << c.line;
}

TEST(CommandLine, ArgumentsAloneUseTheArgumentRules) {
  EXPECT_EQ(tovra::SplitArguments("\"a\\\"b\" c"), (Args{"a\"b", "c"}));
  EXPECT_EQ(tovra::SplitArguments(""), Args{});
}

}  // namespace
