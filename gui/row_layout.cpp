/*
 * Plans a list row without drawing it. PlanRow walks the columns with a running x and has
 * ShortenText fit each text to its column; PlanRowColours separately picks colour roles from the
 * selection and focus.
 */
#include "gui/row_layout.h"

#include <algorithm>

namespace tovra::gui {

RowPlan PlanRow(int first_left, const std::vector<ColumnFormat>& columns,
                const std::vector<std::string_view>& texts, int client_width, const TextMeasure& measure) {
  RowPlan plan;
  plan.left = first_left;
  int x = first_left;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ColumnFormat& column = columns[i];
    // A row with fewer texts than columns still gets a cell for each column, marked as not drawn.
    const std::string_view text = CapText(i < texts.size() ? texts[i] : std::string_view());
    const bool first = i == 0;
    const int inset = first ? kFirstColumnInset : kOtherColumnInset;
    CellPlan cell;
    cell.left = x + inset;
    cell.right = x + column.width - inset;
    cell.draw = !text.empty();
    if (cell.draw) {
      cell.text = ShortenText(text, column.width, first ? kFirstColumnOffset : kOtherColumnOffset, measure);
      // A shortened text starts at the left even in a right-justified column.
      cell.justify = first || cell.text.shortened ? Justify::Left : column.justify;
    }
    plan.cells.push_back(cell);
    x += column.width;
  }
  // Columns ending at 300 in a client 400 wide give a right edge of 400.
  plan.right = std::max(x, client_width);
  return plan;
}

RowColours PlanRowColours(bool selected, bool list_focused, bool item_focused, UnfocusedSelection unfocused) {
  RowColours colours;
  if (selected && (list_focused || unfocused == UnfocusedSelection::Highlight)) {
    colours.fill = ColourRole::Highlight;
    colours.text = ColourRole::HighlightText;
  } else if (selected) {
    colours.fill = ColourRole::ButtonFace;
    colours.text = ColourRole::ButtonText;
  }
  colours.focus_rect = item_focused && list_focused;
  return colours;
}

}  // namespace tovra::gui
