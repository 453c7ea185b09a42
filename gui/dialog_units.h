// Dialog units: the layouts of the station's dialogs and pages are given in
// units of the dialog font, a quarter of its average character width across
// and an eighth of its height down, so that a layout grows with its font.
#pragma once

#include <cstdint>

namespace tovra::gui {

// a * b / c rounded half away from zero in 64-bit arithmetic; -1 when c is 0.
int MulDiv(int a, int b, int c);

// The font's units: x the average character width, y the character height.
struct DialogBaseUnits {
  int x = 0;
  int y = 0;
};

// The average width is taken from the extent of the 52 letters "A".."Z" and
// "a".."z": half of (extent / 26), rounded up.
DialogBaseUnits BaseUnitsFromFont(int alphabet_extent, int height);

// A rectangle in dialog units or, after mapping, in pixels.
struct UnitRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const UnitRect&) const = default;
};

int DialogUnitsToPixelsX(int units, DialogBaseUnits base);
int DialogUnitsToPixelsY(int units, DialogBaseUnits base);
UnitRect MapDialogRect(const UnitRect& units, DialogBaseUnits base);

}  // namespace tovra::gui
