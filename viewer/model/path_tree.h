// The folders of a tree pane apart from the widget: a path is split at its
// separator and each part found or added under the item before it, in the
// order the parts first came. The directory tree splits at "/" and compares
// names exactly, as Linux does; the selective tree splits at "\" and
// compares without regard to case. An empty first part is added as the root,
// shown as the separator itself, and the path of an item never doubles it;
// only the directory tree finds the root again by an empty first part (a
// selective group is never the root).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::viewer {

struct PathRules {
  char separator;
  bool ignore_case;
  bool find_root;
};
inline constexpr PathRules kDirectoryRules{'/', false, true};
inline constexpr PathRules kSelectiveRules{'\\', true, false};

class PathNode {
 public:
  explicit PathNode(std::string text, PathNode* parent = nullptr) : text_(std::move(text)), parent_(parent) {}

  const std::string& text() const { return text_; }
  PathNode* parent() const { return parent_; }
  const std::vector<std::unique_ptr<PathNode>>& children() const { return children_; }

  // Adds path under this item; an empty path adds nothing.
  void AddPath(std::string_view path, const PathRules& rules);
  // The item path names under this item; nullptr when there is none.
  PathNode* FindPath(std::string_view path, const PathRules& rules);
  // The texts from the top item down to this one, joined by the separator.
  std::string Path(const PathRules& rules) const;

 private:
  PathNode* Child(std::string_view text, const PathRules& rules);

  std::string text_;
  PathNode* parent_;
  std::vector<std::unique_ptr<PathNode>> children_;
};

}  // namespace tovra::viewer
