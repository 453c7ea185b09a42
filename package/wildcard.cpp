#include <string>

#include "package/wildcard.h"

#include "package/pkg_functions.h"
#include "package/qpk.h"
#include "platform/ascii_case.h"

namespace {

// Letters fold to lower case and both separators to one, so that stored
// entry names ("\") and local paths ("/") compare alike.
char Fold(char c) {
  if (c == '\\') return '/';
  return tovra::AsciiLowerByte(c);
}

enum class Kind { Star, One, Empty, Never };

struct Element {
  Kind kind;
  size_t length;  // characters of the pattern it takes
};

Element Parse(const char* p) {
  if (*p == '*') return {Kind::Star, 1};
  if (*p != '[') return {Kind::One, 1};
  const char* q = p + 1;
  if (*q == '!') ++q;
  while (*q && *q != ']') ++q;
  if (!*q) return {Kind::Never, 0};
  if (q == p + 1) return {Kind::Empty, 2};  // "[]" matches the empty string
  return {Kind::One, static_cast<size_t>(q - p + 1)};
}

// Whether the one-character element at p (a literal, "?" or a set) takes c.
bool Takes(const char* p, const Element& e, char c) {
  if (*p == '?' && e.length == 1) return true;
  if (e.length == 1) return Fold(*p) == Fold(c);
  const char* body = p + 1;
  size_t n = e.length - 2;
  bool negate = false;
  if (*body == '!') {
    negate = true;
    ++body;
    --n;
  }
  bool in = false;
  const char fc = Fold(c);
  if (n == 3 && body[1] == '-') {
    in = fc >= Fold(body[0]) && fc <= Fold(body[2]);
  } else {
    for (size_t i = 0; i < n && !in; ++i) in = Fold(body[i]) == fc;
  }
  return in != negate;
}

}  // namespace

namespace tovra::pkg {

bool WildcardMatch(const char* text, const char* pattern) {
  if (!text || !pattern) return false;
  // Greedy walk with one back-track point: the last "*" seen.
  const char* t = text;
  const char* p = pattern;
  const char* star_p = nullptr;
  const char* star_t = nullptr;
  for (;;) {
    if (*p) {
      const Element e = Parse(p);
      if (e.kind == Kind::Star) {
        star_p = p + 1;
        star_t = t;
        p = star_p;
        continue;
      }
      if (e.kind == Kind::Empty) {
        p += e.length;
        continue;
      }
      if (e.kind == Kind::One && *t && Takes(p, e, *t)) {
        p += e.length;
        ++t;
        continue;
      }
      if (e.kind == Kind::Never) return false;
    } else if (!*t) {
      return true;
    }
    if (!star_p || !*star_t) return false;
    p = star_p;
    t = ++star_t;
  }
}

}  // namespace tovra::pkg

extern "C" PkgFileEntry* IsFileInList(const char* name, PkgFileEntry* list, int whole) {
  using namespace tovra::pkg;
  if (!name || !list || !list->path) return nullptr;
  const std::string_view dir = DirectoryPart(name);
  const std::string file(FileNamePart(name));
  for (PkgFileEntry* r = list; r->path; ++r) {
    if (whole) {
      if (WildcardMatch(name, r->path)) return r;
      continue;
    }
    const std::string_view rdir = DirectoryPart(r->path);
    const std::string rfile(FileNamePart(r->path));
    if (!WildcardMatch(file.c_str(), rfile.c_str()) || rdir.size() != dir.size()) continue;
    bool same = true;
    for (size_t i = 0; i < dir.size() && same; ++i) same = Fold(dir[i]) == Fold(rdir[i]);
    if (same) return r;
  }
  return nullptr;
}
