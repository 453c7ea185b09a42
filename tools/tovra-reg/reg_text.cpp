/*
 * Converts registry keys and values to the lines of a text file and back. Format writes a header,
 * then a section line per key with its value lines; Parse reads that line by line and adds each
 * value to the latest section. A value gets a readable form only when its bytes can be rebuilt
 * exactly from it, and otherwise a hexadecimal form that carries the type number. Writer and
 * reader therefore have to change together: an escape or type word added to one needs its
 * counterpart in the other.
 */
#include "tools/tovra-reg/reg_text.h"

#include <cstdio>

namespace tovra::regtext {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Accepts both cases, although AppendHex writes lower case only.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHex(std::string& out, unsigned char c) {
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// The byte written as two hexadecimal digits at pos, or -1.
int HexPair(std::string_view s, std::size_t pos) {
  // Each position is checked against the length, so pos may lie at or past the end and the result
  // is then -1. For "4f" it is 4 * 16 + 15 = 79.
  int hi = pos < s.size() ? HexDigit(s[pos]) : -1;
  int lo = pos + 1 < s.size() ? HexDigit(s[pos + 1]) : -1;
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    // The unsigned copy matters where char is signed: bytes from 0x80 up would be negative and
    // pass the test for control characters. As it is, they are written unchanged.
    auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          // An \x escape has exactly two digits, so a hexadecimal digit that follows it as plain
          // text is not taken into it: byte 1 and then "a" is written \x01a.
          out += "\\x";
          AppendHex(out, c);
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string HexBytes(const std::vector<std::uint8_t>& d) {
  std::string out;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i) out += ',';
    AppendHex(out, d[i]);
  }
  return out;
}

// The text of a string value when its bytes are exactly that text and one NUL.
bool AsText(const std::vector<std::uint8_t>& d, std::string& text) {
  // The bytes 41 42 00 give "AB", and a single 00 gives the empty text. Data that is empty, lacks
  // the final NUL or has another NUL inside is refused, and FormatValue then writes it as hex.
  if (d.empty() || d.back() != 0) return false;
  text.assign(d.begin(), d.end() - 1);
  return text.find('\0') == std::string::npos;
}

// The items of a multi-string when its bytes are exactly what storing them gives.
bool AsItems(const std::vector<std::uint8_t>& d, std::vector<std::string>& items) {
  if (d.empty() || d.back() != 0) return false;
  items.clear();
  std::string cur;
  // The loop leaves out the last byte, the NUL that ends the list. "ab" and "c" are stored as a b
  // 0 c 0 0: the first two NULs each close an item. A single NUL is the empty list.
  for (std::size_t i = 0; i + 1 < d.size(); ++i) {
    if (d[i] != 0) {
      cur += static_cast<char>(d[i]);
    } else {
      // A NUL with no text before it would be an empty item, which the quoted form cannot carry
      // back through ParseValue.
      if (cur.empty()) return false;
      items.push_back(std::move(cur));
      cur.clear();
    }
  }
  // Text left over means that the final NUL closed an item and the one for the list is absent, as
  // in a 0.
  return cur.empty();
}

// A cursor over one line.
struct Reader {
  std::string_view s;
  std::size_t pos = 0;
  std::string error;

  bool AtEnd() const { return pos >= s.size(); }
  bool Eat(char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool Fail(std::string why) {
    // The first reason is kept, so a later failure cannot hide the cause. The result is false in
    // either case, which lets callers return it or chain it with ||.
    if (error.empty()) error = std::move(why);
    return false;
  }
  bool String(std::string& out) {
    if (!Eat('"')) return Fail("a quoted string was expected");
    out.clear();
    while (pos < s.size()) {
      char c = s[pos++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character leaves the loop and is reported as a missing closing
      // quote.
      if (pos >= s.size()) break;
      char e = s[pos++];
      switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
          int b = HexPair(s, pos);
          if (b < 0) return Fail("\\x needs two hexadecimal digits");
          out += static_cast<char>(b);
          pos += 2;
          break;
        }
        default: return Fail(std::string("unknown escape \\") + e);
      }
    }
    return Fail("the string has no closing quote");
  }
  bool Bytes(std::vector<std::uint8_t>& out) {
    out.clear();
    // No text at all is valid and means a value of zero bytes.
    if (AtEnd()) return true;
    do {
      int b = HexPair(s, pos);
      if (b < 0) return Fail("bytes are two hexadecimal digits each, separated by ','");
      out.push_back(static_cast<std::uint8_t>(b));
      pos += 2;
    } while (Eat(','));
    return AtEnd() || Fail("unexpected text after the bytes");
  }
};

// Checks a decoded path against the store's limits. The empty path is the top key and passes; a
// backslash at the start or end, or two in a row, makes an empty name and fails.
bool CheckPath(std::string_view path, std::string& error) {
  if (path.empty()) return true;
  std::size_t start = 0;
  // Each round measures one name, so depth counts names: "A\B" passes depth 1 with A and returns
  // at depth 2 with B.
  for (std::size_t depth = 1;; ++depth) {
    if (depth > kRegMaxDepth) {
      error = "the key path is deeper than " + std::to_string(kRegMaxDepth) + " levels";
      return false;
    }
    std::size_t sep = path.find('\\', start);
    std::size_t len = (sep == std::string_view::npos ? path.size() : sep) - start;
    if (len == 0) {
      error = "the key path has an empty name";
      return false;
    }
    if (len > kRegMaxKeyName) {
      error = "a key name is longer than " + std::to_string(kRegMaxKeyName) + " bytes";
      return false;
    }
    if (sep == std::string_view::npos) return true;
    start = sep + 1;
  }
}

}  // namespace

std::string FormatSection(std::string_view path) {
  std::string out = "[";
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    // The percent sign is escaped as well, or a name that contains "%5b" would be read back as
    // "[". A key "a[1]" becomes [a%5b1%5d], while the backslash stays as the separator.
    if (c < 0x20 || c == 0x7f || ch == '%' || ch == '[' || ch == ']') {
      out += '%';
      AppendHex(out, c);
    } else {
      out += ch;
    }
  }
  return out + "]";
}

std::string FormatValue(const Value& v) {
  std::string out = v.name.empty() ? "@" : Quote(v.name);
  out += '=';
  std::string text;
  std::vector<std::string> items;
  // Each readable form is tried only if the data fits it. A string without its NUL or a dword that
  // is not four bytes long falls through to the last branch, which keeps the type number and the
  // raw bytes.
  if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && AsText(v.data, text)) {
    out += v.type == REG_SZ ? "sz:" : "expand_sz:";
    out += Quote(text);
  } else if (v.type == REG_MULTI_SZ && AsItems(v.data, items)) {
    out += "multi_sz:";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ',';
      out += Quote(items[i]);
    }
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x",
                  static_cast<unsigned>(v.data[0] | v.data[1] << 8 | v.data[2] << 16 |
                                        static_cast<unsigned>(v.data[3]) << 24));
    out += buf;
  } else if (v.type == REG_BINARY) {
    out += "binary:" + HexBytes(v.data);
  } else {
    out += "hex(" + std::to_string(v.type) + "):" + HexBytes(v.data);
  }
  return out;
}

std::string Format(const std::vector<Key>& keys) {
  std::string out(kHeader);
  out += '\n';
  for (const Key& k : keys) {
    out += '\n';
    out += FormatSection(k.path);
    out += '\n';
    for (const Value& v : k.values) {
      out += FormatValue(v);
      out += '\n';
    }
  }
  return out;
}

// Reads one line of the form that FormatValue writes. On failure v may be partly filled, so only a
// true result makes it usable.
bool ParseValue(std::string_view line, Value& v, std::string& error) {
  Reader r{line, 0, {}};
  v = Value{};
  // "@" leaves the name empty, and so does a quoted empty string; both mean the unnamed value.
  if (!r.Eat('@') && !r.String(v.name)) {
    error = r.error;
    return false;
  }
  if (v.name.size() > kRegMaxValueName) {
    error = "the value name is longer than " + std::to_string(kRegMaxValueName) + " bytes";
    return false;
  }
  if (!r.Eat('=')) {
    error = "'=' was expected after the value name";
    return false;
  }
  // The search begins after '=', so a colon within the name is not found, and the first hit ends
  // the type word even if the data has colons too.
  std::size_t colon = line.find(':', r.pos);
  if (colon == std::string_view::npos) {
    error = "a type and ':' were expected after '='";
    return false;
  }
  std::string_view word = line.substr(r.pos, colon - r.pos);
  r.pos = colon + 1;
  bool ok = true;
  if (word == "sz" || word == "expand_sz") {
    v.type = word == "sz" ? REG_SZ : REG_EXPAND_SZ;
    std::string text;
    ok = r.String(text) && (r.AtEnd() || r.Fail("unexpected text after the string"));
    v.data.assign(text.begin(), text.end());
    // The NUL is not written in the text form, so it is added back here; AsText removes it on the
    // way out.
    v.data.push_back(0);
  } else if (word == "multi_sz") {
    v.type = REG_MULTI_SZ;
    if (!r.AtEnd()) {
      do {
        std::string item;
        ok = r.String(item);
        // Either one would alter the list's structure: a NUL splits an item in two, and an empty
        // item looks like the end.
        if (ok && (item.empty() || item.find('\0') != std::string::npos)) {
          ok = r.Fail("a multi_sz item may be neither empty nor hold a NUL");
        }
        v.data.insert(v.data.end(), item.begin(), item.end());
        v.data.push_back(0);
      } while (ok && r.Eat(','));
      if (ok && !r.AtEnd()) ok = r.Fail("',' or the end of the line was expected");
    }
    // Ends the list, after the NUL of each item. With no items it is the only byte, which AsItems
    // reads as the empty list.
    v.data.push_back(0);
  } else if (word == "dword") {
    v.type = REG_DWORD;
    std::string_view digits = line.substr(r.pos);
    unsigned long n = 0;
    // Eight digits are the most that fit 32 bits. Fewer are accepted, so "10" is 0x10 and is
    // stored as 10 00 00 00.
    ok = !digits.empty() && digits.size() <= 8;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) ok = false;
      n = n * 16 + static_cast<unsigned long>(d < 0 ? 0 : d);
    }
    if (!ok) r.Fail("a dword is one to eight hexadecimal digits");
    for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  } else if (word == "binary") {
    v.type = REG_BINARY;
    ok = r.Bytes(v.data);
  } else if (word.size() > 5 && word.substr(0, 4) == "hex(" && word.back() == ')') {
    // Cuts off "hex(" and ")": for "hex(7)" the length is 6, so one character is taken. The size
    // test above rules out empty parentheses.
    std::string_view num = word.substr(4, word.size() - 5);
    unsigned long long n = 0;
    // Ten digits are enough for the largest type, 4294967295, and cannot overflow n; the range
    // test below refuses the larger ten-digit numbers.
    ok = !num.empty() && num.size() <= 10;
    for (char c : num) {
      if (c < '0' || c > '9') ok = false;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    ok = ok && n <= 0xffffffffull;
    if (!ok) {
      r.Fail("hex(TYPE) needs a decimal type number");
    } else {
      v.type = static_cast<DWORD>(n);
      ok = r.Bytes(v.data);
    }
  } else {
    error = "unknown type '" + std::string(word) + "'";
    return false;
  }
  if (!ok) error = r.error;
  return ok;
}

// Clears keys at the start and fills it as lines are read, so after a failure it may hold the
// sections before the bad line. Repeated sections or values are kept as separate entries in file
// order, not merged.
bool Parse(std::string_view text, std::vector<Key>& keys, std::string& error) {
  keys.clear();
  std::size_t line_no = 0;
  bool saw_header = false;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline is handled like the others and then ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(line_no) + ": " + why;
      return false;
    };
    if (!saw_header) {
      // The header must be the very first line; not even a blank line or a comment may come before
      // it.
      if (line != kHeader) return fail("the file does not begin with \"" + std::string(kHeader) + "\"");
      saw_header = true;
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']') return fail("a section must end with ']'");
      std::string path;
      std::string_view inner = line.substr(1, line.size() - 2);
      for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '[' || inner[i] == ']') return fail("'[' and ']' in a key path are written %5b and %5d");
        if (inner[i] != '%') {
          path += inner[i];
          continue;
        }
        int b = HexPair(inner, i + 1);
        if (b < 0) return fail("'%' in a key path needs two hexadecimal digits");
        path += static_cast<char>(b);
        // Together with the loop's own step this passes the percent sign and both digits.
        i += 2;
      }
      std::string why;
      // The check runs on the decoded path, so an escape such as %5b counts as one byte towards
      // the limit on a name.
      if (!CheckPath(path, why)) return fail(why);
      keys.push_back(Key{std::move(path), {}});
      continue;
    }
    if (keys.empty()) return fail("a value line comes before the first section");
    Value v;
    std::string why;
    if (!ParseValue(line, v, why)) return fail(why);
    keys.back().values.push_back(std::move(v));
  }
  // Only empty text gets here without a header, since a wrong first line has already failed above.
  if (!saw_header) {
    error = "the file is empty";
    return false;
  }
  return true;
}

}  // namespace tovra::regtext
