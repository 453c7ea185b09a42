/*
 * Pins the tokenizer with tables of input and expected result: the code of each word and operator,
 * how lines are cut, which error ends a line, how comments run on over lines, and how string and
 * number literals are decoded. The line tests go through a helper that calls NextToken until it
 * returns false and collects what it delivered. Since both the end of a line and an error return
 * false, these tests compare the error text too.
 */
#include "script/front/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra {
namespace {

// The defaulted comparison lets EXPECT_EQ compare whole vectors of tokens.
struct Tok {
  int32_t code;
  std::string text;
  bool operator==(const Tok&) const = default;
};

// GoogleTest finds this function through the namespace of Tok, so it must stay beside the type. A
// failing test then shows a token as 1:"a".
void PrintTo(const Tok& t, std::ostream* os) { *os << t.code << ":\"" << t.text << "\""; }

// Every token of a line, and the error that ended it (empty when none).
std::vector<Tok> Tokens(std::string_view line, std::string* error = nullptr,
                        int* comment_state = nullptr) {
  std::vector<Tok> out;
  std::string text, message;
  int32_t code = -1;
  size_t cursor = 0;
  while (NextToken(text, code, line, cursor, message, comment_state)) out.push_back({code, text});
  // NextToken clears the message at the start of each call, so what is left here comes from the
  // call that returned false.
  if (error) *error = message;
  return out;
}

class Tokenizer : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The tables would also build themselves on first
  // use.
  static void SetUpTestSuite() { BuildTokenTables(); }
};

// Codes are written as numbers, so that renumbering the enum fails here. The last rows show that
// keywords match in exact case and as whole words ("If" and "includes" are identifiers), and that
// "&>" is cut as one token although it has no code of its own.
TEST_F(Tokenizer, EveryWordAndOperatorHasItsCode) {
  const struct {
    const char* text;
    int32_t code;
  } cases[] = {
      {"{", 100}, {"}", 101}, {"(", 102}, {")", 103}, {",", 104}, {";", 105}, {"[", 106},
      {"]", 107}, {"?", 108}, {":", 109}, {"...", 110},
      {"++", 200}, {"--", 201}, {"-", 202}, {"+", 203}, {"!", 204}, {"*", 205}, {"/", 206},
      {"%", 207}, {"<", 208}, {">", 209}, {"<=", 210}, {">=", 211}, {"==", 212}, {"!=", 213},
      {"=", 214}, {"&", 215}, {"&&", 216}, {"and", 217}, {"or", 218}, {"|", 219}, {"||", 220},
      {"not", 221}, {"+=", 222}, {"-=", 223}, {"=>", 224},
      {"void", 301}, {"int", 302}, {"string", 303}, {"dynamic", 304}, {"map", 305},
      {"array", 306}, {"of", 307},
      {"if", 401}, {"else", 402}, {"while", 403}, {"break", 404}, {"continue", 405},
      {"return", 406}, {"exit", 407}, {"subshell", 408}, {"subshellasync", 409}, {"for", 410},
      {"try", 411}, {"catch", 412}, {"throw", 413}, {"do", 414},
      {"function", 501}, {"undefine", 502},
      {"include", 601}, {"#include", 601}, {"includeopt", 602}, {"#includeopt", 602},
      {"#line", 603},
      {"switch", 51}, {"case", 51}, {"default", 51}, {"class", 51}, {"const", 51}, {"new", 51},
      {"delete", 51}, {"private", 51}, {"protected", 51}, {"public", 51}, {"this", 51},
      {"var", 51}, {"with", 51},
      {"If", 1}, {"_x$9", 1}, {"$Filename", 1}, {"includes", 1},
      {"&>", 0}, {"|>", 0},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(Tokens(c.text, &error), (std::vector<Tok>{{c.code, c.text}})) << c.text;
    EXPECT_EQ(error, "") << c.text;
    // A script may define exactly the names that are not in the map.
    EXPECT_EQ(IsIdentifier(c.text), c.code == 1) << c.text;
  }
  // None of these is a single word: empty, starting with a digit, holding another character, or
  // outside ASCII.
  for (const char* text : {"", "9a", "a-b", "a b", "#x", "\xE9"}) {
    EXPECT_FALSE(IsIdentifier(text)) << text;
  }
}

// Operators take the longest form that exists, so "x+++y" gives "++" and then "+", while "<>" has
// no joint form and gives two tokens. A number stops at the first byte that cannot continue it, so
// "12abc" is a number and an identifier with no error.
TEST_F(Tokenizer, LinesCutIntoTokens) {
  const struct {
    const char* line;
    // In the string rows the text has lost its quotes and escapes: \x41BC takes all four hex
    // digits and keeps the low byte, 0xBC. After "#" backslashes stay as they are, and bytes above
    // 0x7F are accepted.
    std::vector<Tok> tokens;
  } cases[] = {
      {"a<=b", {{1, "a"}, {210, "<="}, {1, "b"}}},
      {"a<>b", {{1, "a"}, {208, "<"}, {209, ">"}, {1, "b"}}},
      {"x+++y", {{1, "x"}, {200, "++"}, {203, "+"}, {1, "y"}}},
      {"x&>y", {{1, "x"}, {0, "&>"}, {1, "y"}}},
      {"a=>b==c", {{1, "a"}, {224, "=>"}, {1, "b"}, {212, "=="}, {1, "c"}}},
      {"i-=-1", {{1, "i"}, {223, "-="}, {202, "-"}, {3, "1"}}},
      {"f(a,...)", {{1, "f"}, {102, "("}, {1, "a"}, {104, ","}, {110, "..."}, {103, ")"}}},
      {"\t\v\f x\r", {{1, "x"}}},
      {"0x1Fz", {{3, "0x1F"}, {1, "z"}}},
      {"0XaB", {{3, "0XaB"}}},
      {"007", {{3, "007"}}},
      {"12abc", {{3, "12"}, {1, "abc"}}},
      {"0", {{3, "0"}}},
      {"/* c */ b", {{1, "b"}}},
      {"/**/b", {{1, "b"}}},
      {"a/b", {{1, "a"}, {206, "/"}, {1, "b"}}},
      {"b // rest \"unclosed", {{1, "b"}}},
      {"\"a\\tb\" 'it\\'s'", {{2, "a\tb"}, {2, "it's"}}},
      {"\"say \\\"hi\\\"\"", {{2, "say \"hi\""}}},
      {"\"\\x41BC\"", {{2, "\xBC"}}},
      {"#\"C:\\dir\\x\"", {{2, "C:\\dir\\x"}}},
      {"#'a\"b'", {{2, "a\"b"}}},
      {"#\"caf\xE9\"", {{2, "caf\xE9"}}},
      {"\"\"", {{2, ""}}},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(Tokens(c.line, &error), c.tokens) << c.line;
    EXPECT_EQ(error, "") << c.line;
  }
}

// `before` lists the tokens delivered ahead of the error: "1.5" yields the number 1 and then fails
// at the dot. "C:\dir" in plain quotes fails because \d is no escape, though a tab inside quotes
// is allowed and only the 0x7F in that row is refused.
TEST_F(Tokenizer, ErrorsEndTheLine) {
  const struct {
    const char* line;
    std::vector<Tok> before;
    const char* error;
  } cases[] = {
      {"0x", {}, "Hexadecimal prefix (0x) not followed by digits."},
      {"a 0xg", {{1, "a"}}, "Hexadecimal prefix (0x) not followed by digits."},
      {"09", {}, "Octal prefix (0) followed by non-octal digit."},
      {"0778", {}, "Octal prefix (0) followed by non-octal digit."},
      {"1.5", {{3, "1"}}, "Invalid token beginning with '.'"},
      {"a..b", {{1, "a"}}, "Invalid token beginning with '.'"},
      {"a\\b", {{1, "a"}}, "Invalid character"},
      {"a^b", {{1, "a"}}, "Invalid character"},
      {"@x", {}, "Invalid character"},
      {"`", {}, "Invalid character"},
      {"~", {}, "Invalid character"},
      {"\x01", {}, "Invalid character"},
      {"\xC3\xA9", {}, "Invalid character"},
      {"#!/bin/sh", {}, "Invalid token beginning with '#'."},
      {"#if", {}, "Invalid token beginning with '#'."},
      {"#", {}, "Invalid token beginning with '#'."},
      {"\"caf\xE9\"", {}, "Invalid character"},
      {"\"tab\there\x7F\"", {}, "Invalid character"},
      {"\"open", {}, "Line ended in the middle of a quoted string."},
      {"'open\\", {}, "Line ended in the middle of a quoted string."},
      {"#\"open", {}, "Line ended in the middle of a quoted string."},
      {"#'open\"", {}, "Line ended in the middle of a quoted string."},
      {"\"C:\\dir\"", {}, "Invalid string literal."},
      {"\"\\x\"", {}, "Invalid string literal."},
      {"x /* open", {{1, "x"}}, "Ended in the middle of a comment."},
      {"/*/", {}, "Ended in the middle of a comment."},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(Tokens(c.line, &error), c.before) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
  // A zero byte inside the line is not its end.
  std::string error;
  // The length is given explicitly, since a view made from the bare literal would stop at the zero
  // byte.
  EXPECT_EQ(Tokens(std::string_view("a\0b", 3), &error), (std::vector<Tok>{{1, "a"}}));
  EXPECT_EQ(error, "Invalid character");
}

TEST_F(Tokenizer, CommentStateCarriesAcrossLines) {
  const struct {
    const char* line;
    std::vector<Tok> tokens;
    bool open_after;
  } lines[] = {
      {"a /* one", {{1, "a"}}, true},
      {"still inside \"unclosed", {}, true},
      {"", {}, true},
      {"/", {}, true},  // the byte where the scan resumes never closes
      {"* / */ b /* two */ c", {{1, "b"}, {1, "c"}}, false},
      {"d /*/ e", {{1, "d"}}, true},
      {"*/ f", {{1, "f"}}, false},
      {"/*", {}, true},
      {"*/", {}, false},
  };
  // Declared outside the loop, so each line starts in the state the one before it left.
  int state = 0;
  for (const auto& l : lines) {
    std::string error;
    EXPECT_EQ(Tokens(l.line, &error, &state), l.tokens) << l.line;
    EXPECT_EQ(error, "") << l.line;
    // Only this bit is tested, because a line that opens a comment sets kCommentOpenedOnLine as
    // well.
    EXPECT_EQ((state & kCommentOpen) != 0, l.open_after) << l.line;
  }
}

TEST_F(Tokenizer, UnescapeStringLiteral) {
  const struct {
    // An octal escape takes at most three digits: \1234 is \123, which is 83 or "S", followed by a
    // plain "4". A zero byte ends the text, so "ab\0cd" gives "ab".
    std::string quoted;
    bool ok;
    std::string text;
  } cases[] = {
      {R"("\"\'\?\\")", true, "\"'?\\"},
      {R"('\a\b\f\n\r\t\v')", true, "\a\b\f\n\r\t\v"},
      {R"("\101\60x\7")", true, "A0x\7"},
      {R"("\777\1234")", true, "\xFF" "S4"},
      {R"("\x41BC")", true, "\xBC"},
      {R"("\x4g")", true, "\x04g"},
      {R"("ab\0cd")", true, "ab"},
      {R"("\0abc")", true, ""},
      {R"("\x00z")", true, ""},
      {R"('')", true, ""},
      {R"("\d")", false, ""},
      {R"("\x")", false, ""},
      {R"("\xg")", false, ""},
      {R"("abc')", false, ""},
      {R"(abc)", false, ""},
      {R"(")", false, ""},
      {R"()", false, ""},
  };
  for (const auto& c : cases) {
    // The starting text proves that a failed call clears its output and does not leave the old
    // value.
    std::string text = "unchanged";
    EXPECT_EQ(UnescapeStringLiteral(c.quoted, text), c.ok) << c.quoted;
    EXPECT_EQ(text, c.text) << c.quoted;
  }
}

// Conversion never fails: it stops at the first byte that is no digit of the base, so "089" is
// octal and gives 0. Values that are too large stop at INT64_MAX, negative ones at -INT64_MAX.
TEST_F(Tokenizer, LiteralToInt64) {
  constexpr int64_t kMax = INT64_MAX;
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {
      {"0", 0}, {"42", 42}, {"  \t-17", -17}, {"+8", 8}, {"12abc", 12}, {"abc", 0}, {"", 0},
      {"0x10", 16}, {"0XfF", 255}, {"-0x10", -16}, {"0x", 0}, {"010", 8}, {"089", 0},
      {"007", 7}, {"9223372036854775807", kMax}, {"9223372036854775808", kMax},
      {"99999999999999999999", kMax}, {"-99999999999999999999", -kMax},
      {"0x7fffffffffffffff", kMax}, {"0x8000000000000000", kMax},
      {"0777777777777777777777", kMax}, {"1 2", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(LiteralToInt64(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace tovra
