/*
 * Paints single rows into an image and reads pixels back, to check that PaintRow really fills,
 * colours and shortens as planned. Paint prepares the image and the RowPaint; the tests then
 * follow runs of one colour along a line of pixels.
 */
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <gtest/gtest.h>

#include "gui/grab.h"
#include "gui/looks.h"
#include "gui/row_painter.h"
#include "gui/tests/test_application.h"

namespace {

using namespace tovra::gui;

constexpr int kWidth = 300;
constexpr int kRowHeight = 17;

struct Painted {
  QImage image;
  QPalette palette;
};

Painted Paint(const std::vector<ColumnFormat>& columns, const std::vector<std::string>& texts, bool selected,
              bool focused, UnfocusedSelection unfocused) {
  test::TestApplication();
  Painted p{QImage(kWidth, kRowHeight, QImage::Format_RGB32), QApplication::palette()};
  // A colour the row is not expected to use, so that any pixel left unpainted shows up in the
  // comparisons.
  p.image.fill(Qt::magenta);
  QPainter painter(&p.image);
  painter.setFont(DialogFont());
  RowPaint row;
  row.height = kRowHeight;
  row.client_width = kWidth;
  row.columns = &columns;
  row.texts = &texts;
  row.selected = selected;
  // item_focused stays false, so no focus frame disturbs the pixels at the row's edges.
  row.list_focused = focused;
  PaintRow(painter, p.palette, unfocused, row);
  return p;
}

// Reads the active group, the same one PaintRow paints from.
QRgb Colour(const QPalette& palette, QPalette::ColorRole role) { return palette.color(QPalette::Active, role).rgb(); }

TEST(RowPainter, SelectedRowFillsToTheRightEdge) {
  const Painted p = Paint({{60, Justify::Left}, {50, Justify::Left}}, {"a", "b"}, true, true,
                          UnfocusedSelection::ButtonFace);
  const QRgb highlight = Colour(p.palette, QPalette::Highlight);
  EXPECT_EQ(PixelAt(p.image, kWidth - 1, 1), highlight & RGB_MASK);
  // The columns end at 110, so 120 lies beyond them both and the run covers only fill.
  EXPECT_EQ(ColourRunEnd(p.image, 120, 1, highlight), kWidth - 1);
}

struct UnfocusedCase {
  const char* name;
  UnfocusedSelection unfocused;
  QPalette::ColorRole fill;
};

class RowPainterUnfocused : public ::testing::TestWithParam<UnfocusedCase> {};

TEST_P(RowPainterUnfocused, UsesTheListsUnfocusedColours) {
  const UnfocusedCase& c = GetParam();
  const Painted p = Paint({{60, Justify::Left}}, {"a"}, true, false, c.unfocused);
  // If the two colours were equal, either setting would pass and the test could not tell them
  // apart.
  ASSERT_NE(Colour(p.palette, QPalette::Button), Colour(p.palette, QPalette::Highlight));
  EXPECT_EQ(ColourRunEnd(p.image, 100, 1, Colour(p.palette, c.fill)), kWidth - 1);
}

INSTANTIATE_TEST_SUITE_P(Table, RowPainterUnfocused, ::testing::Values(
    UnfocusedCase{"PagesShowButtonFace", UnfocusedSelection::ButtonFace, QPalette::Button},
    UnfocusedCase{"ViewerShowsHighlight", UnfocusedSelection::Highlight, QPalette::Highlight}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RowPainter, ATooWideTextStaysInsideItsColumn) {
  const Painted p = Paint({{40, Justify::Left}, {100, Justify::Left}}, {"abcdefghijklmnopqrstuvwxyz", ""}, false,
                          true, UnfocusedSelection::ButtonFace);
  const QRgb base = Colour(p.palette, QPalette::Base);
  // The run of background from x 2 must break before the column ends, which shows that some text
  // was drawn there.
  EXPECT_LT(ColourRunEnd(p.image, 2, kRowHeight / 2, base), 40 - 1) << "no text drawn in column 0";
  // Column 1 has no text, so anything but background from x 40 on would come from column 0. Every
  // line of pixels is checked, since a glyph may spill at one height only.
  for (int y = 0; y < kRowHeight; ++y) {
    EXPECT_EQ(ColourRunEnd(p.image, 40, y, base), kWidth - 1) << "text spilled into column 1 at y " << y;
  }
}

}  // namespace
