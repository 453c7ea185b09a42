/*
 * Cuts a line of script text into tokens, one per call. NextToken skips blanks and comments, then
 * lets the class of the next byte choose a scanner, which finds the end of the token or sets an
 * error. Words, operators and directives get their codes from one keyword map, built once and
 * shared by all callers. The cursor carries the position from call to call, and an optional state
 * carries an open comment from line to line. The literal helpers at the end decode strings and
 * numbers and test names against the same tables.
 */
#include "script/front/tokenizer.h"

#include <array>
#include <unordered_map>

#include "script/front/token.h"

namespace tovra {
namespace {

// The class of its first byte decides how a token is scanned. Bytes of class cc_other can stand
// only in comments and raw strings; quoted strings refuse them.
enum CharClass : uint8_t {
  cc_other = 0,
  cc_ident = 1,
  cc_digit = 2,
  cc_operator = 3,
  cc_dquote = 4,
  cc_blank = 5,
  cc_printable = 6,
  cc_hash = 7,
  cc_squote = 8,
};

constexpr std::array<uint8_t, 256> MakeClassTable() {
  std::array<uint8_t, 256> t{};
  // All visible ASCII starts as printable and the lines below narrow it, so their order matters.
  // Only @, ` and ~ keep this class: they are fine inside quotes but start no token.
  for (int c = 0x21; c <= 0x7E; ++c) t[c] = cc_printable;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = cc_ident;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = cc_ident;
  t['_'] = t['$'] = cc_ident;
  for (int c = '0'; c <= '9'; ++c) t[c] = cc_digit;
  // The backslash and "^" are in this class too, but ScanOperator refuses both.
  for (unsigned char c : std::string_view("\\{}[]();,&^%-!<>/+=*?:.|")) t[c] = cc_operator;
  t['"'] = cc_dquote;
  t['\''] = cc_squote;
  t['#'] = cc_hash;
  // Vertical tab and form feed are not in the table, so quoted strings refuse them, while
  // NextToken skips them between tokens by value.
  t['\t'] = t['\n'] = t['\r'] = t[' '] = cc_blank;
  return t;
}

constexpr std::array<uint8_t, 256> kClass = MakeClassTable();

// Plain char may be signed, and without the cast a byte such as 0xE9 would give a negative index.
uint8_t ClassOf(char c) { return kClass[static_cast<unsigned char>(c)]; }

struct Keyword {
  std::string_view text;
  int32_t code;
};

// Spellings that mean the same can differ in code, as "&&" and "and" do, while "include" and
// "#include" share one. The texts must be literals, because the map keeps only views of them.
constexpr Keyword kKeywords[] = {
    {"{", tk_lbrace}, {"}", tk_rbrace}, {"(", tk_lparen}, {")", tk_rparen},
    {",", tk_comma}, {";", tk_semicolon}, {"[", tk_lbracket}, {"]", tk_rbracket},
    {"?", tk_question}, {":", tk_colon}, {"...", tk_ellipsis},

    {"++", tk_increment}, {"--", tk_decrement}, {"-", tk_minus}, {"+", tk_plus},
    {"!", tk_not}, {"*", tk_times}, {"/", tk_divide}, {"%", tk_modulo},
    {"<", tk_less}, {">", tk_greater}, {"<=", tk_less_equal}, {">=", tk_greater_equal},
    {"==", tk_equal}, {"!=", tk_not_equal}, {"=", tk_assign}, {"&", tk_ampersand},
    {"&&", tk_and}, {"and", tk_and_word}, {"or", tk_or_word}, {"|", tk_bar},
    {"||", tk_or}, {"not", tk_not_word}, {"+=", tk_plus_assign}, {"-=", tk_minus_assign},
    {"=>", tk_arrow},

    {"void", tk_void}, {"int", tk_int}, {"string", tk_string_type}, {"dynamic", tk_dynamic},
    {"map", tk_map}, {"array", tk_array}, {"of", tk_of},

    {"if", tk_if}, {"else", tk_else}, {"while", tk_while}, {"break", tk_break},
    {"continue", tk_continue}, {"return", tk_return}, {"exit", tk_exit},
    {"subshell", tk_subshell}, {"subshellasync", tk_subshellasync}, {"for", tk_for},
    {"try", tk_try}, {"catch", tk_catch}, {"throw", tk_throw}, {"do", tk_do},

    {"function", tk_function}, {"undefine", tk_undefine},

    {"include", tk_include}, {"#include", tk_include}, {"includeopt", tk_includeopt},
    {"#includeopt", tk_includeopt}, {"#line", tk_line},

    {"switch", tk_reserved}, {"case", tk_reserved}, {"default", tk_reserved},
    {"class", tk_reserved}, {"const", tk_reserved}, {"new", tk_reserved},
    {"delete", tk_reserved}, {"private", tk_reserved}, {"protected", tk_reserved},
    {"public", tk_reserved}, {"this", tk_reserved}, {"var", tk_reserved},
    {"with", tk_reserved},
};

// Built on first use (thread-safe), never changed afterwards.
const std::unordered_map<std::string_view, int32_t>& KeywordMap() {
  // The map is never deleted, so it stays usable while other static objects are destroyed at exit.
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, int32_t>();
    for (const auto& k : kKeywords) m->emplace(k.text, k.code);
    return m;
  }();
  return *map;
}

// 0 for a text that is not in the map, as the grammar expects.
int32_t KeywordCode(std::string_view text) {
  const auto& map = KeywordMap();
  auto it = map.find(text);
  return it == map.end() ? tk_unknown : it->second;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// -1 marks a byte that is no hex digit. LiteralToInt64 uses this for every base and compares the
// result with the base.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsWordByte(char c) {
  const uint8_t k = ClassOf(c);
  return k == cc_ident || k == cc_digit;
}

// Skips from `pos` (the byte there included) up to and including the next "/"
// that follows a "*". False when the line ends first.
bool SkipCommentRest(std::string_view line, size_t& pos) {
  size_t i = pos < line.size() ? pos + 1 : pos;
  for (; i < line.size(); ++i) {
    if (line[i] == '/' && line[i - 1] == '*') {
      pos = i + 1;
      return true;
    }
  }
  pos = line.size();
  return false;
}

// A number literal at `pos`; `end` receives the index past it.
bool ScanNumber(std::string_view line, size_t pos, size_t& end, std::string& error) {
  size_t i = pos;
  if (line[i] == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
    i += 2;
    // At least one hex digit must follow the prefix. The digits then run as far as they go, so
    // "0x1Fz" ends before the "z".
    if (i >= line.size() || HexValue(line[i]) < 0) {
      error = "Hexadecimal prefix (0x) not followed by digits.";
      return false;
    }
    while (i < line.size() && HexValue(line[i]) >= 0) ++i;
  } else if (line[i] == '0') {
    ++i;
    while (i < line.size() && IsOctal(line[i])) ++i;
    // Only 8 and 9 are errors here; any other byte just ends the number, and "0" alone is valid.
    if (i < line.size() && (line[i] == '8' || line[i] == '9')) {
      error = "Octal prefix (0) followed by non-octal digit.";
      return false;
    }
  } else {
    while (i < line.size() && ClassOf(line[i]) == cc_digit) ++i;
  }
  end = i;
  return true;
}

// The length of the operator token at `pos`, or 0 with `error` set.
size_t ScanOperator(std::string_view line, size_t pos, std::string& error) {
  const char c = line[pos];
  // The zero byte stands for the end of the line and matches none of the second characters below.
  const char n = pos + 1 < line.size() ? line[pos + 1] : '\0';
  switch (c) {
    case '!': case '<': case '>':
      return n == '=' ? 2 : 1;
    case '=': case '&': case '|':
      // Accepts "==", "&&" and "||" as well as "=>", "&>" and "|>". The last two have no entry in
      // the keyword map and come out as tk_unknown.
      return (n == c || n == '>') ? 2 : 1;
    case '+': case '-':
      return (n == '=' || n == c) ? 2 : 1;
    case '.':
      if (line.substr(pos, 3) == "...") return 3;
      error = "Invalid token beginning with '.'";
      return 0;
    case '\\': case '^':
      error = "Invalid character";
      return 0;
    default:
      return 1;
  }
}

// A quoted literal at `pos`, escapes resolved into `text`.
bool ScanQuoted(std::string_view line, size_t pos, size_t& end, std::string& text,
                std::string& error) {
  // The two kinds of quote have different classes, so comparing classes lets one kind stand
  // unescaped inside the other.
  const uint8_t quote = ClassOf(line[pos]);
  size_t i = pos + 1;
  for (;;) {
    if (i >= line.size()) {
      error = "Line ended in the middle of a quoted string.";
      return false;
    }
    const uint8_t k = ClassOf(line[i]);
    if (k == cc_other) {
      error = "Invalid character";
      return false;
    }
    if (k == quote) break;
    // The byte after a backslash is stepped over so that an escaped quote does not close the
    // string. It needs its own class check, because the loop will not see it again.
    if (line[i] == '\\') {
      ++i;
      if (i >= line.size()) {
        error = "Line ended in the middle of a quoted string.";
        return false;
      }
      if (ClassOf(line[i]) == cc_other) {
        error = "Invalid character";
        return false;
      }
    }
    ++i;
  }
  end = i + 1;
  // The quotes are passed along, since UnescapeStringLiteral checks and removes them itself.
  if (!UnescapeStringLiteral(line.substr(pos, end - pos), text)) {
    error = "Invalid string literal.";
    return false;
  }
  return true;
}

// "#" followed by a quote (a raw string) or by a directive word.
bool ScanHash(std::string_view line, size_t pos, size_t& end, std::string& text,
              int32_t& code, std::string& error) {
  if (pos + 1 < line.size() && (line[pos + 1] == '"' || line[pos + 1] == '\'')) {
    // The first quote of the same kind closes a raw string; there is no way to escape it. For
    // #"ab" at 0 the closing quote is at 4, and 4 - 0 - 2 leaves the two bytes of text.
    const size_t close = line.find(line[pos + 1], pos + 2);
    if (close == std::string_view::npos) {
      error = "Line ended in the middle of a quoted string.";
      return false;
    }
    text.assign(line.substr(pos + 2, close - pos - 2));
    code = tk_string;
    end = close + 1;
    return true;
  }
  size_t i = pos + 1;
  while (i < line.size() && IsWordByte(line[i])) ++i;
  // The lookup includes the "#", so only directives listed with it are found; "#if" or a lone "#"
  // ends in the error.
  code = KeywordCode(line.substr(pos, i - pos));
  if (code == tk_unknown) {
    error = "Invalid token beginning with '#'.";
    return false;
  }
  text.assign(line.substr(pos, i - pos));
  end = i;
  return true;
}

}  // namespace

// Returns true with one token. False means the end of the line if `error` is empty, and a failure
// otherwise. For a new line the caller starts `cursor` at 0 and passes the same `comment_state` as
// before.
bool NextToken(std::string& text, int32_t& code, std::string_view line, size_t& cursor,
               std::string& error, int* comment_state) {
  error.clear();
  size_t pos = cursor;
  for (;;) {
    while (pos < line.size() && (line[pos] == ' ' || (line[pos] >= 9 && line[pos] <= 13))) ++pos;
    // This is asked before the text is looked at, because a line that begins inside a comment must
    // not be read as tokens.
    if (comment_state && (*comment_state & kCommentOpen)) {
      if (!SkipCommentRest(line, pos)) {
        cursor = pos;
        return false;
      }
      *comment_state &= ~(kCommentOpen | kCommentOpenedOnLine);
      // Blanks or another comment may follow, so the skipping starts over.
      continue;
    }
    // The cursor must not lie past the end of the line, since substr throws for such a position;
    // at the end it gives an empty view.
    if (line.substr(pos, 2) == "/*") {
      pos += 2;
      // The byte right after "/*" never closes the comment, so "/*/" stays open.
      if (SkipCommentRest(line, pos)) continue;
      cursor = pos;
      // Without a state a comment has to close on its own line. With one, the open comment is
      // recorded and the line ends without an error.
      if (!comment_state) {
        error = "Ended in the middle of a comment.";
        return false;
      }
      *comment_state |= kCommentOpen | kCommentOpenedOnLine;
      return false;
    }
    break;
  }
  if (pos >= line.size()) {
    cursor = pos;
    return false;
  }

  size_t end = pos;
  // The result is built in locals, so a scanner that fails leaves the caller's text, code and
  // cursor as they were.
  std::string token;
  int32_t token_code = tk_unknown;
  switch (ClassOf(line[pos])) {
    case cc_ident:
      while (end < line.size() && IsWordByte(line[end])) ++end;
      token.assign(line.substr(pos, end - pos));
      token_code = KeywordCode(token);
      // An unknown word is a name, whereas an unknown operator below keeps tk_unknown.
      if (token_code == tk_unknown) token_code = tk_identifier;
      break;
    case cc_digit:
      if (!ScanNumber(line, pos, end, error)) return false;
      token.assign(line.substr(pos, end - pos));
      token_code = tk_number;
      break;
    case cc_operator: {
      // Must come before ScanOperator, which would return "/" as a division sign.
      if (line.substr(pos, 2) == "//") {
        cursor = line.size();
        return false;
      }
      const size_t length = ScanOperator(line, pos, error);
      if (length == 0) return false;
      end = pos + length;
      token.assign(line.substr(pos, length));
      token_code = KeywordCode(token);
      break;
    }
    case cc_dquote:
    case cc_squote:
      if (!ScanQuoted(line, pos, end, token, error)) return false;
      token_code = tk_string;
      break;
    case cc_hash:
      if (!ScanHash(line, pos, end, token, token_code, error)) return false;
      break;
    default:
      error = "Invalid character";
      return false;
  }
  text = std::move(token);
  code = token_code;
  cursor = end;
  return true;
}

bool UnescapeStringLiteral(std::string_view quoted, std::string& text) {
  text.clear();
  // The length test also refuses a lone quote, which would otherwise count as both its own start
  // and end.
  if (quoted.size() < 2 || (quoted.front() != '"' && quoted.front() != '\'') ||
      quoted.back() != quoted.front()) {
    return false;
  }
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      out.push_back(body[i]);
      continue;
    }
    // A backslash as the last byte of the body means that the closing quote was itself escaped, so
    // the literal is not complete.
    if (++i >= body.size()) return false;
    const char e = body[i];
    unsigned value = 0;
    switch (e) {
      case '"': case '\'': case '?': case '\\': value = static_cast<unsigned char>(e); break;
      case 'a': value = 7; break;
      case 'b': value = 8; break;
      case 'f': value = 12; break;
      case 'n': value = 10; break;
      case 'r': value = 13; break;
      case 't': value = 9; break;
      case 'v': value = 11; break;
      case 'x':
        if (i + 1 >= body.size() || HexValue(body[i + 1]) < 0) {
          text.clear();
          return false;
        }
        // Takes every hex digit that follows and keeps the low eight bits: \x41BC goes through
        // 0x04, 0x41 and 0x1B to 0xBC.
        while (i + 1 < body.size() && HexValue(body[i + 1]) >= 0) {
          value = (value << 4 | static_cast<unsigned>(HexValue(body[++i]))) & 0xFF;
        }
        break;
      default:
        if (!IsOctal(e)) {
          text.clear();
          return false;
        }
        value = static_cast<unsigned>(e - '0');
        // Reads up to two more digits: \123 goes 1, 10, 83, which is "S".
        for (int n = 1; n < 3 && i + 1 < body.size() && IsOctal(body[i + 1]); ++n) {
          value = value * 8 + static_cast<unsigned>(body[++i] - '0');
        }
        // The cut to a byte can itself give zero: \400 is 256, becomes 0 and so ends the text
        // below.
        value &= 0xFF;
        break;
    }
    // A zero byte ends the text, as it ends every text of the language.
    if (value == 0) break;
    out.push_back(static_cast<char>(value));
  }
  text = std::move(out);
  return true;
}

// Reads an optional sign, an optional base prefix and then as many digits as fit the base.
// Whatever follows is ignored, and a text without digits gives 0.
int64_t LiteralToInt64(std::string_view text) {
  constexpr int64_t kMax = INT64_MAX;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  int64_t sign = 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') sign = -1;
    ++i;
  }
  int base = 10;
  if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X") {
    base = 16;
    i += 2;
  } else if (i < text.size() && text[i] == '0') {
    // A leading zero selects octal, so in "089" the 8 already stops the loop and the value is 0.
    base = 8;
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0 || digit >= base) break;
    // Tests for overflow before multiplying. With 922337203685477580 read and 8 to come, the limit
    // is 922337203685477579, so the result stops at INT64_MAX; a final 7 would still fit.
    if (value > (kMax - digit) / base) return sign * kMax;
    value = value * base + digit;
  }
  // The magnitude never exceeds INT64_MAX, so applying the sign cannot overflow.
  return sign * value;
}

// True for a word a script may use as a name: it starts with a letter, "_" or "$", goes on with
// those or digits, and is not in the keyword map.
bool IsIdentifier(std::string_view text) {
  if (text.empty() || ClassOf(text[0]) != cc_ident) return false;
  for (char c : text) {
    if (!IsWordByte(c)) return false;
  }
  return KeywordCode(text) == tk_unknown;
}

// Builds the map ahead of time; without this call the first lookup would do it.
void BuildTokenTables() { KeywordMap(); }

}  // namespace tovra
