#include "script/builtins/pattern_match.h"

#include <bitset>
#include <string>
#include <vector>

#include "platform/ascii_case.h"

namespace tovra {
namespace {

// One step of a pattern: a run of "*", or one byte: any byte, a given one, or
// one of a class's set. Sets are kept apart so that a long plain pattern
// costs a few bytes a step.
struct Step {
  enum Kind : unsigned char { star, any, byte, in_class } kind;
  unsigned char value = 0;  // the byte
  size_t set = 0;           // the index of the class
};

struct Compiled {
  std::vector<Step> steps;
  std::vector<std::bitset<256>> sets;

  bool Matches(const Step& step, unsigned char c) const {
    switch (step.kind) {
      case Step::any:
        return true;
      case Step::byte:
        return step.value == c;
      case Step::in_class:
        return sets[step.set][c];
      default:
        return false;
    }
  }
};

std::bitset<256> ClassBytes(std::string_view body) {
  std::bitset<256> bytes;
  const bool negated = !body.empty() && body[0] == '!';
  if (negated) {
    body.remove_prefix(1);
    // "[!]" lists nothing and matches nothing.
    if (body.empty()) return bytes;
  }
  if (body.size() == 3 && body[1] == '-') {
    // Range ends compare as signed bytes, so a range that reaches from ASCII
    // into the bytes from 0x80 up is empty.
    const signed char first = static_cast<signed char>(body[0]);
    const signed char last = static_cast<signed char>(body[2]);
    for (int b = 0; b < 256; ++b) {
      const signed char c = static_cast<signed char>(b);
      if (c >= first && c <= last) bytes.set(b);
    }
  } else {
    for (char c : body) bytes.set(static_cast<unsigned char>(c));
  }
  return negated ? ~bytes : bytes;
}

// The pattern as steps; false when a class is never closed, which no text matches.
bool Compile(std::string_view pattern, Compiled& out) {
  std::vector<Step>& steps = out.steps;
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    Step step{Step::byte};
    if (c == '*') {
      ++i;
      if (!steps.empty() && steps.back().kind == Step::star) continue;
      step.kind = Step::star;
    } else if (c == '?') {
      ++i;
      step.kind = Step::any;
    } else if (c == '[') {
      const size_t close = pattern.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      const std::string_view body = pattern.substr(i + 1, close - i - 1);
      i = close + 1;
      // "[]" matches the empty text: nothing to match.
      if (body.empty()) continue;
      step.kind = Step::in_class;
      step.set = out.sets.size();
      out.sets.push_back(ClassBytes(body));
    } else {
      ++i;
      step.value = static_cast<unsigned char>(c);
    }
    steps.push_back(step);
  }
  return true;
}

}  // namespace

bool PatternMatch(std::string_view text, std::string_view pattern) {
  Compiled compiled;
  if (!Compile(pattern, compiled)) return false;
  const std::vector<Step>& steps = compiled.steps;
  // Every step but "*" takes exactly one byte, so on a mismatch it is enough
  // to let the last "*" take one byte more: an earlier "*" could only reach
  // positions the last one reaches as well.
  const size_t n = text.size(), m = steps.size();
  size_t t = 0, s = 0;
  size_t star = m, star_text = 0;
  while (t < n) {
    if (s < m && steps[s].kind == Step::star) {
      star = s++;
      star_text = t;
    } else if (s < m && compiled.Matches(steps[s], static_cast<unsigned char>(text[t]))) {
      ++s;
      ++t;
    } else if (star < m) {
      s = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (s < m && steps[s].kind == Step::star) ++s;
  return s == m;
}

bool PatternMatchNoCase(std::string_view text, std::string_view pattern) {
  return PatternMatch(AsciiUpper(text), AsciiUpper(pattern));
}

}  // namespace tovra
