/*
 * Fills a list with row keys taken from the document's map and keeps it in step with later
 * changes. OnInitialUpdate registers the pane and fills it; notices then come through PostUpdated
 * and PostRemoved, which queue the work for the pane's own thread. Refill and SortColumn work in
 * place or hand a job to RunInBackground, whose result returns through Finish. While busy_ marks
 * such a job, refill requests are remembered in refill_pending_ and changed keys in pending_keys_,
 * and Finish settles both. The worker touches none of these members itself.
 */
#include "viewer/ui/list_pane.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <utility>

#include "gui/box_over_window.h"
#include "gui/message_box_type.h"
#include "gui/row_layout.h"
#include "platform/shell_open.h"
#include "viewer/model/list_actions.h"
#include "viewer/ui/box_prompt.h"
#include "viewer/ui/select_columns_dlg.h"

namespace tovra::viewer {
namespace {

// Above this many rows a refill shows the busy cursor.
constexpr std::size_t kLargeList = 20000;

}  // namespace

// Map() is called here while members are still being initialised. It reads kind_ and doc_, which
// are declared before table_ and so are ready.
CListPane::CListPane(LogPane kind, const char* key_path, CVeskalDoc& doc, QWidget* parent)
    : CListViewEx(parent),
      kind_(kind),
      key_path_(key_path),
      doc_(doc),
      all_(DefaultColumns(kind)),
      table_(new LogTableModel(kind, Map(), this)),
      opener_([](const std::string& path) { OpenDocument(path); }) {
  RegistryKey key(HKEY_CURRENT_USER, key_path_);
  ReadColumnSettings(key, all_);
  // The model must be set before BuildColumns, because the header has sections to size only for a
  // model's columns.
  setModel(table_);
  BuildColumns();
  connect(header(), &QHeaderView::sectionClicked, this, [this](int section) { SortColumn(section); });
}

CListPane::~CListPane() {
  // Joined first, since the job uses this pane and its map. Finish and FinishDeleting can no
  // longer run after this, so each cursor still outstanding is taken off here, one for each flag.
  if (worker_.joinable()) worker_.join();
  if (busy_) QApplication::restoreOverrideCursor();
  if (deleting_) QApplication::restoreOverrideCursor();
  if (registered_) doc_.RegisterPane(kind_ == LogPane::Files ? PANE_FILES : PANE_TRANSMISSIONS, nullptr);
  // The header belongs to the base class and still exists here, so the widths can be read.
  SaveSettings();
}

LogMap& CListPane::Map() { return kind_ == LogPane::Files ? doc_.files() : doc_.transmissions(); }

void CListPane::OnInitialUpdate() {
  // Registered before filling: a change made during the fill is queued and applied after it, not
  // missed.
  doc_.RegisterPane(kind_ == LogPane::Files ? PANE_FILES : PANE_TRANSMISSIONS, this);
  registered_ = true;
  Refill();
}

void CListPane::PostUpdated(std::uint32_t key) {
  // Called from the document's thread, so the widget is not touched here. Qt drops the queued call
  // if the pane is destroyed first.
  QMetaObject::invokeMethod(this, [this, key] { ApplyUpdate(key); }, Qt::QueuedConnection);
}

void CListPane::BuildColumns() {
  shown_ = ShownColumns(all_);
  table_->SetColumns(shown_);
  // A time column opens wide enough for a whole time, which is what it is for.
  int time_width = 0;
  // AM and PM differ in width in most fonts, so the wider one counts: texts of 118 and 116 pixels
  // give 118 plus the cell offset.
  for (const QString& time : {QStringLiteral("12/31/99 12:59:59 AM"), QStringLiteral("12/31/99 12:59:59 PM")})
    time_width = std::max(time_width, fontMetrics().horizontalAdvance(time) + gui::kOtherColumnOffset);
  SizeColumns(shown_, 0, [time_width](const ColumnInfo& c) {
    return c.kind == kTxStartColumn || c.kind == kRxStartColumn || c.kind == kRxStopColumn ? time_width : 0;
  });
  ApplyViewMode();
}

std::vector<ColumnInfo> CListPane::CurrentColumns() const { return WidthsNow(all_); }

void CListPane::SaveSettings() {
  RegistryKey key(HKEY_CURRENT_USER, key_path_);
  SaveColumnSettings(key, CurrentColumns());
}

namespace {
// No size means that another thread holds the map. That counts as large, so the waiting is done on
// the worker. Exactly 20000 rows is large too; 19999 is not.
bool Large(const LogMap& map) {
  const std::optional<std::size_t> size = map.TrySize();
  return !size || *size >= kLargeList;
}
}  // namespace

void CListPane::Refill() {
  // Only one job runs at a time. Any number of requests during it lead to a single further refill,
  // started by Finish.
  if (busy_) {
    refill_pending_ = true;
    return;
  }
  progress_text_.clear();
  // Read here because the worker may not query the widget; the job gets copies of this flag and of
  // the selected directory.
  const bool visible = isVisible();
  if (Large(Map())) {
    RunInBackground([this, visible, directory = doc_.selected_directory()] {
      return RefillKeys(kind_, Map(), directory, [this, visible] {
        // The progress text belongs to the interface thread, so the worker posts each dot to it.
        if (visible) QMetaObject::invokeMethod(this, [this] { progress_text_ += '.'; }, Qt::QueuedConnection);
      });
    });
    return;
  }
  std::vector<std::uint32_t> keys = RefillKeys(kind_, Map(), doc_.selected_directory(), [&] {
    if (visible) progress_text_ += '.';
  });
  table_->Reset(std::move(keys));
  for (std::uint32_t key : std::exchange(pending_keys_, {})) table_->ApplyKey(key, doc_.selected_directory());
  ShowCount(true);
}

void CListPane::RunInBackground(std::function<std::vector<std::uint32_t>()> job) {
  // Set before the thread starts, so that notices handled from now on are put aside for Finish.
  busy_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  setEnabled(false);
  if (worker_.joinable()) worker_.join();  // finished: its result has arrived
  worker_ = std::jthread([this, job = std::move(job)] {
    std::vector<std::uint32_t> keys = job();
    // The keys are moved through both lambdas, which avoids copying a long list; mutable is what
    // allows the second move.
    QMetaObject::invokeMethod(this, [this, keys = std::move(keys)]() mutable { Finish(std::move(keys)); },
                              Qt::QueuedConnection);
  });
}

void CListPane::Finish(std::vector<std::uint32_t> keys) {
  // Cleared before anything else, since the Refill below would otherwise see the pane busy and
  // merely note another request.
  busy_ = false;
  setEnabled(true);
  QApplication::restoreOverrideCursor();
  if (refill_pending_) {
    // A notice asked for a refill meanwhile: these keys may be out of date.
    refill_pending_ = false;
    // These changes are already in the map that the new refill reads.
    pending_keys_.clear();
    Refill();
    return;
  }
  table_->Reset(std::move(keys));
  // Replayed after Reset, which would otherwise overwrite them with the older result. The exchange
  // leaves the member empty for the next job.
  for (std::uint32_t key : std::exchange(pending_keys_, {})) table_->ApplyKey(key, doc_.selected_directory());
  ShowCount(true);
}

void CListPane::ApplyUpdate(std::uint32_t key) {
  // Key 0 stands for the list as a whole. The row store decides, from whether the pane is visible,
  // if a refill is due now; showEvent asks it again later. This comes before the busy test because
  // Refill handles that case itself.
  if (key == 0) {
    if (table_->rows().ApplyUpdate(0, isVisible(), std::nullopt, doc_.selected_directory()) == ListChange::Refill)
      Refill();
    return;
  }
  if (busy_) {
    // Replayed on the result, which may have been taken before this change.
    pending_keys_.push_back(key);
    return;
  }
  table_->ApplyKey(key, doc_.selected_directory());
  ShowCount(isVisible());
}

void CListPane::SortColumn(int position) {
  if (position < 0 || position >= static_cast<int>(shown_.size())) return;
  // The position counts shown columns only, so it indexes shown_ and not all_.
  const int kind = shown_[static_cast<std::size_t>(position)].kind;
  if (busy_) return;
  // Click records the new sort state, so it comes after the busy test: a click that is ignored
  // must not change the direction.
  const bool descending = sort_.Click(kind);
  // The size itself is not used here; an empty result says that the map is held and sorting in
  // place would have to wait.
  if (table_->listed() >= kLargeList || !Map().TrySize()) {
    // The job sorts a copy of the keys, leaving the table's own rows to the interface thread.
    RunInBackground([this, keys = table_->rows().keys(), kind, descending] {
      return SortedKeys(keys, Map(), kind, descending);
    });
    return;
  }
  table_->Reset(SortedKeys(table_->rows().keys(), Map(), kind, descending));
}

void CListPane::SelectColumns() {
  if (view_mode() != kDetailsMode) return;
  CSelectColumnsDlg dialog(CurrentColumns(), window());
  if (dialog.exec() == QDialog::Accepted) TakeColumns(dialog.columns());
}

void CListPane::TakeColumns(std::vector<ColumnInfo> all) {
  all_ = std::move(all);
  BuildColumns();
  Refill();
}

std::vector<std::pair<std::size_t, std::uint32_t>> CListPane::SelectedPositions() const {
  std::vector<std::pair<std::size_t, std::uint32_t>> out;
  if (!selectionModel()) return out;
  QModelIndexList rows = selectionModel()->selectedRows();
  // Qt returns selected rows in no promised order. After sorting, front() is the topmost: rows 9,
  // 2, 5 become 2, 5, 9.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& index : rows)
    out.push_back({static_cast<std::size_t>(index.row()), table_->KeyAt(index.row())});
  return out;
}

bool CListPane::CanViewPlay() const {
  const auto selected = SelectedPositions();
  // Find may return nothing although the row is still listed, and the null pointer below passes
  // that on. The cast is needed because Map() is not const.
  const std::optional<LogEntry> first =
      selected.empty() ? std::nullopt : const_cast<CListPane*>(this)->Map().Find(selected.front().second);
  return ViewPlayEnabled(kind_, selected.size(), first ? &*first : nullptr);
}

void CListPane::ViewPlay() {
  if (!CanViewPlay()) return;
  OpenKey(SelectedPositions().front().second);
}

void CListPane::OpenKey(std::uint32_t key) {
  // The row is copied and the map's lock released before anything is asked.
  const std::optional<LogEntry> row = Map().Find(key);
  // The entry can have left the map before its notice reached this list.
  if (!row) return;
  switch (OpenActionOf(kind_, *row)) {
    case OpenAction::Open:
      opener_(EntryPath(*row));
      break;
    case OpenAction::AskDecode:
      gui::ShowOverWindow(this, DecodeQuestion(*row), "", gui::MB_YESNO);
      break;
    case OpenAction::None:
      break;
  }
}

void CListPane::DeleteSelected() {
  if (deleting_) return;  // one deletion at a time: its rows are still listed
  const auto selected = SelectedPositions();
  if (selected.empty()) return;
  BoxPrompt prompt(this);
  // A question runs its own event loop, in which the pane may be destroyed; self then becomes
  // null.
  QPointer<CListPane> self(this);
  std::vector<std::uint32_t> keys;
  for (const auto& s : selected) keys.push_back(s.second);
  // By key: a reload while a question is up may move every row.
  std::vector<LogDeletion> rows;
  // Gathers the rows without deleting, so the document receives them in one call after the last
  // question.
  const auto ask = [&](std::uint32_t key, bool with_files) { rows.push_back({key, with_files}); };
  if (kind_ == LogPane::Files)
    DeleteFiles(keys, Map(), prompt, ask);
  else
    DeleteTransmissions(keys, Map(), prompt, ask);
  // Tested before any member is used again. With no rows gathered, no deletion starts and no
  // cursor is set.
  if (!self || rows.empty()) return;
  // The rows stay listed until the database has let them go; the window goes
  // on meanwhile under the busy cursor.
  deleting_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  if (kind_ == LogPane::Files)
    doc_.RemoveFileEntries(std::move(rows));
  else
    doc_.RemoveTransmissions(std::move(rows));
}

void CListPane::PostRemoved(const std::vector<std::uint32_t>& keys, bool deleted) {
  // The keys are captured by value, as the caller's vector need not outlive this call.
  QMetaObject::invokeMethod(this, [this, keys, deleted] { FinishDeleting(keys, deleted); }, Qt::QueuedConnection);
}

void CListPane::FinishDeleting(const std::vector<std::uint32_t>& keys, bool deleted) {
  // Without a running deletion there is no busy cursor of this pane's to remove.
  if (!deleting_) return;
  deleting_ = false;
  QApplication::restoreOverrideCursor();
  // The transmissions list takes its rows out with the document's notices.
  if (deleted && kind_ == LogPane::Files) table_->RemoveKeys(keys);
  ShowCount(true);
}

std::unique_ptr<QMenu> CListPane::ContextMenu() {
  auto menu = std::make_unique<QMenu>(this);
  QAction* list = menu->addAction("List", [this] { SetViewMode(kListMode); });
  QAction* details = menu->addAction("Details", [this] { SetViewMode(kDetailsMode); });
  QAction* select = menu->addAction("Select Columns...", [this] { SelectColumns(); });
  list->setEnabled(view_mode() != kListMode);
  details->setEnabled(view_mode() != kDetailsMode);
  select->setEnabled(view_mode() == kDetailsMode);
  const auto selected = SelectedPositions();
  if (!selected.empty()) {
    menu->addSeparator();
    menu->addAction("Delete", [this] { DeleteSelected(); });
    // Offered for a single row only, and greyed when that row cannot be opened.
    if (selected.size() == 1) menu->addAction("View/Play", [this] { ViewPlay(); })->setEnabled(CanViewPlay());
  }
  return menu;
}

void CListPane::ShowCount(bool flag) {
  if (!flag) return;
  count_text_ = std::to_string(table_->listed()) + " item(s)";
  if (status_) status_(count_text_);
}

void CListPane::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    const auto selected = SelectedPositions();
    if (EnterOpens(selected.size())) OpenKey(selected.front().second);
    // Enter is consumed even when nothing opens, so the base class does not act on it as well.
    event->accept();
    return;
  }
  CListViewEx::keyPressEvent(event);
}

void CListPane::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) {
    CListViewEx::mouseDoubleClickEvent(event);
    return;
  }
  // The base class is not called for a row, so it adds no handling of its own to the opening.
  OpenKey(table_->KeyAt(index.row()));
}

void CListPane::ItemActivated(const QModelIndex& index) {
  if (index.isValid()) OpenKey(table_->KeyAt(index.row()));
}

void CListPane::contextMenuEvent(QContextMenuEvent* event) {
  std::unique_ptr<QMenu> menu = ContextMenu();
  menu->exec(event->globalPos());
}

void CListPane::showEvent(QShowEvent* event) {
  CListViewEx::showEvent(event);
  // Posted, not called, so the refill starts after the show event has been handled.
  if (table_->rows().Shown()) PostUpdated(0);
}

TransmissionListPane::TransmissionListPane(CVeskalDoc& doc, QWidget* parent)
    : CListPane(LogPane::Transmissions, kTransPaneKey, doc, parent) {}

ExploreFilesListPane::ExploreFilesListPane(CVeskalDoc& doc, QWidget* parent)
    : CListPane(LogPane::Files, kFilePaneKey, doc, parent) {}

}  // namespace tovra::viewer
