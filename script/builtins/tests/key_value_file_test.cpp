/*
 * Checks one key=value line in both directions. Reading splits at the first equals sign outside a
 * quoted key, trims both sides and undoes well-formed quoting; writing quotes only where plain
 * text would not read back, so that a formatted pair parses to the same pair.
 */
#include "script/builtins/key_value_file.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyValueLines, ReadingTakesTheTextAroundTheFirstEquals) {
  const struct {
    const char* line;
    bool entry;
    const char* key;
    const char* value;
  } cases[] = {
      {"# comment = no", false, "", ""},
      {"   # indented comment", false, "", ""},
      {"", false, "", ""},
      {"no equals here", false, "", ""},
      {"  name =  value  ", true, "name", "value"},
      {"x=1=2", true, "x", "1=2"},
      {"=empty key", true, "", "empty key"},
      {"k=", true, "k", ""},
      {"k=\"quoted \\\"text\\\"\"", true, "k", "quoted \"text\""},
      {"\"a=b\" = \"two\\nlines\"", true, "a=b", "two\nlines"},
      // Not one well-formed quoted text: taken as written.
      {"k=\"open", true, "k", "\"open"},
      {"k=\"a\" tail", true, "k", "\"a\" tail"},
      {"k=\"bad \\x escape\"", true, "k", "\"bad \\x escape\""},
      {"\"open=v", true, "\"open", "v"},
  };
  for (const auto& c : cases) {
    std::string key, value;
    EXPECT_EQ(tovra::ParseKeyValueLine(c.line, key, value), c.entry) << c.line;
    // For a line that is no entry, only the answer is checked, not what key and value hold.
    if (!c.entry) continue;
    EXPECT_EQ(key, c.key) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

TEST(KeyValueLines, WritingKeepsPlainTextAndReadsBackExactly) {
  // Quotes appear for line breaks, outer spaces, a leading quote, and an equals sign or leading
  // "#" in the key. The value "1=2" stays plain because only the first equals sign splits, and so
  // does a backslash, since escapes count only inside quotes.
  const struct {
    std::string key, value, line;
  } cases[] = {
      {"name", "value", "name=value"},
      {"path", "C:\\dir\\x.txt", "path=C:\\dir\\x.txt"},
      {"x", "1=2", "x=1=2"},
      {"", "v", "=v"},
      {"k", "", "k="},
      {"inject", "a\r\nother=evil", "inject=\"a\\r\\nother=evil\""},
      {"a=b", "v", "\"a=b\"=v"},
      {"#k", "v", "\"#k\"=v"},
      {" k ", " v ", "\" k \"=\" v \""},
      {"q", "\"already quoted\"", "q=\"\\\"already quoted\\\"\""},
      {"tab", "a\tb", "tab=a\tb"},
      {"back", "ends with \\", "back=ends with \\"},
      {"multi\nline", "\\n", "\"multi\\nline\"=\\n"},
  };
  for (const auto& c : cases) {
    const std::string line = tovra::FormatKeyValueLine(c.key, c.value);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    std::string key, value;
    ASSERT_TRUE(tovra::ParseKeyValueLine(line, key, value)) << line;
    EXPECT_EQ(key, c.key) << line;
    EXPECT_EQ(value, c.value) << line;
  }
}

}  // namespace
