// A hash table keyed by case-sensitive names with a fixed number of buckets.
// Scopes keep their variables and functions in 257 buckets and their libraries
// in 17; the walk order (bucket by bucket, each chain from its front, a new
// name going to the front) is what `ListVariables` shows, so it is fixed here
// rather than left to a standard container.
//
// A scope is made for every call and most hold a few names, so a table's cost
// must not follow its bucket count: up to a few entries are kept in a short
// list in the order they came, which gives the walk order by sorting, and the
// bucket array is made only when a table grows past that. A table keeps a few
// emptied entries for its next names, so a table that is emptied and filled
// again, as a reused call scope's is, allocates nothing. An entry stays where
// it is until it is removed: records may be held by address.
//
// A table in its short list can also be emptied with its entries parked in
// place: the same names can then come back in the same order, each into the
// entry it had (Resume), without a lookup. Any other change first lets the
// parked entries go as Clear would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "script/front/name_hash.h"

namespace tovra {

// How an emptied entry lets go of its value: all of it, unless an overload
// for the value's type (found by argument-dependent lookup) keeps the parts
// that hold nothing and that the entry's next use overwrites.
template <typename T>
void ForgetValue(T& value) {
  value = T{};
}

// `Few` is how many entries the short list holds before the buckets are made.
template <typename T, unsigned Buckets, unsigned Few = 8>
class NameTable {
 public:
  NameTable() = default;
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  ~NameTable() {
    Clear();
    while (spare_) delete TakeSpare();
  }

  // `hash` is HashName(name), when the caller has it already.
  T* Find(std::string_view name, std::uint32_t hash) {
    if (!spread_) {
      for (unsigned i = 0; i < size_; ++i)
        if (few_[i]->hash == hash && SameName(few_[i]->name, name)) return &few_[i]->value;
      return nullptr;
    }
    for (Node* n = buckets_[hash % Buckets]; n; n = n->next)
      if (n->hash == hash && SameName(n->name, name)) return &n->value;
    return nullptr;
  }
  const T* Find(std::string_view name, std::uint32_t hash) const {
    return const_cast<NameTable*>(this)->Find(name, hash);
  }
  T* Find(std::string_view name) { return Find(name, HashName(name)); }
  const T* Find(std::string_view name) const { return Find(name, HashName(name)); }

  // Empties the table as Clear does but keeps the entries where they are,
  // for Resume, and answers true; a table past its short list is cleared
  // (false).
  bool Park() {
    Unpark();
    if (spread_) {
      Clear();
      return false;
    }
    for (unsigned i = 0; i < size_; ++i) ForgetValue(few_[i]->value);
    parked_ = size_;
    size_ = 0;
    return true;
  }
  // How many parked entries are left to resume.
  unsigned Parked() const { return parked_ > size_ ? parked_ - size_ : 0; }
  // The next parked entry back in the table, as the entry of the name it had
  // (Parked() must not be 0); its value is what ForgetValue left.
  T& Resume() { return few_[size_++]->value; }

  // Inserts or replaces; a replaced entry keeps its place in its chain.
  T& Set(std::string_view name, std::uint32_t hash, T value) {
    T& slot = Slot(name, hash);
    slot = std::move(value);
    return slot;
  }
  T& Set(std::string_view name, T value) { return Set(name, HashName(name), std::move(value)); }
  // The name's entry, made at the front of its chain when it is new; the
  // value of a new entry is what ForgetValue left in it, for the caller to set.
  T& Entry(std::string_view name, std::uint32_t hash) { return Slot(name, hash); }

  bool Remove(std::string_view name) {
    Unpark();
    const std::uint32_t hash = HashName(name);
    auto match = [&](const Node& n) { return n.hash == hash && SameName(n.name, name); };
    if (!spread_) return RemoveWhere(match, true);
    for (Node** link = &buckets_[hash % Buckets]; *link; link = &(*link)->next) {
      if (match(**link)) {
        Node* gone = *link;
        *link = gone->next;
        Release(gone);
        --size_;
        return true;
      }
    }
    return false;
  }

  // Removes every entry for which pred(name, value) holds.
  template <typename Pred>
  void RemoveIf(Pred pred) {
    Unpark();
    RemoveWhere([&](Node& n) { return pred(n.name, n.value); }, false);
  }

  // Calls f(name, value) in table order.
  template <typename F>
  void ForEach(F f) const {
    const_cast<NameTable*>(this)->Walk([&](Node& n) { f(n.name, static_cast<const T&>(n.value)); });
  }
  template <typename F>
  void ForEach(F f) {
    Walk([&](Node& n) { f(n.name, n.value); });
  }

  // Empties the table; the values are released at once.
  void Clear() {
    Unpark();
    if (!spread_) {
      // Last first, so that the next names take the entries in the order
      // these came: a reused call scope's parameters find their own names.
      for (unsigned i = size_; i-- > 0;) Release(few_[i]);
    } else {
      // Chains are taken apart iteratively so that a long chain cannot exhaust the stack.
      for (unsigned b = low_; b <= high_; ++b) {
        while (Node* n = buckets_[b]) {
          buckets_[b] = n->next;
          Release(n);
        }
      }
      spread_ = false;
      low_ = Buckets;
      high_ = 0;
    }
    size_ = 0;
  }

  std::size_t Size() const { return size_; }

 private:
  static constexpr unsigned kFew = Few;
  static constexpr unsigned kSpareKept = 8;

  // Names are mostly short: compared in line, not by a call of memcmp.
  static bool SameName(const std::string& a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() > 16) return a.compare(0, a.size(), b.data(), b.size()) == 0;
    for (std::size_t i = 0; i < b.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  struct Node {
    std::string name;
    std::uint32_t hash = 0;
    T value{};
    Node* next = nullptr;
  };

  T& Slot(std::string_view name, std::uint32_t hash) {
    if (T* found = Find(name, hash)) return *found;
    Unpark();
    Node* node = NewNode(name, hash);
    if (!spread_ && size_ < kFew) {
      few_[size_++] = node;
      return node->value;
    }
    if (!spread_) Spread();
    Link(node);
    ++size_;
    return node->value;
  }

  // The short list becomes chains: each entry goes to the front of its chain
  // in the order the entries came, as if they had been added to the chains.
  void Spread() {
    if (!buckets_) buckets_ = std::make_unique<Node*[]>(Buckets);  // all null
    spread_ = true;
    for (unsigned i = 0; i < size_; ++i) Link(few_[i]);
  }

  void Link(Node* node) {
    const unsigned bucket = node->hash % Buckets;
    if (bucket < low_) low_ = bucket;
    if (bucket > high_) high_ = bucket;
    node->next = buckets_[bucket];
    buckets_[bucket] = node;
  }

  // The parked entries not resumed go as Clear lets entries go, last first.
  void Unpark() {
    for (unsigned i = parked_; i-- > size_;) Release(few_[i]);
    parked_ = 0;
  }

  // Removes the entries that match, or the first one only; the others keep
  // their order. True when one went.
  template <typename Match>
  bool RemoveWhere(Match match, bool first_only) {
    bool removed = false;
    if (!spread_) {
      unsigned kept = 0;
      for (unsigned i = 0; i < size_; ++i) {
        if ((!first_only || !removed) && match(*few_[i])) {
          Release(few_[i]);
          removed = true;
        } else {
          few_[kept++] = few_[i];
        }
      }
      size_ = kept;
      return removed;
    }
    for (unsigned b = low_; b <= high_ && b < Buckets; ++b) {
      for (Node** link = &buckets_[b]; *link;) {
        if ((!first_only || !removed) && match(**link)) {
          Node* gone = *link;
          *link = gone->next;
          Release(gone);
          --size_;
          removed = true;
        } else {
          link = &(*link)->next;
        }
      }
    }
    return removed;
  }

  // Bucket by bucket, each chain from its front: in the short list, the
  // later of two entries of a bucket is the nearer the front.
  template <typename F>
  void Walk(F f) {
    if (spread_) {
      for (unsigned b = low_; b <= high_; ++b)
        for (Node* n = buckets_[b]; n; n = n->next) f(*n);
      return;
    }
    Node* order[kFew];
    unsigned count = 0;
    for (unsigned i = size_; i-- > 0;) {
      Node* n = few_[i];
      unsigned at = count++;
      // Insertion sort by bucket; equal buckets keep the newest-first order.
      for (; at > 0 && order[at - 1]->hash % Buckets > n->hash % Buckets; --at) order[at] = order[at - 1];
      order[at] = n;
    }
    for (unsigned i = 0; i < count; ++i) f(*order[i]);
  }

  Node* NewNode(std::string_view name, std::uint32_t hash) {
    Node* node = spare_ ? TakeSpare() : new Node;
    if (!SameName(node->name, name)) node->name.assign(name);
    node->hash = hash;
    node->next = nullptr;
    return node;
  }

  Node* TakeSpare() {
    Node* node = spare_;
    spare_ = node->next;
    --spare_count_;
    return node;
  }

  // The value goes at once; the entry is kept for a later name while few are.
  void Release(Node* node) {
    ForgetValue(node->value);
    if (spare_count_ >= kSpareKept) {
      delete node;
      return;
    }
    node->next = spare_;
    spare_ = node;
    ++spare_count_;
  }

  Node* few_[kFew] = {};
  std::unique_ptr<Node*[]> buckets_;  // made at the first spread, kept (empty) by Clear
  Node* spare_ = nullptr;
  unsigned spare_count_ = 0;
  unsigned size_ = 0;
  unsigned parked_ = 0;  // entries of the short list kept for Resume, from the front; 0 unless parked
  bool spread_ = false;
  unsigned low_ = Buckets;  // the lowest and highest bucket used since the table last spread
  unsigned high_ = 0;
};

}  // namespace tovra
