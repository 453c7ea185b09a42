/*
 * Shortens UTF-8 text by stepping over whole characters. ShortenText decides how many bytes stay,
 * ShortenedText builds the string from that decision, and CapText limits by character count
 * without measuring.
 */
#include "gui/shorten_text.h"

namespace tovra::gui {
namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where the character before pos begins (0 at the latest).
std::size_t PreviousBoundary(std::string_view text, std::size_t pos) {
  if (pos == 0) return 0;
  --pos;
  while (pos > 0 && IsContinuation(text[pos])) --pos;
  return pos;
}

// Where the character at pos ends.
std::size_t NextBoundary(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  ++pos;
  while (pos < text.size() && IsContinuation(text[pos])) ++pos;
  return pos;
}

}  // namespace

Shortened ShortenText(std::string_view text, int width, int offset, const TextMeasure& measure) {
  if (text.empty() || measure(text) + offset <= width) return {text.size(), false};
  static constexpr char kMeasured[] = {'.', '.', '.', '\0'};
  // The array's size includes the terminating zero, so four characters are measured, where
  // kEllipsis would give three.
  const int ellipsis = measure(std::string_view(kMeasured, sizeof kMeasured));
  const std::size_t first = NextBoundary(text, 0);
  // Start with the text less its last character, but never with nothing.
  std::size_t keep = PreviousBoundary(text, text.size());
  if (keep < first) keep = first;
  // At 6 pixels a character, width 40 and offset 4, "abcdefg" shrinks until two characters are
  // left: 12 + 4 + 24 = 40 is not greater than 40. The first character stays even if it is too
  // wide.
  while (keep > first && measure(text.substr(0, keep)) + offset + ellipsis > width) {
    keep = PreviousBoundary(text, keep);
  }
  return {keep, true};
}

std::string ShortenedText(std::string_view text, int width, int offset, const TextMeasure& measure) {
  const Shortened s = ShortenText(text, width, offset, measure);
  std::string out(text.substr(0, s.keep));
  if (s.shortened) out += kEllipsis;
  return out;
}

std::string_view CapText(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) pos = NextBoundary(text, pos);
  return text.substr(0, pos);
}

}  // namespace tovra::gui
