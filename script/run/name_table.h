// A hash table keyed by case-sensitive names with a fixed number of buckets.
// Scopes keep their variables and functions in 257 buckets and their libraries
// in 17; the walk order (bucket by bucket, each chain from its front, a new
// name going to the front) is what `ListVariables` shows, so it is fixed here
// rather than left to a standard container.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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
    if (!buckets_) buckets_ = std::make_unique<std::unique_ptr<Node>[]>(Buckets);
    auto& head = buckets_[HashName(name) % Buckets];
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
    for (unsigned b = 0; b < Buckets; ++b) {
      while (buckets_[b]) buckets_[b] = std::move(buckets_[b]->next);
    }
    buckets_.reset();
    size_ = 0;
  }

  std::size_t Size() const { return size_; }

 private:
  struct Node {
    std::string name;
    T value;
    std::unique_ptr<Node> next;
  };

  Node* Head(std::string_view name) const {
    return buckets_ ? buckets_[HashName(name) % Buckets].get() : nullptr;
  }

  std::unique_ptr<std::unique_ptr<Node>[]> buckets_;
  std::size_t size_ = 0;
};

}  // namespace tovra
