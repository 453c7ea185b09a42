#include "viewer/ui/list_view_ex.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

#include "gui/qt_metrics.h"
#include "gui/row_painter.h"

namespace tovra::viewer {

CListViewEx::CListViewEx(QWidget* parent) : QTreeView(parent), list_(new QListView(this)) {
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
  list_->setFlow(QListView::TopToBottom);
  list_->setWrapping(true);
  list_->setResizeMode(QListView::Adjust);
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setContextMenuPolicy(Qt::DefaultContextMenu);
  QPalette colours = list_->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  list_->setPalette(colours);
  list_->installEventFilter(this);
  list_->hide();
  connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { ItemActivated(index); });
}

void CListViewEx::setModel(QAbstractItemModel* model) {
  QTreeView::setModel(model);
  list_->setModel(model);
  list_->setSelectionModel(selectionModel());
}

bool CListViewEx::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        keyPressEvent(key);
        return true;
      }
    } else if (event->type() == QEvent::ContextMenu) {
      contextMenuEvent(static_cast<QContextMenuEvent*>(event));
      return true;
    }
  }
  return QTreeView::eventFilter(watched, event);
}

void CListViewEx::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  list_->setGeometry(rect());
}

void CListViewEx::SizeColumns(const std::vector<ColumnInfo>& shown, int margin,
                              const std::function<int(const ColumnInfo&)>& cell_needs) {
  const int base_x = gui::BaseUnitsOf(font()).x;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const ColumnInfo& c = shown[i];
    const int section = static_cast<int>(i);
    const int width = c.width ? c.width
                              : DefaultColumnWidth(fontMetrics().horizontalAdvance(QString::fromStdString(c.title)),
                                                   margin, base_x, header()->sectionSizeHint(section),
                                                   cell_needs ? cell_needs(c) : 0);
    header()->resizeSection(section, width);
  }
}

std::vector<ColumnInfo> CListViewEx::WidthsNow(std::vector<ColumnInfo> all) const {
  int position = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!(all[i].shown || i == 0)) continue;
    if (position < header()->count() && !isColumnHidden(position)) all[i].width = header()->sectionSize(position);
    ++position;
  }
  return all;
}

void CListViewEx::SetViewMode(int mode) {
  view_mode_ = mode == kListMode ? kListMode : kDetailsMode;
  ApplyViewMode();
}

void CListViewEx::ApplyViewMode() {
  const bool list = view_mode_ == kListMode;
  list_->setGeometry(rect());
  list_->setVisible(list);
  if (list && hasFocus()) list_->setFocus();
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
