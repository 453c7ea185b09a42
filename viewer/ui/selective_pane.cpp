/*
 * Shows the GUIDs of one selective group as a table and turns clicks and commands into changes of
 * the document. Refill gets the group's GUIDs from GroupItems and hands them to the table model,
 * which looks each one up in the map whenever a cell or mark is asked for. Marking and deleting
 * get the callbacks of Writer(), which lead to the document. Its notices enter through
 * PostUpdated, which queues a Refill on the pane's thread. The column settings are read in the
 * constructor and saved in the destructor.
 */
#include "viewer/ui/selective_pane.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <unordered_set>

#include "gui/row_painter.h"
#include "viewer/ui/box_prompt.h"
#include "viewer/ui/pictures.h"
#include "viewer/ui/removed_runs.h"
#include "viewer/ui/select_columns_dlg.h"

namespace tovra::viewer {

// A full model reset, because the number and kinds of the columns may both change; the view loses
// its selection with it.
void SelectiveTableModel::SetColumns(std::vector<ColumnInfo> shown) {
  beginResetModel();
  shown_ = std::move(shown);
  endResetModel();
}

void SelectiveTableModel::Reset(std::vector<std::string> guids) {
  beginResetModel();
  guids_ = std::move(guids);
  endResetModel();
}

// All rows count as shown, so each removed row lies in a run. With rows A B C D E and B, C, E
// gone, the runs are (1,2) and (4,4) and A D are kept. Row 4 goes first and rowCount() falls to 4;
// then rows 1 to 2 go and it falls to 2.
void SelectiveTableModel::RemoveGuids(const std::vector<std::string>& gone) {
  auto [kept, runs] =
      FindRemovedRuns(guids_, std::unordered_set<std::string>(gone.begin(), gone.end()), guids_.size());
  if (runs.empty()) return;
  // Last run first, so that the rows of the runs before keep their numbers;
  // the GUIDs are swapped in once at the end, and until then a row past the
  // run being removed may read its neighbour's GUID (the view draws later).
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    beginRemoveRows({}, run->first, run->second);
    // Raised between begin and end, so that rowCount() already gives the smaller number when
    // endRemoveRows() tells the view.
    removing_ += static_cast<std::size_t>(run->second - run->first + 1);
    endRemoveRows();
  }
  // The swap and the zero belong together: in the example 5 - 3 becomes 2 - 0, and rowCount()
  // stays 2 without a further signal.
  guids_ = std::move(kept);
  removing_ = 0;
}

void SelectiveTableModel::RowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); }

int SelectiveTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(guids_.size() - removing_);
}

int SelectiveTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant SelectiveTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  if (role != Qt::DisplayRole && role != kMarkRole) return {};
  // A fresh lookup on each call, so a changed item needs only a redraw. A GUID no longer in the
  // map gives empty text and mark 0, for which MarkPixmap has no picture.
  const std::optional<SelectiveItem> item = map_.Find(guids_[static_cast<std::size_t>(index.row())]);
  if (role == kMarkRole) return item ? MarkImage(item->state) : 0;
  if (!item) return QString();
  return QString::fromStdString(SelectiveCellText(*item, shown_[static_cast<std::size_t>(index.column())].kind));
}

QVariant SelectiveTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  const ColumnInfo& c = shown_[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return QString::fromStdString(c.title);
  // drawRow reads this same role to justify the cells, so a column's cells and title line up. Any
  // format other than right counts as left.
  if (role == Qt::TextAlignmentRole)
    return static_cast<int>((c.alignment == LVCFMT_RIGHT ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return {};
}

CSelectiveRecpRightPane::CSelectiveRecpRightPane(CVeskalDoc& doc, QWidget* parent)
    : CListViewEx(parent), doc_(doc), all_(SelectiveColumns()), table_(new SelectiveTableModel(doc.selective(), this)) {
  RegistryKey key(HKEY_CURRENT_USER, kSelectivePaneKey);
  ReadColumnSettings(key, all_);
  setModel(table_);
  BuildColumns();
}

// Withdraws from the document only if OnInitialUpdate registered the pane. The columns are saved
// here, while the view and its header still exist.
CSelectiveRecpRightPane::~CSelectiveRecpRightPane() {
  if (registered_) doc_.RegisterPane(PANE_SELECTIVE_LIST, nullptr);
  RegistryKey key(HKEY_CURRENT_USER, kSelectivePaneKey);
  SaveColumnSettings(key, CurrentColumns());
}

// Registers before filling, so that a notice arriving during the fill queues another Refill.
void CSelectiveRecpRightPane::OnInitialUpdate() {
  doc_.RegisterPane(PANE_SELECTIVE_LIST, this);
  registered_ = true;
  Refill();
}

void CSelectiveRecpRightPane::PostUpdated(std::uint32_t) {
  // The queued call runs in the event loop of the pane's thread, and Qt drops it if the pane is
  // destroyed first. The key is not used: any notice refills the whole list.
  QMetaObject::invokeMethod(this, [this] { Refill(); }, Qt::QueuedConnection);
}

// The table gets its columns before they are sized, since a width can only be set on a header
// section that exists.
void CSelectiveRecpRightPane::BuildColumns() {
  shown_ = ShownColumns(all_);
  table_->SetColumns(shown_);
  SizeColumns(shown_, kSelectiveTitleMargin);
  ApplyViewMode();
}

std::vector<ColumnInfo> CSelectiveRecpRightPane::CurrentColumns() const { return WidthsNow(all_); }

void CSelectiveRecpRightPane::Show(const std::string& text) {
  if (status_) status_(text);
}

void CSelectiveRecpRightPane::ShowCount() {
  if (isVisible()) Show(std::to_string(table_->guids().size()) + " item(s)");
}

// Visibility is read once at the start: a hidden pane leaves the status text alone. A visible one
// clears it, adds a point at each callback, so the third shows "...", and ends with the count in
// their place.
void CSelectiveRecpRightPane::Refill() {
  const bool visible = isVisible();
  std::string progress;
  if (visible) Show(progress);
  setEnabled(false);
  std::vector<std::string> guids = GroupItems(doc_.selective(), selected_group_, [&] {
    if (!visible) return;
    progress += '.';
    Show(progress);
  });
  table_->Reset(std::move(guids));
  setEnabled(true);
  ShowCount();
}

// In viewport coordinates, so it falls below zero once the list is scrolled right. Drawing and the
// hit test both use it, which keeps the clickable area on the picture.
int CSelectiveRecpRightPane::MarkLeft() const { return header()->sectionViewportPosition(0); }

void CSelectiveRecpRightPane::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  const auto justify = [this](int c) {
    const int align = model()->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
    return (align & Qt::AlignRight) ? gui::Justify::Right : gui::Justify::Left;
  };
  painter->fillRect(QRect(MarkLeft(), option.rect.top(), kPictureSize, option.rect.height()),
                    palette().color(QPalette::Active, QPalette::Base));
  gui::PaintViewRow(*this, *painter, option, index, justify, gui::UnfocusedSelection::Highlight, kPictureSize);
  // Drawn after the row, so that the row's painting cannot cover it, and centred in height: in a
  // row 20 high with its top at 40, the mark starts at 40 + (20 - 16) / 2 = 42.
  const QPixmap mark = MarkPixmap(index.data(SelectiveTableModel::kMarkRole).toInt());
  if (!mark.isNull()) painter->drawPixmap(MarkLeft(), option.rect.top() + (option.rect.height() - kPictureSize) / 2, mark);
}

void CSelectiveRecpRightPane::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const QModelIndex index = indexAt(at);
  if (event->button() == Qt::LeftButton && index.isValid() && HitsMark(at.x(), MarkLeft(), kPictureSize)) {
    const std::string guid = table_->guids()[static_cast<std::size_t>(index.row())];
    if (ToggleMark(doc_.selective(), guid, Writer())) table_->RowChanged(index.row());
  }
  // The base class gets the press in either case, so a click on a mark is also handled as an
  // ordinary click on the row.
  CListViewEx::mousePressEvent(event);
}

// Both callbacks capture this pane, so a writer must not outlive it.
SelectiveWriter CSelectiveRecpRightPane::Writer() {
  return {[this](const std::string& guid, std::int32_t value) { doc_.SetIgnore(guid, value); },
          [this](const std::string& guid) { doc_.RemoveSelectiveItem(guid); }};
}

// Pairs each selected row with its GUID, in rising row order; Qt promises no order for
// selectedRows(), hence the sort.
std::vector<std::pair<std::size_t, std::string>> CSelectiveRecpRightPane::Selected() const {
  std::vector<std::pair<std::size_t, std::string>> out;
  if (!selectionModel()) return out;
  QModelIndexList rows = selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& index : rows)
    out.push_back({static_cast<std::size_t>(index.row()), table_->guids()[static_cast<std::size_t>(index.row())]});
  return out;
}

bool CSelectiveRecpRightPane::HasSelection() const { return selectionModel() && selectionModel()->hasSelection(); }

// The selection is read once, before anything is written, and each of its rows is redrawn
// afterwards, whether or not its mark changed.
void CSelectiveRecpRightPane::Mark(std::int32_t state) {
  const auto selected = Selected();
  std::vector<std::string> guids;
  for (const auto& s : selected) guids.push_back(s.second);
  MarkItems(doc_.selective(), guids, state, Writer());
  for (const auto& s : selected) table_->RowChanged(static_cast<int>(s.first));
}

void CSelectiveRecpRightPane::SelectAll() { selectAll(); }

// Toggles whole rows in one step: with five rows and 1 and 3 selected, 0, 2 and 4 end up selected.
// The test for an empty table keeps the last row's index from being -1.
void CSelectiveRecpRightPane::InvertSelection() {
  if (!selectionModel() || table_->rowCount() == 0) return;
  const QItemSelection all(table_->index(0, 0), table_->index(table_->rowCount() - 1, table_->columnCount() - 1));
  selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

void CSelectiveRecpRightPane::DeleteSelected() {
  const auto selected = Selected();
  BoxPrompt prompt(this);
  const std::vector<std::string> removed =
      DeleteItems(selected, table_->guids().size(), doc_.selective(), prompt, Writer());
  // Only the GUIDs that DeleteItems reports as removed leave the table; if there are none, the
  // selection stays as it is.
  if (removed.empty()) return;
  // Cleared before the rows go, so there is no selection to adjust as each run is removed.
  selectionModel()->clearSelection();
  table_->RemoveGuids(removed);
  ShowCount();
}

// Unlike DeleteSelected, this takes no row out of the table; the rows change at the next Refill.
void CSelectiveRecpRightPane::DeleteAll() {
  BoxPrompt prompt(this);
  DeleteAllItems(prompt, [this] {
    doc_.RemoveAllSelectiveItems();
    doc_.RequestReload();
  });
}

void CSelectiveRecpRightPane::SelectColumns() {
  // The menu disables its entry outside details mode; this test covers other callers too.
  if (view_mode() != kDetailsMode) return;
  CSelectColumnsDlg dialog(CurrentColumns(), window());
  if (dialog.exec() != QDialog::Accepted) return;
  all_ = dialog.columns();
  BuildColumns();
  Refill();
}

// The pane is the menu's parent, but the unique_ptr owns it: a deleted menu leaves its parent, so
// it is not deleted twice. The entry of the current view mode is disabled.
std::unique_ptr<QMenu> CSelectiveRecpRightPane::ContextMenu() {
  auto menu = std::make_unique<QMenu>(this);
  menu->addAction("List", [this] { SetViewMode(kListMode); })->setEnabled(view_mode() != kListMode);
  menu->addAction("Details", [this] { SetViewMode(kDetailsMode); })->setEnabled(view_mode() != kDetailsMode);
  menu->addAction("Select Columns...", [this] { SelectColumns(); })->setEnabled(view_mode() == kDetailsMode);
  if (HasSelection()) {
    menu->addSeparator();
    menu->addAction("Receive", [this] { Receive(); });
    menu->addAction("Ignore", [this] { Ignore(); });
    menu->addAction("Delete", [this] { DeleteSelected(); });
  }
  return menu;
}

void CSelectiveRecpRightPane::contextMenuEvent(QContextMenuEvent* event) { ContextMenu()->exec(event->globalPos()); }

void CSelectiveRecpRightPane::showEvent(QShowEvent* event) {
  CListViewEx::showEvent(event);
  // A Refill while hidden writes no status text, so the count is shown when the pane appears.
  ShowCount();
}

}  // namespace tovra::viewer
