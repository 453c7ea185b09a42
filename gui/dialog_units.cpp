/*
 * Converts dialog units to pixels in integers, with MulDiv rounding positions and sizes alike.
 */
#include "gui/dialog_units.h"

namespace tovra::gui {

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  // Adding |c| before dividing by 2|c| rounds halves up: 7 * 6 / 4 gives (84 + 4) / 8 = 11.
  const std::int64_t magnitude = (product < 0 ? -product : product) * 2 + (c < 0 ? -c : c);
  const std::int64_t rounded = magnitude / (2 * static_cast<std::int64_t>(c < 0 ? -c : c));
  return static_cast<int>((product < 0) != (c < 0) ? -rounded : rounded);
}

DialogBaseUnits BaseUnitsFromFont(int alphabet_extent, int height) {
  // An extent of 312 gives 12, then 13 / 2 = 6; 338 gives 13, then 7.
  return {(alphabet_extent / 26 + 1) / 2, height};
}

int DialogUnitsToPixelsX(int units, DialogBaseUnits base) { return MulDiv(units, base.x, 4); }
int DialogUnitsToPixelsY(int units, DialogBaseUnits base) { return MulDiv(units, base.y, 8); }

UnitRect MapDialogRect(const UnitRect& units, DialogBaseUnits base) {
  return {DialogUnitsToPixelsX(units.x, base), DialogUnitsToPixelsY(units.y, base),
          DialogUnitsToPixelsX(units.width, base), DialogUnitsToPixelsY(units.height, base)};
}

}  // namespace tovra::gui
