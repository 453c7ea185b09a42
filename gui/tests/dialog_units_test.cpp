#include <gtest/gtest.h>

#include "gui/dialog_units.h"

namespace {

using tovra::gui::DialogBaseUnits;
using tovra::gui::UnitRect;

struct MulDivCase {
  int a, b, c, result;
};

class MulDiv : public ::testing::TestWithParam<MulDivCase> {};

TEST_P(MulDiv, RoundsHalfAwayFromZero) {
  const MulDivCase& m = GetParam();
  EXPECT_EQ(tovra::gui::MulDiv(m.a, m.b, m.c), m.result) << m.a << "*" << m.b << "/" << m.c;
}

INSTANTIATE_TEST_SUITE_P(Table, MulDiv, ::testing::Values(
    MulDivCase{8, 96, 72, 11},        // 10.67: 8 points at 96 dpi
    MulDivCase{5, 6, 4, 8},           // 7.5 rounds up
    MulDivCase{-5, 6, 4, -8},         // and away from zero below it
    MulDivCase{5, -6, -4, 8},
    MulDivCase{7, 6, 4, 11},          // 10.5
    MulDivCase{1, 1, 3, 0},
    MulDivCase{65536, 65536, 65536, 65536},  // no overflow in between
    MulDivCase{3, 4, 0, -1}));

TEST(DialogUnits, BaseUnitsFromTheAlphabet) {
  // 52 letters 338 pixels wide: 13 per pair, 6.5 a letter rounded up to 7.
  EXPECT_EQ(tovra::gui::BaseUnitsFromFont(338, 13).x, 7);
  EXPECT_EQ(tovra::gui::BaseUnitsFromFont(312, 13).x, 6);
  EXPECT_EQ(tovra::gui::BaseUnitsFromFont(312, 13).y, 13);
}

TEST(DialogUnits, MapsQuartersAcrossAndEighthsDown) {
  const DialogBaseUnits base{6, 13};
  EXPECT_EQ(tovra::gui::MapDialogRect(UnitRect{7, 7, 50, 14}, base), (UnitRect{11, 11, 75, 23}));
  EXPECT_EQ(tovra::gui::MapDialogRect(UnitRect{0, 0, 4, 8}, base), (UnitRect{0, 0, 6, 13}));
}

}  // namespace
