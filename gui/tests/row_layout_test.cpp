/*
 * Checks the planning of a list row with no display: PlanRow for the fill and each cell's place
 * and shortening, PlanRowColours for the colour scheme. A fixed-width measure stands in for a
 * font, so the expected pixels can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "gui/row_layout.h"

namespace {

using namespace tovra::gui;

// Six pixels a byte, which makes the ellipsis 24 wide, as it is measured with its ending zero.
int SixPixels(std::string_view text) { return 6 * static_cast<int>(text.size()); }

TEST(RowLayout, FillsOutToTheListsRightEdge) {
  const std::vector<ColumnFormat> columns{{60, Justify::Left}, {50, Justify::Left}};
  // The columns take 60 + 50 = 110 pixels, so the fill goes on to the client width of 300.
  const RowPlan narrow = PlanRow(0, columns, {"a", "b"}, 300, SixPixels);
  EXPECT_EQ(narrow.left, 0);
  EXPECT_EQ(narrow.right, 300);
  // Columns wider than the list: the row ends with them.
  const RowPlan wide = PlanRow(-20, columns, {"a", "b"}, 80, SixPixels);
  EXPECT_EQ(wide.left, -20);
  EXPECT_EQ(wide.right, 90);
}

struct CellCase {
  const char* name;
  std::vector<ColumnFormat> columns;
  std::vector<std::string_view> texts;
  // Index of the column under test; when draw is false the fields after it are not compared.
  std::size_t cell;
  bool draw;
  int left, right;
  Justify justify;
  std::size_t keep;
  bool shortened;
};

class RowCells : public ::testing::TestWithParam<CellCase> {};

TEST_P(RowCells, PlacesAndShortensTheText) {
  const CellCase& c = GetParam();
  // Starting at 10, the columns of kRightSecond (40, 48 and 30 wide) span 10 to 50, 50 to 98 and
  // 98 to 128.
  const RowPlan plan = PlanRow(10, c.columns, c.texts, 400, SixPixels);
  ASSERT_EQ(plan.cells.size(), c.columns.size());
  const CellPlan& cell = plan.cells[c.cell];
  EXPECT_EQ(cell.draw, c.draw);
  if (!c.draw) return;
  EXPECT_EQ(cell.left, c.left);
  EXPECT_EQ(cell.right, c.right);
  EXPECT_EQ(cell.justify, c.justify);
  EXPECT_EQ(cell.text.keep, c.keep);
  EXPECT_EQ(cell.text.shortened, c.shortened);
}

// CellCase keeps only a view of its text, so this string has to outlive the tests.
const std::string kLong(300, 'q');
const std::vector<ColumnFormat> kRightSecond{{40, Justify::Right}, {48, Justify::Right}, {30, Justify::Center}};

// "abcdef" just fits column 0: 36 + 4 = 40. "abcdefg" needs 46 and is cut to two characters, 12 +
// 4 + 24 = 40. Column 1 works the same way with offset 12: 36 + 12 = 48 fits, and two characters
// with the ellipsis again make 48. The 300 characters are capped to 259 and then fit in 2000
// pixels, so the cap alone adds no "...".
INSTANTIATE_TEST_SUITE_P(Table, RowCells, ::testing::Values(
    // Column 0: inset 2, offset 4, always left even when its column says right.
    CellCase{"FirstFitsWithOffsetFour", kRightSecond, {"abcdef"}, 0, true, 12, 48, Justify::Left, 6, false},
    CellCase{"FirstShortened", kRightSecond, {"abcdefg"}, 0, true, 12, 48, Justify::Left, 2, true},
    // Column 1 starts where column 0 ends: inset 6, offset 12.
    CellCase{"LaterFitsWithOffsetTwelve", kRightSecond, {"", "abcdef"}, 1, true, 56, 92, Justify::Right, 6, false},
    CellCase{"LaterShortenedIsLeftJustified", kRightSecond, {"", "abcdefg"}, 1, true, 56, 92, Justify::Left, 2, true},
    CellCase{"CentredColumn", kRightSecond, {"", "", "ab"}, 2, true, 104, 122, Justify::Center, 2, false},
    CellCase{"EmptyLaterTextDrawsNothing", kRightSecond, {"x", ""}, 1, false, 0, 0, Justify::Left, 0, false},
    CellCase{"MissingTextDrawsNothing", kRightSecond, {"x"}, 2, false, 0, 0, Justify::Left, 0, false},
    CellCase{"OverlongTextIsCappedFirst", {{2000, Justify::Left}}, {kLong}, 0,
             true, 12, 2008, Justify::Left, 259, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ColourCase {
  const char* name;
  bool selected, list_focused, item_focused;
  UnfocusedSelection unfocused;
  ColourRole fill, text;
  bool focus_rect;
};

class RowColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(RowColour, ChoosesTheScheme) {
  const ColourCase& c = GetParam();
  const RowColours colours = PlanRowColours(c.selected, c.list_focused, c.item_focused, c.unfocused);
  EXPECT_EQ(colours.fill, c.fill);
  EXPECT_EQ(colours.text, c.text);
  EXPECT_EQ(colours.focus_rect, c.focus_rect);
}

constexpr auto kFace = UnfocusedSelection::ButtonFace;
constexpr auto kHigh = UnfocusedSelection::Highlight;

// The unfocused setting matters only for a selected row in a list without focus. The frame needs
// both the list's focus and the current row, but not a selection, as the last case shows.
INSTANTIATE_TEST_SUITE_P(Table, RowColour, ::testing::Values(
    ColourCase{"SelectedFocused", true, true, true, kFace, ColourRole::Highlight, ColourRole::HighlightText, true},
    ColourCase{"SelectedUnfocusedInPages", true, false, true, kFace, ColourRole::ButtonFace, ColourRole::ButtonText, false},
    ColourCase{"SelectedUnfocusedInViewer", true, false, true, kHigh, ColourRole::Highlight, ColourRole::HighlightText, false},
    ColourCase{"PlainRow", false, true, false, kFace, ColourRole::Background, ColourRole::Text, false},
    ColourCase{"CurrentButNotSelected", false, true, true, kFace, ColourRole::Background, ColourRole::Text, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
