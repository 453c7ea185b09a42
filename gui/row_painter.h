// Paints one row of a station list as row_layout.h plans it: the fill across
// the whole row out to the list's right edge, each text shortened with "..."
// (never Qt's own elision), and the focus frame.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/row_layout.h"

class QModelIndex;
class QPainter;
class QPalette;
class QStyleOptionViewItem;
class QTreeView;

namespace tovra::gui {

struct RowPaint {
  int top = 0;
  int height = 0;
  int first_left = 0;    // column 0's left edge, scrolling applied
  int client_width = 0;  // the visible width of the list
  const std::vector<ColumnFormat>* columns = nullptr;
  const std::vector<std::string>* texts = nullptr;  // UTF-8, one per column
  bool selected = false;
  bool list_focused = false;
  bool item_focused = false;
};

// Colours come from the palette's active group, the font from the painter.
void PaintRow(QPainter& painter, const QPalette& palette, UnfocusedSelection unfocused, const RowPaint& row);

// One row of a tree view used as a list (its drawRow): the texts of its
// visible columns from the model, each justified as justify says for the
// model's column. An indent leaves that many pixels at the left of the first
// column unpainted, for a picture the caller draws there.
void PaintViewRow(const QTreeView& view, QPainter& painter, const QStyleOptionViewItem& option,
                  const QModelIndex& index, const std::function<Justify(int)>& justify,
                  UnfocusedSelection unfocused, int indent = 0);

}  // namespace tovra::gui
