/*
 * Shows one model in two ways: as a table in the tree view itself, and as a wrapped list in a
 * child view laid over it. SizeColumns fills three arrays indexed by header section, which all
 * later sizing shares: natural_ holds the wanted width, kept_ marks widths the operator chose, and
 * to_fit_ marks columns that may still grow to their cells. FitToCells and StretchLast work from
 * these, and WidthsNow reads them back for saving. The model must be set before SizeColumns, since
 * the header's sections come from it.
 */
#include "viewer/ui/list_view_ex.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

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
  // StretchLast does this job instead, because it must respect the width wanted for the last
  // column.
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
  // Gives the selection its active colours in an inactive window too.
  QPalette colours = list_->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  list_->setPalette(colours);
  // The child has the focus in list mode, so its Enter key and context menu are passed on to this
  // class's handlers.
  list_->installEventFilter(this);
  list_->hide();
  connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { ItemActivated(index); });
  connect(header(), &QHeaderView::sectionResized, this,
          [this](int section, int, int size) { SectionResized(section, size); });
}

void CListViewEx::setModel(QAbstractItemModel* model) {
  QTreeView::setModel(model);
  list_->setModel(model);
  // Each view gets a selection model of its own from setModel, so the sharing has to come after
  // both calls.
  list_->setSelectionModel(selectionModel());
  if (!model) return;
  // Queued: the view lays the new rows out first.
  connect(model, &QAbstractItemModel::modelReset, this, [this] { FitToCells(); }, Qt::QueuedConnection);
  connect(model, &QAbstractItemModel::rowsInserted, this, [this] { FitToCells(); }, Qt::QueuedConnection);
}

bool CListViewEx::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // The handler is virtual, so a derived pane's version runs; returning true keeps the child
        // from handling the key too.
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
  StretchLast();
}

void CListViewEx::Resize(int section, int width) {
  // resizeSection signals sectionResized at once, and sizing_ tells SectionResized that the
  // operator did not cause it. The old value is restored, not false, so nested calls stay guarded.
  const bool was = std::exchange(sizing_, true);
  header()->resizeSection(section, width);
  sizing_ = was;
}

void CListViewEx::SizeColumns(const std::vector<ColumnInfo>& shown, int margin,
                              const std::function<int(const ColumnInfo&)>& cell_needs) {
  const int base_x = gui::BaseUnitsOf(font()).x;
  natural_.assign(shown.size(), 0);
  kept_.assign(shown.size(), false);
  to_fit_.assign(shown.size(), false);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const ColumnInfo& c = shown[i];
    const int section = static_cast<int>(i);
    // A stored width of 0 means that the operator chose none: the column gets a default from its
    // title and cell needs, and may still be fitted to its cells.
    const int width = c.width ? c.width
                              : DefaultColumnWidth(fontMetrics().horizontalAdvance(QString::fromStdString(c.title)),
                                                   margin, base_x, header()->sectionSizeHint(section),
                                                   cell_needs ? cell_needs(c) : 0);
    natural_[i] = width;
    kept_[i] = c.width != 0;
    to_fit_[i] = c.width == 0;
    Resize(section, width);
  }
  FitToCells();
  StretchLast();
}

void CListViewEx::showEvent(QShowEvent* event) {
  QTreeView::showEvent(event);
  FitToCells();
  StretchLast();
}

// Widens columns without an operator's width to the cells of the first screenful, once for each
// column. An empty list returns before any mark is cleared, so the fit waits for the first rows.
void CListViewEx::FitToCells() {
  // A hidden list is fitted when it is shown: sizing its columns before would
  // have the view fetch rows it does not show.
  if (!isVisible() || !model() || model()->rowCount() == 0) return;
  if (std::find(to_fit_.begin(), to_fit_.end(), true) == to_fit_.end()) return;
  // A row is at least a line of text; asking the view would lay it out and
  // fetch rows the list has not shown yet.
  const int row_height = std::max(1, fontMetrics().height());
  // The rows a screen of this list shows.
  const int screen = std::max(viewport()->height(), row_height);
  // One more row covers a partly visible one: a height of 300 with 15 to a line gives 21 rows, or
  // fewer if the model has fewer.
  const int rows = std::min(model()->rowCount(), screen / row_height + 1);
  const int widest = kMaxFitChars * gui::BaseUnitsOf(font()).x;
  const QFontMetrics metrics = fontMetrics();
  for (std::size_t i = 0; i < to_fit_.size() && static_cast<int>(i) < header()->count(); ++i) {
    if (!to_fit_[i]) continue;
    to_fit_[i] = false;
    const int section = static_cast<int>(i);
    const int offset = section == 0 ? gui::kFirstColumnOffset : gui::kOtherColumnOffset;
    int needs = 0;
    for (int row = 0; row < rows; ++row)
      needs = std::max(needs, metrics.horizontalAdvance(model()->index(row, section).data().toString()) + offset);
    // Only ever widens, and up to the limit: with 80 wanted, a need of 130 gives 130, while a need
    // of 60 changes nothing.
    if (std::min(needs, widest) > natural_[i]) {
      natural_[i] = std::min(needs, widest);
      Resize(section, natural_[i]);
    }
  }
  StretchLast();
}

void CListViewEx::StretchLast() {
  if (!isVisible()) return;
  const int last = header()->count() - 1;
  // Until SizeColumns has run, natural_ is empty and there is nothing to stretch.
  if (last < 0 || static_cast<std::size_t>(last) >= natural_.size()) return;
  int used = 0;
  for (int section = 0; section < last; ++section) used += header()->sectionSize(section);
  // In a viewport of 500 with 350 used, a last column wanting 100 gets 150. With 450 used it keeps
  // 100 and the list scrolls sideways. natural_ is left alone, so a narrower window shrinks the
  // column again.
  const int width = std::max(natural_[static_cast<std::size_t>(last)], viewport()->width() - used);
  if (header()->sectionSize(last) != width) Resize(last, width);
}

void CListViewEx::SectionResized(int section, int size) {
  // Skips the class's own resizing, which would otherwise be recorded as the operator's choice.
  if (sizing_ || section < 0 || static_cast<std::size_t>(section) >= natural_.size()) return;
  // The operator's width wins over the list's from now on.
  natural_[static_cast<std::size_t>(section)] = size;
  kept_[static_cast<std::size_t>(section)] = true;
  to_fit_[static_cast<std::size_t>(section)] = false;
  StretchLast();
}

// Pairs each column with its header section, counting only shown ones; the first always counts.
// With A shown, B hidden and C shown, A is section 0 and C is section 1, while B keeps the width
// it came with. A width the operator did not set is returned as 0, so it is worked out afresh next
// time.
std::vector<ColumnInfo> CListViewEx::WidthsNow(std::vector<ColumnInfo> all) const {
  int position = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!(all[i].shown || i == 0)) continue;
    const auto at = static_cast<std::size_t>(position);
    if (position < header()->count() && !isColumnHidden(position) && at < natural_.size())
      all[i].width = kept_[at] ? natural_[at] : 0;
    ++position;
  }
  return all;
}

void CListViewEx::SetViewMode(int mode) {
  // Any value other than kListMode selects the details table.
  view_mode_ = mode == kListMode ? kListMode : kDetailsMode;
  ApplyViewMode();
}

void CListViewEx::ApplyViewMode() {
  const bool list = view_mode_ == kListMode;
  list_->setGeometry(rect());
  list_->setVisible(list);
  // The child covers this view, so it takes over the keyboard if this view had it.
  if (list && hasFocus()) list_->setFocus();
}

void CListViewEx::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto justify = [this](int c) {
    // Cells follow the alignment the model reports for their column's header.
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
