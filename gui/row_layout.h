// Where one row of a station list puts its fill and its texts, and in which
// colours: the whole row is highlighted, every column and out to the right
// edge of the list, and each text too wide for its column is shortened with
// "..." (shorten_text.h). The widgets only paint what this plans.
//
//   column 0: the text shortened to the column width with offset 4, drawn
//             2 pixels in from either side, always left-justified;
//   column n: starts where the one before ended; a non-empty text shortened to
//             the column width with offset 12, drawn 6 pixels in from either
//             side, justified as the column says unless it was shortened
//             (then left); an empty text draws nothing.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "gui/shorten_text.h"

namespace tovra::gui {

enum class Justify { Left, Right, Center };

struct ColumnFormat {
  int width = 0;
  Justify justify = Justify::Left;
};

inline constexpr int kFirstColumnInset = 2;
inline constexpr int kFirstColumnOffset = 4;
inline constexpr int kOtherColumnInset = 6;
inline constexpr int kOtherColumnOffset = 12;

struct CellPlan {
  bool draw = false;
  int left = 0;   // the text's rectangle, insets applied
  int right = 0;
  Justify justify = Justify::Left;
  Shortened text;
};

struct RowPlan {
  int left = 0;  // the filled row
  int right = 0;
  std::vector<CellPlan> cells;  // one per column
};

// first_left: the left edge of column 0 in the list's coordinates (scrolling
// applied); texts: one per column, missing ones empty; client_width: the width
// of the list's visible area.
RowPlan PlanRow(int first_left, const std::vector<ColumnFormat>& columns,
                const std::vector<std::string_view>& texts, int client_width, const TextMeasure& measure);

// Colours by their part in the desktop's scheme.
enum class ColourRole { Background, Text, Highlight, HighlightText, ButtonFace, ButtonText };

// How a selected row looks while the focus is elsewhere: in button-face
// colours in the configuration pages, in highlight colours in the viewer.
enum class UnfocusedSelection { ButtonFace, Highlight };

struct RowColours {
  ColourRole fill = ColourRole::Background;
  ColourRole text = ColourRole::Text;
  bool focus_rect = false;  // a focus frame around the row
};

// list_focused: the list itself has the keyboard focus; item_focused: the row
// is the list's current one. The lists always show their selection.
RowColours PlanRowColours(bool selected, bool list_focused, bool item_focused, UnfocusedSelection unfocused);

}  // namespace tovra::gui
