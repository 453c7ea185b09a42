/*
 * Tests the text built-ins through tables in which a row gives a built-in's name, its arguments
 * and the expected result as text, so the type and the value are checked together. PatternMatch,
 * which the matching built-ins are tested beside, is also called directly. A table fixes its
 * answers for the odd cases, and a random comparison then holds it to ReferenceMatch, a plain
 * recursive matcher that is slow but easy to follow. A change of matching rules therefore has to
 * be made in both matchers and in the table.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

#include "script/builtins/pattern_match.h"
#include "script/builtins/tests/builtin_call.h"

namespace tovra {
namespace {

// Counts are clipped to the text and bad arguments give an empty result, not an error. A negative
// start of MidString becomes 0 with the count unchanged, so -3 and 2 on "abcdef" give "ab". The
// row with two INT64_MAX values guards against adding start and count, which would overflow.
// StringLength stops at the first zero byte, so five bytes with a zero in third place count as 2.
TEST(TextBuiltins, LengthsAndPieces) {
  CheckCalls({
      {"StringLength", {"abc"}, "int 3"},
      {"StringLength", {""}, "int 0"},
      {"StringLength", {std::string("ab\0cd", 5)}, "int 2"},
      {"StringLength", {5}, "int 0"},
      {"StringLength", {}, "int 0"},
      {"LeftString", {"abc", 2}, "string \"ab\""},
      {"LeftString", {"abc", 5}, "string \"abc\""},
      {"LeftString", {"abc", -1}, "string \"\""},
      {"LeftString", {"abc", DataValue(INT64_MIN)}, "string \"\""},
      {"LeftString", {"abc", "2"}, "string \"\""},
      {"RightString", {"abc", 2}, "string \"bc\""},
      {"RightString", {"abc", 9}, "string \"abc\""},
      {"RightString", {"abc", -2}, "string \"\""},
      {"RightString", {"abc"}, "string \"\""},
      {"MidString", {"abcdef", 2, -1}, "string \"cdef\""},
      {"MidString", {"abcdef", 2, 2}, "string \"cd\""},
      {"MidString", {"abcdef", 2, 99}, "string \"cdef\""},
      {"MidString", {"abcdef", 10, -1}, "string \"\""},
      {"MidString", {"abcdef", 6, 1}, "string \"\""},
      {"MidString", {"abcdef", -3, 2}, "string \"ab\""},
      {"MidString", {"abcdef", 1, 0}, "string \"\""},
      {"MidString", {"abcdef", DataValue(INT64_MAX), DataValue(INT64_MAX)}, "string \"\""},
      {"MidString", {"abcdef", 2}, "string \"\""},
      {"FindString", {"abcabc", "ca"}, "int 2"},
      {"FindString", {"abc", "x"}, "int -1"},
      {"FindString", {"abc", ""}, "int 0"},
      {"FindString", {"", ""}, "int 0"},
      {"FindString", {"abc", 1}, "int -1"},
  });
}

// StringToInt reads C prefixes, so "010" is octal 8, stops at the first byte that is no digit, and
// holds an overflowing number at the largest int. CompareNoCase returns the difference of the
// first unequal bytes, taken as unsigned and folded to lower case: "[" against "a" is 91 - 97 =
// -6, where folding to upper case would give 91 - 65 = 26. A text that ends first counts as a zero
// byte, hence 0 - 99 = -99 for "ab" and "abc".
TEST(TextBuiltins, NumbersAndCase) {
  CheckCalls({
      {"StringToInt", {" -0x1F"}, "int -31"},
      {"StringToInt", {"12abc"}, "int 12"},
      {"StringToInt", {"abc"}, "int 0"},
      {"StringToInt", {"010"}, "int 8"},
      {"StringToInt", {"99999999999999999999"}, "int 9223372036854775807"},
      {"StringToInt", {7}, "int 0"},
      {"IntToString", {255, 16}, "string \"ff\""},
      {"IntToString", {-5, 2}, "string \"-101\""},
      {"IntToString", {5, 1}, "string \"\""},
      {"IntToString", {5, 37}, "string \"\""},
      {"IntToString", {35, 36}, "string \"z\""},
      {"IntToString", {0, 10}, "string \"0\""},
      {"IntToString", {DataValue(INT64_MIN), 10}, "string \"-9223372036854775808\""},
      // The base is taken by its low 32 bits.
      {"IntToString", {255, DataValue((std::int64_t{1} << 32) + 16)}, "string \"ff\""},
      {"IntToString", {255}, "string \"\""},
      {"UpperCase", {"aZ\xe9-q"}, "string \"AZ\\351-Q\""},
      {"LowerCase", {"AbC\xc9"}, "string \"abc\\311\""},
      {"UpperCase", {1}, "string \"\""},
      {"CompareNoCase", {"Hello", "hELLO"}, "int 0"},
      {"CompareNoCase", {"abc", "ABD"}, "int -1"},
      {"CompareNoCase", {"b", "A"}, "int 1"},
      {"CompareNoCase", {"ab", "abc"}, "int -99"},
      {"CompareNoCase", {"\xe9", "a"}, "int 136"},
      {"CompareNoCase", {"[", "a"}, "int -6"},
      {"CompareNoCase", {"a", 1}, "int 0"},
  });
}

// TrimQuotes removes blanks first and then one enclosing pair of quotes; a quote without its
// partner stays, except when it is the whole text. SplitString keeps empty pieces at the front and
// in the middle but drops one after a final separator, so "a,b," gives two pieces. An empty
// separator splits the text into single bytes.
TEST(TextBuiltins, TrimsAndSplits) {
  CheckCalls({
      {"TrimLeft", {" \t\n\v\f\rab "}, "string \"ab \""},
      {"TrimRight", {" ab \t\n\v\f\r"}, "string \" ab\""},
      {"TrimLeft", {"   "}, "string \"\""},
      {"TrimRight", {""}, "string \"\""},
      {"TrimQuotes", {"  \"abc\" "}, "string \"abc\""},
      {"TrimQuotes", {"\""}, "string \"\""},
      {"TrimQuotes", {"\"\""}, "string \"\""},
      {"TrimQuotes", {"a\"b"}, "string \"a\\\"b\""},
      {"TrimQuotes", {"\"abc"}, "string \"\\\"abc\""},
      {"TrimQuotes", {" x "}, "string \"x\""},
      {"TrimQuotes", {}, "string \"\""},
      {"SplitString", {"a,b,,c", ","}, "array {\"a\",\"b\",\"\",\"c\"}"},
      {"SplitString", {"a,b,", ","}, "array {\"a\",\"b\"}"},
      {"SplitString", {",a", ","}, "array {\"\",\"a\"}"},
      {"SplitString", {"a::b", "::"}, "array {\"a\",\"b\"}"},
      {"SplitString", {"abc", ""}, "array {\"a\",\"b\",\"c\"}"},
      {"SplitString", {"abc", "x"}, "array {\"abc\"}"},
      {"SplitString", {"", ","}, "array {}"},
      {"SplitString", {"a,b", 1}, "array {}"},
  });
}

// The variant without case folds the pattern as well as the text, including the ends of a range,
// so "[A-C]B?" accepts "abc". A missing or non-text argument gives no value at all, which differs
// from the int 0 of a failed match.
TEST(TextBuiltins, PatternMatchCalls) {
  CheckCalls({
      {"StringPatternMatch", {"abc", "a*c"}, "int 1"},
      {"StringPatternMatch", {"abc", "ab"}, "int 0"},
      {"StringPatternMatchNoCase", {"ABC", "a*c"}, "int 1"},
      {"StringPatternMatchNoCase", {"abc", "[A-C]B?"}, "int 1"},
      {"StringPatternMatch", {"ABC", "a*c"}, "int 0"},
      {"StringPatternMatch", {"abc"}, "none"},
      {"StringPatternMatchNoCase", {"abc", 1}, "none"},
  });
}

// A set ends at the first "]", so "a[]]" is an empty set, which matches no text, followed by a
// literal "]". Ranges compare signed bytes: 'a' to 0xE9 runs from 97 down to -23 and holds
// nothing, while 0x80 to 0xFF runs from -128 to -1 and holds 0xE9. A backslash has no special
// meaning, and a "[" that is never closed fails even against a literal "[".
TEST(PatternMatch, Answers) {
  const struct {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"abc", "a*c", true},      {"abc", "a?c", true},     {"abc", "[a-c]bc", true},
      {"abc", "*[!x]", true},    {"abc", "ab", false},     {"ab", "ab[!x]", false},
      {"abc", "*", true},        {"", "*", true},          {"", "", true},
      {"a", "", false},          {"", "?", false},         {"", "[a]", false},
      {"", "[!a]", false},       {"x", "[xyz]", true},     {"y", "[xyz]", true},
      {"z", "[xyz]", true},      {"w", "[xyz]", false},    {"a", "[!]", false},
      {"ab", "a[]b", true},      {"a]", "a[]]", true},     {"ab", "a[b", false},
      {"a[b", "a[b", false},     {"b", "[!a-c]", false},   {"d", "[!a-c]", true},
      {"-", "[a-]", true},       {"a", "[a-]", true},      {"\xe9", "[a-\xe9]", false},
      {"\xe9", "[\x80-\xff]", true},
      {"a\\b", "a\\b", true},    {"ab", "a\\b", false},    {"aaa", "a*a*a", true},
      {"aa", "a*a*a", false},    {"abcabd", "*abd", true}, {"abcab", "*ab?", false},
      {"mississippi", "m*iss*ppi", true}, {"mississippi", "m*iss*ppj", false},
      {"a*c", "a[*]c", true},    {"abc", "a[*]c", false},  {"?", "[?]", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PatternMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

// The matcher as scripts have always had it: the rest of the pattern is tried
// after "*" at every position.
bool ReferenceMatch(const char* t, const char* p) {
  // The loop's own step moves past one pattern element and one byte of text, so each case leaves p
  // on the last byte of its element.
  for (;; ++p, ++t) {
    switch (*p) {
      case '\0':
        return *t == '\0';
      case '*':
        // The rest is tried before the check for the end, so that "*" can also stand for
        // everything up to the end, or for nothing in an empty text. Both ways out return, so
        // control does not reach the next case.
        for (const char* at = t;; ++at) {
          if (ReferenceMatch(at, p + 1)) return true;
          if (*at == '\0') return false;
        }
      case '?':
        if (*t == '\0') return false;
        break;
      case '[': {
        const char* close = std::strchr(p + 1, ']');
        if (close == nullptr) return false;
        const std::string body(p + 1, close);
        p = close;
        if (body.empty()) {
          --t;  // matches the empty text
          break;
        }
        // Without this check a negated set would accept the terminating zero, and the next step
        // would read past the text.
        if (*t == '\0') return false;
        bool in;
        // "[!]" refuses every byte. Handled as a negated empty list it would accept every byte
        // instead.
        if (body == "!") {
          in = false;
        } else {
          const bool negated = body[0] == '!';
          const std::string list = negated ? body.substr(1) : body;
          // Only a list of exactly three bytes with "-" in the middle is a range. A longer list
          // such as "a-cx" is searched byte by byte, with "-" as an ordinary member. The casts
          // keep the order the same where plain char is unsigned.
          if (list.size() == 3 && list[1] == '-')
            in = static_cast<signed char>(*t) >= static_cast<signed char>(list[0]) &&
                 static_cast<signed char>(*t) <= static_cast<signed char>(list[2]);
          else
            in = list.find(*t) != std::string::npos;
          if (negated) in = !in;
        }
        if (!in) return false;
        break;
      }
      // At the end of the text *t is zero and *p is not, so a literal fails here before t can run
      // past the end.
      default:
        if (*p != *t) return false;
    }
  }
}

// The fixed seed gives the same cases on each run with the same library. Texts and patterns have
// at most 7 bytes, which keeps the repeated trying of positions affordable.
TEST(PatternMatch, SameAnswersAsTryingEveryPosition) {
  std::mt19937 random(7);
  // Most of these bytes are pattern signs, so short draws often form sets, ranges, negations and
  // unclosed brackets.
  const std::string pattern_bytes = "ab*?[]!-";
  auto draw = [&](const std::string& from, size_t max) {
    // Lengths run from 0 to max inclusive, so empty texts and empty patterns occur too.
    std::string s(random() % (max + 1), ' ');
    for (char& c : s) c = from[random() % from.size()];
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string text = draw("abc", 7), pattern = draw(pattern_bytes, 7);
    ASSERT_EQ(PatternMatch(text, pattern), ReferenceMatch(text.c_str(), pattern.c_str()))
        << text << " ~ " << pattern;
  }
}

}  // namespace
}  // namespace tovra
