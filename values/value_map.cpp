#include "values/value_map.h"

#include <memory>
#include <new>

#include "values/data_value.h"

namespace {

constexpr int kEntriesPerBlock = 10;

// What an unused entry slot holds: the link of the free list.
struct FreeSlot {
  FreeSlot* next;
};

}  // namespace

struct ValueMap::Block {
  Block* next;
  alignas(Entry) unsigned char storage[kEntriesPerBlock][sizeof(Entry)];
};

ValueMap::~ValueMap() { Clear(); }

std::uint32_t ValueMap::Hash(const char* key) {
  std::uint32_t h = 0;
  for (const char* p = key; *p; ++p)
    h = h * 33 + static_cast<std::uint32_t>(static_cast<signed char>(*p));
  return h;
}

ValueMap::Entry* ValueMap::Find(const char* key) const {
  if (!buckets_) return nullptr;
  std::uint32_t hash = Hash(key);
  for (Entry* e = buckets_[hash % kBuckets]; e; e = e->next)
    if (e->hash == hash && e->key == key) return e;
  return nullptr;
}

ValueMap::Entry* ValueMap::FindOrInsert(const char* key) {
  if (Entry* e = Find(key)) return e;
  if (!buckets_) buckets_ = new Entry*[kBuckets]();
  std::uint32_t hash = Hash(key);
  Entry* e = NewEntry();
  new (e) Entry{buckets_[hash % kBuckets], hash, key, nullptr};
  buckets_[hash % kBuckets] = e;
  ++count_;
  return e;
}

bool ValueMap::Remove(const char* key) {
  if (!buckets_) return false;
  std::uint32_t hash = Hash(key);
  for (Entry** link = &buckets_[hash % kBuckets]; *link; link = &(*link)->next) {
    Entry* e = *link;
    if (e->key != key) continue;
    *link = e->next;
    delete e->value;
    FreeEntry(e);
    if (--count_ == 0) Clear();  // the last entry takes the table and blocks with it
    return true;
  }
  return false;
}

void ValueMap::Clear() {
  if (buckets_) {
    for (std::uint32_t b = 0; b < kBuckets; ++b) {
      for (Entry* e = buckets_[b]; e;) {
        Entry* next = e->next;
        delete e->value;
        e->~Entry();
        e = next;
      }
    }
    delete[] buckets_;
    buckets_ = nullptr;
  }
  while (blocks_) {
    Block* next = blocks_->next;
    delete blocks_;
    blocks_ = next;
  }
  free_ = nullptr;
  count_ = 0;
}

ValueMap* ValueMap::Clone() const {
  auto copy = std::make_unique<ValueMap>();
  if (!buckets_) return copy.release();
  copy->buckets_ = new Entry*[kBuckets]();
  for (std::uint32_t b = 0; b < kBuckets; ++b) {
    // Append at the tail, so the copy walks in the same order as the source.
    Entry** tail = &copy->buckets_[b];
    for (const Entry* e = buckets_[b]; e; e = e->next) {
      Entry* c = copy->NewEntry();
      new (c) Entry{nullptr, e->hash, e->key, nullptr};
      *tail = c;
      tail = &c->next;
      ++copy->count_;
      if (e->value) c->value = new DataValue(*e->value);
    }
  }
  return copy.release();
}

ValueMap::Entry* ValueMap::FirstFrom(std::uint32_t bucket) const {
  if (!buckets_) return nullptr;
  for (std::uint32_t b = bucket; b < kBuckets; ++b)
    if (buckets_[b]) return buckets_[b];
  return nullptr;
}

ValueMap::Entry* ValueMap::First() const { return FirstFrom(0); }

ValueMap::Entry* ValueMap::Next(const Entry* entry) const {
  if (entry->next) return entry->next;
  return FirstFrom(entry->hash % kBuckets + 1);
}

ValueMap::Entry* ValueMap::NewEntry() {
  if (!free_) {
    auto* block = new Block;
    block->next = blocks_;
    blocks_ = block;
    for (int i = kEntriesPerBlock - 1; i >= 0; --i)
      free_ = new (block->storage[i]) FreeSlot{static_cast<FreeSlot*>(free_)};
  }
  auto* slot = static_cast<FreeSlot*>(free_);
  free_ = slot->next;
  return reinterpret_cast<Entry*>(slot);
}

void ValueMap::FreeEntry(Entry* entry) {
  entry->~Entry();
  free_ = new (entry) FreeSlot{static_cast<FreeSlot*>(free_)};
}
