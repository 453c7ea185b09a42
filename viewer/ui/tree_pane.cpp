/*
 * Mirrors a tree of PathNodes in a QTreeWidget: the node tree is filled first, then Sync makes the
 * missing items, and two maps lead from node to item and back. A selection, by the operator or by
 * Choose, reaches SelectionChanged, which finds the node and calls the virtual Chosen. The folder
 * tree then sets the document's directory and notifies the files list; the group tree sets its
 * list's group and posts a refill. The maps hold plain pointers, so items, maps and nodes must be
 * cleared together.
 */
#include "viewer/ui/tree_pane.h"

#include <QHeaderView>

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "viewer/ui/pictures.h"
#include "viewer/ui/selective_pane.h"

namespace tovra::viewer {

CTreePane::CTreePane(CVeskalDoc& doc, QWidget* parent) : CTreePane(doc, PANE_TREE, parent) {}

CTreePane::CTreePane(CVeskalDoc& doc, unsigned bit, QWidget* parent) : QTreeWidget(parent), doc_(doc), bit_(bit) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFocusPolicy(Qt::StrongFocus);
  setIconSize(QSize(kPictureSize, kPictureSize));
  setFrameShape(QFrame::Box);
  // The column is as wide as its widest shown folder, so that a long name
  // scrolls sideways instead of being cut at the pane's edge.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
}

CTreePane::~CTreePane() {
  if (registered_) doc_.RegisterPane(bit_, nullptr);
}

void CTreePane::OnInitialUpdate() {
  doc_.RegisterPane(bit_, this);
  registered_ = true;
  RebuildTree();
}

void CTreePane::PostUpdated(std::uint32_t key) {
  // The key is copied into the queued call, and the virtual ApplyTreeUpdate lets each tree decide
  // what to do with it.
  QMetaObject::invokeMethod(this, [this, key] { ApplyTreeUpdate(key); }, Qt::QueuedConnection);
}

void CTreePane::ApplyTreeUpdate(std::uint32_t key) {
  if (key == 0) {
    RebuildTree();
    return;
  }
  if (const std::optional<LogEntry> row = doc_.files().Find(key)) {
    // insert() reports true only for a folder not yet held, so AddPath runs once for each folder.
    // A key whose row is gone changes nothing.
    if (folders_.insert(row->directory).second) top_.AddPath(row->directory, kDirectoryRules);
    Sync();
  }
}

void CTreePane::Clear() {
  // Clearing the selection emits itemSelectionChanged; the flag makes SelectionChanged ignore it,
  // so the document keeps its selected directory.
  clearing_ = true;
  clearSelection();
  clear();
  items_.clear();
  nodes_.clear();
  top_ = PathNode("");
  folders_.clear();
  clearing_ = false;
}

void CTreePane::RebuildTree() {
  std::vector<std::string> folders = FileDirectories(doc_.files());
  // These views point into the strings of folders, so the set must not be read once the loops
  // below start moving them away.
  const std::unordered_set<std::string_view> now(folders.begin(), folders.end());
  // If the tree holds A and B and the files give A, B and C, only C is added; if they give A and
  // C, B has gone and the tree is built anew. An empty tree takes the full path too, which can
  // choose a folder.
  const bool only_added = !folders_.empty() && std::all_of(folders_.begin(), folders_.end(), [&](const std::string& f) {
    return now.count(f) != 0;
  });
  if (only_added) {
    // A poll only adds rows: the new folders join the items there are, and
    // the choice stays; the files list reads its folder again.
    for (std::string& folder : folders) {
      if (folders_.count(folder)) continue;
      top_.AddPath(folder, kDirectoryRules);
      folders_.insert(std::move(folder));
    }
    Sync();
    doc_.NotifyPanes(0, PANE_FILES);
    return;
  }
  std::string kept = doc_.selected_directory();
  Clear();
  for (std::string& folder : folders) {
    top_.AddPath(folder, kDirectoryRules);
    folders_.insert(std::move(folder));
  }
  // The newest folder stands in only when none was selected; a selected folder that has gone
  // leaves the tree without a choice.
  if (kept.empty()) kept = NewestDirectory(doc_.files());
  Sync();
  // Choose notifies the files list through the selection signal and Chosen; the other branch does
  // so directly, so the list is told either way.
  if (const PathNode* node = FindDirectory(top_, kept))
    Choose(*node);
  else
    doc_.NotifyPanes(0, PANE_FILES);
}

void CTreePane::Sync() {
  static const QIcon icon = FolderIcon();
  // A walk with its own stack: an announced name may nest deeply.
  std::vector<std::pair<const PathNode*, QTreeWidgetItem*>> pending{{&top_, nullptr}};
  while (!pending.empty()) {
    const auto [node, item] = pending.back();
    pending.pop_back();
    for (const auto& child : node->children()) {
      // For a new node the lookup inserts a null entry, and the reference lets the lines below
      // fill it. Known nodes keep their items, and with them their expansion and selection.
      QTreeWidgetItem*& shown = items_[child.get()];
      if (!shown) {
        shown = item ? new QTreeWidgetItem(item) : new QTreeWidgetItem(this);
        shown->setText(0, QString::fromStdString(child->text()));
        shown->setIcon(0, icon);
        nodes_[shown] = child.get();
      }
      pending.push_back({child.get(), shown});
    }
  }
}

QTreeWidgetItem* CTreePane::ItemOf(const PathNode* node) const {
  const auto it = items_.find(node);
  return it == items_.end() ? nullptr : it->second;
}

void CTreePane::Choose(const PathNode& node) {
  QTreeWidgetItem* item = ItemOf(&node);
  if (!item) return;
  for (QTreeWidgetItem* up = item->parent(); up; up = up->parent()) up->setExpanded(true);
  setCurrentItem(item);
  item->setSelected(true);
  scrollToItem(item);
}

void CTreePane::SelectionChanged() {
  if (clearing_) return;
  const QList<QTreeWidgetItem*> selected = selectedItems();
  // An empty selection keeps the last chosen node in force.
  if (selected.isEmpty()) return;
  const auto it = nodes_.find(selected.front());
  if (it != nodes_.end()) Chosen(*it->second);
}

void CTreePane::Chosen(const PathNode& node) {
  doc_.set_selected_directory(DirectoryOf(node));
  doc_.NotifyPanes(0, PANE_FILES);
}

CSelectiveRecpTreePane::CSelectiveRecpTreePane(CVeskalDoc& doc, QWidget* parent)
    : CTreePane(doc, PANE_SELECTIVE_TREE, parent) {}

// Ignores the key: any notice rebuilds all the groups.
void CSelectiveRecpTreePane::ApplyTreeUpdate(std::uint32_t) { RebuildTree(); }

void CSelectiveRecpTreePane::RebuildTree() {
  // Read before the rebuild so that the same group can be chosen again; without a list, the root
  // is chosen.
  const std::string kept = list_ ? list_->selected_group() : default_selection_;
  Clear();
  AddSelectiveGroups(top(), doc_.selective());
  Sync();
  if (const PathNode* node = FindGroup(top(), kept))
    Choose(*node);
  else
    doc_.NotifySelectivePanes(0, PANE_SELECTIVE_LIST);
}

void CSelectiveRecpTreePane::Chosen(const PathNode& node) {
  if (!list_) return;
  list_->set_selected_group(GroupOf(node));
  // Posted rather than called, so the refill runs after the selection signal has returned.
  list_->PostUpdated(0);
}

}  // namespace tovra::viewer
