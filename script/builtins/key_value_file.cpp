/*
 * Splits one line into key and value, and builds such a line from them. Writing quotes just the
 * texts that plain reading would change. Reading tries a quoted key first and otherwise splits at
 * the first "=". No state is kept, so lines can be handled in any order.
 */
#include "script/builtins/key_value_file.h"

#include <cctype>

namespace tovra {
namespace {

// isspace is undefined for negative values other than EOF, so bytes from 0x80 up must go in as
// unsigned char.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool NeedsQuotes(const std::string& s, bool is_key) {
  if (s.empty()) return false;
  if (IsSpace(s.front()) || IsSpace(s.back()) || s.front() == '"') return true;
  // In a key, a leading "#" would read as a comment and "=" would split too early; a value comes
  // after the split, so it may hold both.
  if (is_key && (s.front() == '#' || s.find('=') != std::string::npos)) return true;
  return s.find_first_of("\r\n") != std::string::npos;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + '"';
}

// Reads a quoted text starting at s[0] == '"'; the length taken, or 0 when it
// is not a well-formed quoted text.
size_t Unquote(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    // The length counts both quotes, so the caller can see what follows them.
    if (c == '"') return i + 1;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= s.size()) return 0;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return 0;
    }
  }
  return 0;
}

std::string ReadValue(std::string_view text) {
  text = Trim(text);
  std::string unquoted;
  // The quoted text must fill the whole value: "a" b takes 3 of its 5 bytes and so keeps its
  // quotes.
  if (!text.empty() && text.front() == '"' && Unquote(text, unquoted) == text.size()) return unquoted;
  return std::string(text);
}

}  // namespace

bool ParseKeyValueLine(std::string_view line, std::string& key, std::string& value) {
  while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
  if (line.empty() || line.front() == '#') return false;
  if (line.front() == '"') {
    const size_t taken = Unquote(line, key);
    // A malformed quoted key, or one not followed by "=", falls through to the plain split, which
    // overwrites key. An unclosed "a=b thus gives the key "a with its quote, and the value b.
    if (taken > 0) {
      std::string_view rest = line.substr(taken);
      while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
      if (!rest.empty() && rest.front() == '=') {
        value = ReadValue(rest.substr(1));
        return true;
      }
    }
  }
  // Only the first "=" splits, so a=b=c gives the key a and the value b=c.
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = std::string(Trim(line.substr(0, eq)));
  value = ReadValue(line.substr(eq + 1));
  return true;
}

std::string FormatKeyValueLine(const std::string& key, const std::string& value) {
  return (NeedsQuotes(key, true) ? Quote(key) : key) + "=" + (NeedsQuotes(value, false) ? Quote(value) : value);
}

}  // namespace tovra
