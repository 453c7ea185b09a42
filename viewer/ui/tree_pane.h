// The two trees of the viewer. CTreePane shows the folders of every received
// file; choosing one makes it the document's selected directory, which the
// files list shows. CSelectiveRecpTreePane shows the groups of the
// selective items under the one root item "\"; choosing one makes it the
// group its selective list shows.
//
// - The tree mirrors a PathNode tree (tree_build.h), rebuilt from the maps
//   under their locks; a rebuild chooses the kept folder or group again, and
//   the folder tree with no kept folder chooses the newest file's. The
//   folder tree is built from the files' distinct folders, not their rows,
//   and when none of its folders has gone it only adds the new ones.
// - The folder column is as wide as its widest item and scrolls sideways.
// - The document's notices arrive from its database thread and are posted to
//   the user-interface thread.
#pragma once

#include <QTreeWidget>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "viewer/model/tree_build.h"
#include "viewer/model/veskal_doc.h"

namespace tovra::viewer {

class CSelectiveRecpRightPane;

class CTreePane : public QTreeWidget, public ViewerPane {
 public:
  explicit CTreePane(CVeskalDoc& doc, QWidget* parent = nullptr);
  ~CTreePane() override;

  // Registers with the document and builds the tree.
  virtual void OnInitialUpdate();
  void PostUpdated(std::uint32_t key) override;
  // Key 0 rebuilds; another key adds the folder of that file row.
  virtual void ApplyTreeUpdate(std::uint32_t key);
  virtual void RebuildTree();

  // The item shown for a node; null when there is none.
  QTreeWidgetItem* ItemOf(const PathNode* node) const;
  PathNode& top() { return top_; }

 protected:
  CTreePane(CVeskalDoc& doc, unsigned bit, QWidget* parent);
  // Makes an item for every node that has none yet.
  void Sync();
  // Clears the tree and the nodes, choosing nothing.
  void Clear();
  // Chooses the node's item, opening its parents.
  void Choose(const PathNode& node);
  // The operator or a rebuild chose node.
  virtual void Chosen(const PathNode& node);

  CVeskalDoc& doc_;

 private:
  void SelectionChanged();

  unsigned bit_;
  bool registered_ = false;
  PathNode top_{""};
  std::unordered_map<const PathNode*, QTreeWidgetItem*> items_;
  std::unordered_map<const QTreeWidgetItem*, const PathNode*> nodes_;
  // The files' folders the tree holds (the folder tree's only).
  std::unordered_set<std::string> folders_;
  bool clearing_ = false;
};

class CSelectiveRecpTreePane final : public CTreePane {
 public:
  explicit CSelectiveRecpTreePane(CVeskalDoc& doc, QWidget* parent = nullptr);

  // The list this tree drives (set by the main frame; not owned).
  void SetList(CSelectiveRecpRightPane* list) { list_ = list; }
  void ApplyTreeUpdate(std::uint32_t key) override;
  void RebuildTree() override;

 protected:
  void Chosen(const PathNode& node) override;

 private:
  CSelectiveRecpRightPane* list_ = nullptr;
  std::string default_selection_ = "\\";
};

}  // namespace tovra::viewer
