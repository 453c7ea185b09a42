// Lists of the syntax tree are chains of records linked by an owning `next`.
// Letting each record free or copy its successor would recurse once per
// element, so long lists are walked here one element at a time instead.
#pragma once

#include <memory>

namespace tovra {

template <class Item>
void FreeChain(std::unique_ptr<Item>& head) {
  while (head) head = std::move(head->next);
}

// Copies every element with `copy_one`, which copies an element without its
// successor.
template <class Item, class CopyOne>
std::unique_ptr<Item> CopyChain(const Item* list, CopyOne copy_one) {
  std::unique_ptr<Item> head;
  std::unique_ptr<Item>* tail = &head;
  for (const Item* item = list; item; item = item->next.get()) {
    *tail = copy_one(*item);
    tail = &(*tail)->next;
  }
  return head;
}

}  // namespace tovra
