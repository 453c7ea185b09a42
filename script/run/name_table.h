// A hash table keyed by case-sensitive names with a fixed number of buckets.
// Scopes keep their variables and functions in 257 buckets and their libraries
// in 17; the walk order (bucket by bucket, each chain from its front, a new
// name going to the front) is what `ListVariables` shows, so it is fixed here
// rather than left to a standard container.
//
// A scope is made for every call, so a table's cost must not follow its
// bucket count: emptying a table walks only the buckets between the lowest
// and the highest it used, and the emptied bucket array goes to a small
// per-thread reserve from which the next table of that size takes its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra {

// h = h * 33 + c over the name's bytes taken as signed characters.
inline std::uint32_t HashName(std::string_view name) {
  std::uint32_t h = 0;
  for (char c : name) h = h * 33 + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  return h;
}

template <typename T, unsigned Buckets>
class NameTable {
 public:
  NameTable() = default;
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  ~NameTable() { Clear(); }

  T* Find(std::string_view name) {
    for (Node* n = Head(name); n; n = n->next.get())
      if (n->name == name) return &n->value;
    return nullptr;
  }
  const T* Find(std::string_view name) const { return const_cast<NameTable*>(this)->Find(name); }

  // Inserts or replaces; a replaced entry keeps its place in its chain.
  T& Set(std::string_view name, T value) {
    if (T* found = Find(name)) {
      *found = std::move(value);
      return *found;
    }
    if (!buckets_) buckets_ = TakeBuckets();
    const unsigned bucket = HashName(name) % Buckets;
    low_ = std::min(low_, bucket);
    high_ = std::max(high_, bucket);
    auto& head = buckets_[bucket];
    head = std::make_unique<Node>(Node{std::string(name), std::move(value), std::move(head)});
    ++size_;
    return head->value;
  }

  bool Remove(std::string_view name) {
    if (!buckets_) return false;
    for (auto* link = &buckets_[HashName(name) % Buckets]; *link; link = &(*link)->next) {
      if ((*link)->name == name) {
        *link = std::move((*link)->next);
        --size_;
        return true;
      }
    }
    return false;
  }

  // Removes every entry for which pred(name, value) holds.
  template <typename Pred>
  void RemoveIf(Pred pred) {
    if (!buckets_) return;
    for (unsigned b = 0; b < Buckets; ++b) {
      for (auto* link = &buckets_[b]; *link;) {
        if (pred((*link)->name, (*link)->value)) {
          *link = std::move((*link)->next);
          --size_;
        } else {
          link = &(*link)->next;
        }
      }
    }
  }

  // Calls f(name, value) in table order.
  template <typename F>
  void ForEach(F f) const {
    if (!buckets_) return;
    for (unsigned b = 0; b < Buckets; ++b)
      for (const Node* n = buckets_[b].get(); n; n = n->next.get()) f(n->name, n->value);
  }
  template <typename F>
  void ForEach(F f) {
    if (!buckets_) return;
    for (unsigned b = 0; b < Buckets; ++b)
      for (Node* n = buckets_[b].get(); n; n = n->next.get()) f(n->name, n->value);
  }

  void Clear() {
    if (!buckets_) return;
    // Chains are freed iteratively so that a long chain cannot exhaust the stack.
    for (unsigned b = low_; b <= high_; ++b) {
      while (buckets_[b]) buckets_[b] = std::move(buckets_[b]->next);
    }
    GiveBack(std::move(buckets_));
    low_ = Buckets;
    high_ = 0;
    size_ = 0;
  }

  std::size_t Size() const { return size_; }

 private:
  struct Node {
    std::string name;
    T value;
    std::unique_ptr<Node> next;
  };

  using Buckets_ = std::unique_ptr<std::unique_ptr<Node>[]>;

  Node* Head(std::string_view name) const {
    return buckets_ ? buckets_[HashName(name) % Buckets].get() : nullptr;
  }

  // Every bucket of an array in the reserve is empty. A table emptied while
  // its thread ends, after the reserve is gone, frees its array instead.
  struct Reserve {
    std::vector<Buckets_> arrays;
    ~Reserve() { Gone() = true; }
  };
  static bool& Gone() {
    thread_local bool gone = false;  // trivially destructible: readable to the thread's very end
    return gone;
  }
  static Reserve* ThisThreadReserve() {
    if (Gone()) return nullptr;
    thread_local Reserve reserve;
    return &reserve;
  }
  static Buckets_ TakeBuckets() {
    Reserve* reserve = ThisThreadReserve();
    if (!reserve || reserve->arrays.empty()) return std::make_unique<std::unique_ptr<Node>[]>(Buckets);
    Buckets_ buckets = std::move(reserve->arrays.back());
    reserve->arrays.pop_back();
    return buckets;
  }
  static void GiveBack(Buckets_ buckets) {
    constexpr std::size_t kKept = 64;  // enough for the scopes of a call chain to come and go
    Reserve* reserve = ThisThreadReserve();
    if (reserve && reserve->arrays.size() < kKept) reserve->arrays.push_back(std::move(buckets));
  }

  Buckets_ buckets_;
  std::size_t size_ = 0;
  unsigned low_ = Buckets;  // the lowest and highest bucket used since the table was last empty
  unsigned high_ = 0;
};

}  // namespace tovra
