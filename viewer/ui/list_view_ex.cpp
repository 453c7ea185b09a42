#include "viewer/ui/list_view_ex.h"

#include <QHeaderView>
#include <QPainter>

#include "gui/row_painter.h"

namespace tovra::viewer {

CListViewEx::CListViewEx(QWidget* parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideNone);
  setFocusPolicy(Qt::StrongFocus);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setSectionsClickable(true);
}

void CListViewEx::SetViewMode(int mode) {
  view_mode_ = mode == kListMode ? kListMode : kDetailsMode;
  ApplyViewMode();
}

void CListViewEx::ApplyViewMode() {
  const bool details = view_mode_ == kDetailsMode;
  setHeaderHidden(!details);
  const int columns = model() ? model()->columnCount() : 0;
  for (int c = 1; c < columns; ++c) setColumnHidden(c, !details);
}

void CListViewEx::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto justify = [this](int c) {
    const int align = model()->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
    return (align & Qt::AlignRight) ? gui::Justify::Right : gui::Justify::Left;
  };
  gui::PaintViewRow(*this, *painter, option, index, justify, gui::UnfocusedSelection::Highlight);
}

void CListViewEx::focusInEvent(QFocusEvent* event) {
  QTreeView::focusInEvent(event);
  viewport()->update();
}

void CListViewEx::focusOutEvent(QFocusEvent* event) {
  QTreeView::focusOutEvent(event);
  viewport()->update();
}

}  // namespace tovra::viewer
