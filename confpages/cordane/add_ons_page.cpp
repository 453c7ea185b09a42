/*
 * Lists the installed add-ons and removes the selected one on a worker thread. LoadList fills
 * add_ons_ and the rows in the same order, so a row number finds its record. OnRemove sets
 * removing_ and starts the worker, which posts its result to the window thread; there RemovalDone
 * clears the flag, reloads the list and reports. The Remove button is worked out again when the
 * selection, the list or the flag changes.
 */
#include "confpages/cordane/add_ons_page.h"

#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>

#include "confpages/model/service_scripts.h"
#include "gui/message_box_type.h"
#include "gui/qt_metrics.h"

namespace tovra {

CAddOnsPage::CAddOnsPage(std::unique_ptr<UninstallScriptRunner> scripts, HelpOpener help)
    : scripts_(scripts ? std::move(scripts) : StationUninstallScripts()), help_(kHelpContext, std::move(help)) {}

BOOL CAddOnsPage::OnInitDialog() {
  // Sized before the children exist: resizeEvent does nothing while list_ is null, and the first
  // column width below is taken from this size.
  resize(sizeHint());
  help_.Load();
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("list"));
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setHeaderLabels({QStringLiteral("Component")});
  list_->header()->setSectionsMovable(false);
  list_->setColumnWidth(0, std::max(0, width() - 4));
  remove_ = new QPushButton(QStringLiteral("Remove"), this);
  remove_->setObjectName(QStringLiteral("remove"));
  connect(remove_, &QPushButton::clicked, this, [this] { OnRemove(); });
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateRemoveButton(); });
  LoadList();
  UpdateRemoveButton();
  return 1;
}

BOOL CAddOnsPage::PreTranslateMessage(MSG* msg) {
  if (msg->message != WM_KEYDOWN || msg->wParam != VK_F5) return 0;
  Reload();
  return 1;
}

LRESULT CAddOnsPage::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // A removal has already taken effect by itself, so APPLY has nothing to store and does the
    // same as REFRESH.
    case WM_CONFPAGE_APPLY:
    case WM_CONFPAGE_REFRESH:
      Reload();
      return 1;
    case WM_CONFPAGE_HELP: return help_.OnHelp();
    case WM_CONFPAGE_HASHELP: return help_.OnHasHelp();
    default: return CConfigPage::WindowProc(message, wparam, lparam);
  }
}

QSize CAddOnsPage::sizeHint() const { return gui::DialogRect(font(), {0, 0, 222, 131}).size(); }

void CAddOnsPage::resizeEvent(QResizeEvent* event) {
  CConfigPage::resizeEvent(event);
  if (!list_) return;
  const QRect button = gui::DialogRect(font(), {0, 0, 50, 14});
  // The list leaves 21 dialog units free at the bottom. The button takes the lowest 14 of them,
  // which keeps a gap of 7 between the two.
  const QRect bottom = gui::DialogRect(font(), {0, 0, 0, 21});
  const int w = width();
  const int h = height();
  list_->setGeometry(0, 0, w, std::max(0, h - bottom.height()));
  list_->setColumnWidth(0, std::max(0, w - 4));
  remove_->setGeometry(std::max(0, w - button.width()), std::max(0, h - button.height()), button.width(),
                       button.height());
}

void CAddOnsPage::Reload() {
  add_ons_.clear();
  list_->clear();
  LoadList();
  SetModified(0);
  UpdateRemoveButton();
}

void CAddOnsPage::LoadList() {
  add_ons_ = LoadAddOns();
  for (const AddOnInfo& info : add_ons_) {
    auto* item = new QTreeWidgetItem(list_, {QString::fromStdString(info.display_name)});
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  }
}

// The pointer leads into add_ons_ and is good only until the next reload. The range check covers a
// row that has no record, as when add_ons_ is already emptied and the list is not.
const AddOnInfo* CAddOnsPage::Selected() const {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return nullptr;
  const int row = list_->indexOfTopLevelItem(selected.front());
  return row >= 0 && static_cast<std::size_t>(row) < add_ons_.size() ? &add_ons_[static_cast<std::size_t>(row)]
                                                                      : nullptr;
}

void CAddOnsPage::UpdateRemoveButton() {
  const AddOnInfo* info = Selected();
  const bool enable = info && info->removable && !removing_;
  // Disabling the focused button would send the focus on along the tab chain;
  // it goes to the list instead.
  const bool had_focus = remove_->hasFocus();
  remove_->setEnabled(enable);
  if (!enable && had_focus) list_->setFocus();
}

// The worker uses scripts_ through this, so it must have ended before the members are destroyed.
CAddOnsPage::~CAddOnsPage() {
  // The service's answer is waited for within its time-out (service_scripts.h).
  if (worker_.joinable()) worker_.join();
  // The worker's queued call will find its QPointer null and skip RemovalDone, so the override
  // cursor set by OnRemove is taken back here.
  if (removing_) QApplication::restoreOverrideCursor();
}

void CAddOnsPage::OnRemove() {
  if (removing_) return;
  const AddOnInfo* info = Selected();
  if (!info || !info->removable) return;
  // The service may take its time to answer: the removal runs beside the
  // window, which goes on painting under the busy cursor.
  removing_ = true;
  UpdateRemoveButton();  // off, the focus going to the list
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // Assigning to a std::thread that is still joinable would end the program, so the previous one
  // is joined first.
  if (worker_.joinable()) worker_.join();  // ended: its answer has arrived
  // The record is copied because F5 or a refresh may replace add_ons_ while the thread runs.
  worker_ = std::thread([this, info = *info, self = QPointer<CAddOnsPage>(this)]() mutable {
    const RemovalResult result = RemoveAddOn(info, *scripts_);
    // Checked on the window thread, where the page is deleted.
    QMetaObject::invokeMethod(
        qApp, [self = std::move(self), result] {
          if (self) self->RemovalDone(result);
        },
        Qt::QueuedConnection);
  });
}

// Runs on the window thread. The flag is cleared before Reload, whose button update reads it, and
// the cursor is restored before a message can open. An empty message means there is nothing to
// tell.
void CAddOnsPage::RemovalDone(RemovalResult result) {
  removing_ = false;
  QApplication::restoreOverrideCursor();
  Reload();
  if (const std::string message = RemovalMessage(result); !message.empty()) {
    ShowMessage(message, gui::MB_OK | gui::MB_ICONWARNING);
  }
}

}  // namespace tovra
