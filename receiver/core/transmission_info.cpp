/*
 * Keeps records in a tree of nodes joined by raw links, with index_ beside it mapping a parent and
 * an id to the child. Lookups go through the index and walks through the links, so adding or
 * removing a node has to change both. Setting a record copies the caller's bytes into the node,
 * while reading hands out a pointer to the node's own buffer, which lasts until that record is
 * replaced or deleted.
 */
#include "receiver/core/transmission_info.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tovra {

// The links own nothing: destroying a node frees its bytes alone, and whoever removes it must free
// its children and index entries too. The root keeps id 0 and a null parent and has no index
// entry.
struct TransmissionNode {
  std::uint32_t id = 0;
  std::int32_t length = 0;
  std::unique_ptr<unsigned char[]> data;
  TransmissionNode* parent = nullptr;
  TransmissionNode* prev = nullptr;  // the newer sibling
  TransmissionNode* next = nullptr;
  TransmissionNode* first_child = nullptr;
};

// Siblings share the pointer's hash; multiplying the id spreads small ids such as 1 and 2 over the
// high bits too.
std::size_t TransmissionInfo::KeyHash::operator()(const Key& k) const noexcept {
  return std::hash<const void*>()(k.first) ^ (static_cast<std::size_t>(k.second) * 0x9E3779B97F4A7C15ull);
}

namespace {

// A new copy first, so that data pointing into the node's own old copy is
// still readable while it is copied.
bool ReplaceData(TransmissionNode* node, std::int32_t length, const void* data) {
  if (length < 0 || (length > 0 && !data)) return false;
  std::unique_ptr<unsigned char[]> copy;
  if (length > 0) {
    copy.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(length)]);
    if (!copy) return false;
    std::memcpy(copy.get(), data, static_cast<std::size_t>(length));
  }
  // Reached once the copy has succeeded, so a failure leaves the old bytes in place; from here
  // pointers to them are no longer good.
  node->data = std::move(copy);
  node->length = length;
  return true;
}

void Fill(const TransmissionNode* node, std::uint32_t* id, std::int32_t* length, void** data) {
  if (id) *id = node ? node->id : 0;
  if (length) *length = node ? node->length : 0;
  if (data) *data = node ? node->data.get() : nullptr;
}

}  // namespace

// The parent must be resolved first: the root's children are filed under the root's address, so a
// null parent would find nothing.
TransmissionNode* TransmissionInfo::ChildWithId(TransmissionNode* parent, std::uint32_t id) const {
  const auto found = index_.find({parent, id});
  return found == index_.end() ? nullptr : found->second;
}

// Frees a node's children and everything below them without recursion, as
// a tree may be deeper than the stack; none of them is found any more.
void TransmissionInfo::FreeChildren(TransmissionNode* node) {
  std::vector<TransmissionNode*> pending;
  for (TransmissionNode* c = node->first_child; c; c = c->next) pending.push_back(c);
  node->first_child = nullptr;
  while (!pending.empty()) {
    TransmissionNode* n = pending.back();
    pending.pop_back();
    // Children are gathered before n is deleted, as its links are needed to reach them. By the
    // time a child is popped its parent may be gone, so n->parent serves just as a key.
    for (TransmissionNode* c = n->first_child; c; c = c->next) pending.push_back(c);
    index_.erase({n->parent, n->id});
    delete n;
  }
}

TransmissionInfo::TransmissionInfo() : root_(new TransmissionNode) {}

TransmissionInfo::~TransmissionInfo() {
  FreeChildren(root_);
  delete root_;
}

// Merges into this tree: records with other ids stay, and a failure part way leaves what was
// copied so far.
int TransmissionInfo::CopyFrom(ITransmissionInfo* source) {
  if (!source) return -1;
  if (source == this) return 0;
  struct Pending {
    TINode from;  // in the source; null: its root
    TINode to;    // here
  };
  std::vector<Pending> pending{{nullptr, root_}};
  while (!pending.empty()) {
    const Pending p = pending.back();
    pending.pop_back();
    struct Child {
      TINode node;
      std::uint32_t id;
      std::int32_t length;
      void* data;
    };
    std::vector<Child> children;
    Child c{p.from, 0, 0, nullptr};
    for (int r = source->FirstChild(&c.node, &c.id, &c.length, &c.data); r == 0 && c.node;
         r = source->NextSibling(&c.node, &c.id, &c.length, &c.data)) {
      children.push_back(c);
    }
    // Added oldest first, so that the copy walks in the source's order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      TINode made = nullptr;
      if (SetRecord(p.to, it->id, it->length, it->data, &made) != 0) return -1;
      pending.push_back({it->node, made});
    }
  }
  return 0;
}

int TransmissionInfo::SetNodeData(TINode node, std::int32_t length, const void* data) {
  // Null is refused here, not taken as the root as in SetRecord.
  if (!node) return -1;
  return ReplaceData(node, length, data) ? 0 : -1;
}

int TransmissionInfo::GetNode(TINode node, std::uint32_t* id, std::int32_t* length, void** data) {
  if (!node) return -1;
  Fill(node, id, length, data);
  return 0;
}

int TransmissionInfo::SetRecord(TINode parent, std::uint32_t id, std::int32_t length, const void* data,
                                TINode* out) {
  parent = Resolve(parent);
  TransmissionNode* node = ChildWithId(parent, id);
  bool added = false;
  if (!node) {
    node = new (std::nothrow) TransmissionNode;
    if (!node) return -1;
    node->id = id;
    added = true;
  }
  if (!ReplaceData(node, length, data)) {
    if (added) delete node;
    return -1;
  }
  if (added) {
    try {
      // Indexed before it is linked, because this step can throw: at this point the node is in no
      // list and deleting it undoes everything.
      index_.emplace(Key{parent, id}, node);
    } catch (const std::bad_alloc&) {
      delete node;
      return -1;
    }
    node->parent = parent;
    node->next = parent->first_child;
    if (node->next) node->next->prev = node;
    parent->first_child = node;
  }
  if (out) *out = node;
  return 0;
}

int TransmissionInfo::GetRecord(TINode parent, std::uint32_t id, std::int32_t* length, void** data, TINode* out) {
  if (length) *length = 0;
  if (data) *data = nullptr;
  parent = Resolve(parent);
  // The parent's own id wins over a child with the same one; for the root that is id 0.
  TransmissionNode* node = parent->id == id ? parent : ChildWithId(parent, id);
  if (!node) return TI_E_NOTFOUND;
  Fill(node, nullptr, length, data);
  if (out) *out = node;
  return 0;
}

int TransmissionInfo::DeleteRecord(TINode parent, std::uint32_t id) {
  parent = Resolve(parent);
  TransmissionNode* node = ChildWithId(parent, id);
  if (!node) return TI_E_NOTFOUND;
  (node->prev ? node->prev->next : parent->first_child) = node->next;
  if (node->next) node->next->prev = node->prev;
  FreeChildren(node);
  index_.erase({parent, id});
  delete node;
  return 0;
}

int TransmissionInfo::FindRecord(TINode parent, std::uint32_t id, TINode* out) {
  TransmissionNode* node = ChildWithId(Resolve(parent), id);
  if (out) *out = node;
  return node ? 0 : TI_E_NOTFOUND;
}

// A null cursor means the root's first child, so the null left at the end would start the walk
// over.
int TransmissionInfo::NextSibling(TINode* in_out, std::uint32_t* id, std::int32_t* length, void** data) {
  if (!in_out) {
    Fill(nullptr, id, length, data);
    return -1;
  }
  *in_out = *in_out ? (*in_out)->next : root_->first_child;
  Fill(*in_out, id, length, data);
  return *in_out ? 0 : TI_E_ENDOFLIST;
}

int TransmissionInfo::FirstChild(TINode* in_out, std::uint32_t* id, std::int32_t* length, void** data) {
  if (!in_out) {
    Fill(nullptr, id, length, data);
    return -1;
  }
  *in_out = Resolve(*in_out)->first_child;
  Fill(*in_out, id, length, data);
  return *in_out ? 0 : -1;
}

}  // namespace tovra
