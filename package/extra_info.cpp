/*
 * Keeps id-tagged byte records in a singly linked list that owns its nodes. Parse fills the list
 * from packed bytes through Add, which puts new nodes at the head and first drops an older one of
 * the same id, so the last duplicate wins.
 */
#include "package/extra_info.h"

#include <cstdlib>
#include <cstring>

#include "platform/little_endian.h"

ExtraInfoList::~ExtraInfoList() { RemoveAll(); }

void ExtraInfoList::RemoveAll() {
  while (head_) {
    ExtraInfoNode* next = head_->next;
    std::free(head_);
    head_ = next;
  }
}

// The bytes must not lie in this list's own node of the same id, because that node is freed before
// the copy is made.
int ExtraInfoList::Add(uint32_t id, const void* data, uint32_t length) {
  Remove(id);
  // The data lives in the same allocation, right after the node.
  auto* node = static_cast<ExtraInfoNode*>(std::malloc(sizeof(ExtraInfoNode) + length));
  if (!node) return 0;
  node->data = reinterpret_cast<uint8_t*>(node + 1);
  if (length) std::memcpy(node->data, data, length);
  node->id = id;
  node->length = length;
  node->next = head_;
  head_ = node;
  return 1;
}

const uint8_t* ExtraInfoList::Find(uint32_t id, uint32_t* length) const {
  for (ExtraInfoNode* n = head_; n; n = n->next) {
    if (n->id == id) {
      if (length) *length = n->length;
      return n->data;
    }
  }
  if (length) *length = 0;
  return nullptr;
}

void ExtraInfoList::Remove(uint32_t id) {
  // Walks the links rather than the nodes, so removing the head needs no case of its own.
  ExtraInfoNode** link = &head_;
  while (*link) {
    if ((*link)->id == id) {
      ExtraInfoNode* gone = *link;
      *link = gone->next;
      std::free(gone);
    } else {
      link = &(*link)->next;
    }
  }
}

int ExtraInfoList::Parse(const uint8_t* bytes, uint32_t length) {
  RemoveAll();
  int ok = 1;
  uint32_t at = 0;
  while (bytes && at < length) {
    // A record whose header or data runs past the given bytes ends the walk.
    if (length - at < 4) return 0;
    const uint32_t id = tovra::LoadU16(bytes + at);
    const uint32_t len = tovra::LoadU16(bytes + at + 2);
    // Subtracting from the length cannot wrap, as four bytes are known to remain: of 10 bytes at
    // offset 0, a data length of 6 fits and 7 ends the walk.
    if (len > length - at - 4) return 0;
    if (!Add(id, bytes + at + 4, len)) ok = 0;
    at += len + 4;
  }
  return ok;
}
