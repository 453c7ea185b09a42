/*
 * Turns a planned row into painter calls. PaintViewRow gathers the widths, justifications and
 * texts of a tree view's visible columns into a RowPaint and hands it to PaintRow, which asks
 * PlanRow and PlanRowColours for geometry and colours. RowPaint only points at its columns and
 * texts, so both must be set and must outlive the call.
 */
#include "gui/row_painter.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPalette>
#include <QTreeView>

#include <algorithm>

#include "gui/qt_metrics.h"

namespace tovra::gui {
namespace {

QPalette::ColorRole PaletteRole(ColourRole role) {
  switch (role) {
    case ColourRole::Background: return QPalette::Base;
    case ColourRole::Text: return QPalette::Text;
    case ColourRole::Highlight: return QPalette::Highlight;
    case ColourRole::HighlightText: return QPalette::HighlightedText;
    case ColourRole::ButtonFace: return QPalette::Button;
    case ColourRole::ButtonText: return QPalette::ButtonText;
  }
  return QPalette::Base;
}

int AlignmentOf(Justify justify) {
  switch (justify) {
    case Justify::Right: return Qt::AlignRight;
    case Justify::Center: return Qt::AlignHCenter;
    case Justify::Left: break;
  }
  return Qt::AlignLeft;
}

}  // namespace

void PaintRow(QPainter& painter, const QPalette& palette, UnfocusedSelection unfocused, const RowPaint& row) {
  // These views borrow the strings behind row.texts; the loop below reads their bytes again by the
  // same index as the plan's cells.
  std::vector<std::string_view> texts(row.texts->begin(), row.texts->end());
  const RowPlan plan = PlanRow(row.first_left, *row.columns, texts, row.client_width, MeasureWith(painter.fontMetrics()));
  const RowColours colours = PlanRowColours(row.selected, row.list_focused, row.item_focused, unfocused);

  const QRect row_rect(plan.left, row.top, plan.right - plan.left, row.height);
  painter.save();
  // The fill comes first because it covers the whole row; texts and frame go on top of it.
  painter.fillRect(row_rect, palette.color(QPalette::Active, PaletteRole(colours.fill)));
  painter.setPen(palette.color(QPalette::Active, PaletteRole(colours.text)));
  for (std::size_t i = 0; i < plan.cells.size(); ++i) {
    const CellPlan& cell = plan.cells[i];
    if (!cell.draw) continue;
    // keep counts bytes and ends on a character boundary, so fromUtf8 is never handed part of a
    // character.
    QString text = QString::fromUtf8(texts[i].data(), static_cast<qsizetype>(cell.text.keep));
    if (cell.text.shortened) text += QLatin1String(kEllipsis.data(), kEllipsis.size());
    const QRect rect(cell.left, row.top, cell.right - cell.left, row.height);
    // TextDontClip leaves the cutting to the plan: a first character wider than its column is
    // still drawn whole.
    painter.drawText(rect, AlignmentOf(cell.justify) | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
  }
  if (colours.focus_rect) {
    painter.setPen(QPen(palette.color(QPalette::Active, PaletteRole(colours.text)), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle, so it is
    // shrunk by one to keep the frame inside the row.
    painter.drawRect(row_rect.adjusted(0, 0, -1, -1));
  }
  painter.restore();
}

void PaintViewRow(const QTreeView& view, QPainter& painter, const QStyleOptionViewItem& option,
                  const QModelIndex& index, const std::function<Justify(int)>& justify,
                  UnfocusedSelection unfocused, int indent) {
  const QHeaderView* header = view.header();
  std::vector<ColumnFormat> columns;
  std::vector<std::string> texts;
  for (int c = 0; c < header->count(); ++c) {
    // Hidden columns are skipped in both vectors at once, which keeps a text and its format under
    // the same index.
    if (view.isColumnHidden(c)) continue;
    columns.push_back({header->sectionSize(c), justify(c)});
    texts.push_back(view.model()->index(index.row(), c, index.parent()).data().toString().toStdString());
  }
  RowPaint row;
  row.top = option.rect.top();
  row.height = option.rect.height();
  row.first_left = header->sectionViewportPosition(0) + indent;
  // The first column gives up what the indent takes, so the later ones stay in place: width 60
  // with indent 18 becomes 42, and column 1 still starts 60 pixels in.
  if (!columns.empty()) columns.front().width = std::max(0, columns.front().width - indent);
  row.client_width = view.viewport()->width();
  row.columns = &columns;
  row.texts = &texts;
  row.selected = view.selectionModel() && view.selectionModel()->isRowSelected(index.row(), index.parent());
  row.list_focused = view.hasFocus();
  row.item_focused = view.currentIndex().row() == index.row();
  painter.setFont(view.font());
  PaintRow(painter, view.palette(), unfocused, row);
}

}  // namespace tovra::gui
