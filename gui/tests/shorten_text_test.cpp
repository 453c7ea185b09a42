/*
 * Checks ShortenedText, ShortenText and CapText against tables of inputs and expected texts. A
 * made-up measure of fixed character width stands in for a real font, so the expected widths can
 * be worked out by hand. Each table row becomes a test of its own, and one further test records
 * what the shortening asks its measure for.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include "gui/shorten_text.h"

namespace {

using tovra::gui::ShortenedText;

// 6 pixels a character; UTF-8 sequences count as one character.
int SixPixels(std::string_view text) {
  int chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped; ASCII, lead bytes and a NUL
  // each add one.
  for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return 6 * chars;
}

// The offset is added to the text's width: "abcdef" needs 36 + 4 = 40 pixels and is left whole at
// 40. At 39, "a" with the ellipsis takes 6 + 24 + 4 = 34, while "ab" would take 40.
struct ShortenCase {
  // Becomes part of the test's name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string text;
  int width;
  int offset;
  std::string drawn;
};

class Shorten : public ::testing::TestWithParam<ShortenCase> {};

TEST_P(Shorten, DrawsTheExpectedText) {
  const ShortenCase& c = GetParam();
  EXPECT_EQ(ShortenedText(c.text, c.width, c.offset, SixPixels), c.drawn);
}

// "..." is reckoned as four characters (24 pixels), its terminating zero included.
INSTANTIATE_TEST_SUITE_P(Table, Shorten, ::testing::Values(
    ShortenCase{"FitsExactly", "abcdef", 40, 4, "abcdef"},
    ShortenCase{"OnePixelTooWide", "abcdef", 39, 4, "a..."},
    ShortenCase{"KeepsWhatFitsBeforeTheEllipsis", "abcdefghij", 58, 4, "abcde..."},
    ShortenCase{"OnePixelLessKeepsOneLess", "abcdefghij", 57, 4, "abcd..."},
    ShortenCase{"WiderOffsetOfLaterColumns", "abcdefghij", 58, 12, "abc..."},
    ShortenCase{"NothingFitsKeepsTheFirstCharacter", "abcdef", 5, 4, "a..."},
    ShortenCase{"OneCharacterTooWideKeepsIt", "x", 1, 4, "x..."},
    ShortenCase{"OneCharacterTooWideWithoutOffset", "x", 5, 0, "x..."},
    ShortenCase{"EmptyStaysEmpty", "", 0, 4, ""},
    ShortenCase{"NegativeWidthStillShowsOneCharacter", "abc", -10, 4, "a..."},
    ShortenCase{"RemovesWholeUtf8Characters", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 40, 4,
                "\xC3\xA4\xC3\xB6..."},
    ShortenCase{"OneMultiByteCharacterTooWide", "\xE2\x82\xAC", 1, 4, "\xE2\x82\xAC..."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShortenMeasure, AsksForTheEllipsisWithItsTerminatingZero) {
  std::vector<std::string> asked;
  auto record = [&](std::string_view text) {
    asked.emplace_back(text);
    return SixPixels(text);
  };
  // One pixel less than the 40 the text needs, so that the ellipsis comes into play.
  tovra::gui::ShortenText("abcdef", 39, 4, record);
  // The explicit length 4 keeps the NUL, which a plain literal would lose on its way into
  // std::string.
  EXPECT_TRUE(std::find(asked.begin(), asked.end(), std::string("...\0", 4)) != asked.end());
}

struct CapCase {
  const char* name;
  std::string text;
  std::size_t max;
  std::string kept;
};

class Cap : public ::testing::TestWithParam<CapCase> {};

TEST_P(Cap, KeepsTheFirstCharacters) {
  const CapCase& c = GetParam();
  EXPECT_EQ(std::string(tovra::gui::CapText(c.text, c.max)), c.kept);
}

INSTANTIATE_TEST_SUITE_P(Table, Cap, ::testing::Values(
    CapCase{"Shorter", "abc", 259, "abc"},
    CapCase{"Longer", std::string(300, 'z'), 259, std::string(259, 'z')},
    CapCase{"CountsCharactersNotBytes", "\xC3\xA4\xC3\xB6\xC3\xBC", 2, "\xC3\xA4\xC3\xB6"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
