// Cutting a text to the width of a list column, as the station's lists draw
// it: the text whole when it fits, otherwise its leading characters followed
// by "...". The pixel extent of a text is asked of an injected measure, so the
// rule runs and is tested without a display.
//
// - Texts are UTF-8; characters are removed whole, never a byte of one.
// - The ellipsis is reckoned as four characters wide: "..." and the zero
//   that ends it, as the lists have always measured it.
// - Even when nothing fits, the first character and "..." are shown; a
//   one-character text is never shortened to "..." alone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tovra::gui {

// The width in pixels that a text takes in the font of the list.
using TextMeasure = std::function<int(std::string_view text)>;

inline constexpr std::string_view kEllipsis = "...";
// Items show at most this many characters; the rest is never drawn.
inline constexpr std::size_t kMaxItemChars = 259;

struct Shortened {
  std::size_t keep = 0;   // bytes of the text that are drawn
  bool shortened = false;  // "..." follows them
};

// The text fits when its extent plus offset is not greater than width.
Shortened ShortenText(std::string_view text, int width, int offset, const TextMeasure& measure);
// The same, as the text to draw.
std::string ShortenedText(std::string_view text, int width, int offset, const TextMeasure& measure);

// The first max_chars characters of text.
std::string_view CapText(std::string_view text, std::size_t max_chars = kMaxItemChars);

}  // namespace tovra::gui
