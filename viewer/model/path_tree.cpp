/*
 * Builds and searches a tree of path parts. AddPath and FindPath both cut a path from the left
 * with SplitPath and step down through Child one part at a time, while Path climbs the parent
 * links and joins the texts again. Each node owns its children through unique_ptr, so the back
 * pointers to a parent stay good when a children vector grows.
 */
#include "viewer/model/path_tree.h"

#include "platform/ascii_case.h"

namespace tovra::viewer {
namespace {

bool Same(std::string_view a, std::string_view b, const PathRules& rules) {
  return rules.ignore_case ? EqualNoCase(a, b) : a == b;
}

struct Split {
  std::string_view head;
  std::string_view rest;
};

// With '/', "/recv/a" gives an empty head and the rest "recv/a"; "a" and "a/" both give head "a"
// and an empty rest, so a trailing separator adds no part.
Split SplitPath(std::string_view path, char separator) {
  const std::size_t at = path.find(separator);
  if (at == std::string_view::npos) return {path, {}};
  return {path.substr(0, at), path.substr(at + 1)};
}

}  // namespace

PathNode* PathNode::Child(std::string_view text, const PathRules& rules) {
  for (const auto& child : children_)
    if (Same(child->text_, text, rules)) return child.get();
  return nullptr;
}

void PathNode::AddPath(std::string_view path, const PathRules& rules) {
  PathNode* node = this;
  while (!path.empty()) {
    const Split split = SplitPath(path, rules.separator);
    const std::string head = split.head.empty() ? std::string(1, rules.separator) : std::string(split.head);
    PathNode* child = node->Child(head, rules);
    if (!child) child = node->children_.emplace_back(std::make_unique<PathNode>(head, node)).get();
    node = child;
    path = split.rest;
  }
}

PathNode* PathNode::FindPath(std::string_view path, const PathRules& rules) {
  PathNode* node = this;
  while (!path.empty()) {
    Split split = SplitPath(path, rules.separator);
    // The root is added under the separator's own text.
    const std::string root(1, rules.separator);
    // The head now views root, which lives until the end of this pass, long enough for Child.
    if (split.head.empty() && rules.find_root) split.head = root;
    node = node->Child(split.head, rules);
    if (!node) return nullptr;
    path = split.rest;
  }
  return node == this ? nullptr : node;
}

std::string PathNode::Path(const PathRules& rules) const {
  std::vector<const PathNode*> chain;
  // The topmost node has no parent and is left out, so its text never enters the path.
  for (const PathNode* n = this; n && n->parent_; n = n->parent_) chain.push_back(n);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty() && path.back() != rules.separator) path += rules.separator;
    path += (*it)->text_;
  }
  return path;
}

}  // namespace tovra::viewer
