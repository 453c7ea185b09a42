#include "values/value_map.h"

#include <cstring>
#include <memory>
#include <new>

#include "values/data_value.h"

namespace {

constexpr int kEntriesPerBlock = 10;
// Below this many keys the chains are short enough to walk.
constexpr int kIndexFrom = 32;

// What an unused entry slot holds: the link of the free list.
struct FreeSlot {
  FreeSlot* next;
};

bool SameKey(const ValueMap::Entry* e, std::uint32_t hash, const char* key) {
  return e->hash == hash && std::strcmp(e->key.c_str(), key) == 0;
}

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

std::uint32_t ValueMap::HomeSlot(std::uint32_t hash) const {
  // The multiplier spreads keys that differ only in their last bytes, whose
  // hashes differ only in their low bits.
  return (hash * 2654435769u) & (index_capacity_ - 1);
}

ValueMap::Entry* ValueMap::Find(const char* key, std::uint32_t hash) const {
  if (!buckets_) return nullptr;
  if (index_) {
    for (std::uint32_t s = HomeSlot(hash);; s = (s + 1) & (index_capacity_ - 1)) {
      Entry* e = index_[s];
      if (!e) return nullptr;
      if (SameKey(e, hash, key)) return e;
    }
  }
  for (Entry* e = buckets_[hash % kBuckets]; e; e = e->next)
    if (SameKey(e, hash, key)) return e;
  return nullptr;
}

ValueMap::Entry* ValueMap::Find(const char* key) const { return Find(key, Hash(key)); }

ValueMap::Entry* ValueMap::FindOrInsert(const char* key) {
  const std::uint32_t hash = Hash(key);
  if (Entry* e = Find(key, hash)) return e;
  if (!buckets_) buckets_ = new Entry*[kBuckets]();
  Entry* e = NewEntry();
  new (e) Entry{nullptr, nullptr, hash, key, nullptr};
  LinkFront(e);
  ++count_;
  if (index_) {
    IndexAdd(e);
  } else if (count_ > kIndexFrom) {
    RebuildIndex(4 * kIndexFrom);
  }
  return e;
}

bool ValueMap::Remove(const char* key) {
  Entry* e = Find(key, Hash(key));
  if (!e) return false;
  if (index_) IndexRemove(e);
  Unlink(e);
  delete e->value;
  FreeEntry(e);
  if (--count_ == 0) Clear();  // the last entry takes the table and blocks with it
  return true;
}

void ValueMap::LinkFront(Entry* entry) {
  Entry*& head = buckets_[entry->hash % kBuckets];
  entry->prev = nullptr;
  entry->next = head;
  if (head) head->prev = entry;
  head = entry;
}

void ValueMap::Unlink(Entry* entry) {
  if (entry->prev) {
    entry->prev->next = entry->next;
  } else {
    buckets_[entry->hash % kBuckets] = entry->next;
  }
  if (entry->next) entry->next->prev = entry->prev;
}

void ValueMap::IndexAdd(Entry* entry) {
  if (2 * static_cast<std::uint64_t>(count_) > index_capacity_) {
    RebuildIndex(2 * index_capacity_);  // takes in the new entry from its chain
    return;
  }
  std::uint32_t s = HomeSlot(entry->hash);
  while (index_[s]) s = (s + 1) & (index_capacity_ - 1);
  index_[s] = entry;
}

// Linear probing with backward shift: every entry after the freed slot that
// could sit earlier in its probe run moves up, so no tombstones are needed.
void ValueMap::IndexRemove(const Entry* entry) {
  const std::uint32_t mask = index_capacity_ - 1;
  std::uint32_t hole = HomeSlot(entry->hash);
  while (index_[hole] != entry) hole = (hole + 1) & mask;
  for (std::uint32_t s = (hole + 1) & mask; index_[s]; s = (s + 1) & mask) {
    const std::uint32_t home = HomeSlot(index_[s]->hash);
    // The entry at s may fill the hole when its home is not in (hole, s].
    if (((s - home) & mask) >= ((s - hole) & mask)) {
      index_[hole] = index_[s];
      hole = s;
    }
  }
  index_[hole] = nullptr;
}

void ValueMap::RebuildIndex(std::uint32_t capacity) {
  delete[] index_;
  index_ = new Entry*[capacity]();
  index_capacity_ = capacity;
  for (Entry* e = First(); e; e = Next(e)) {
    std::uint32_t s = HomeSlot(e->hash);
    while (index_[s]) s = (s + 1) & (capacity - 1);
    index_[s] = e;
  }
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
  delete[] index_;
  index_ = nullptr;
  index_capacity_ = 0;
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
    Entry* prev = nullptr;
    for (const Entry* e = buckets_[b]; e; e = e->next) {
      Entry* c = copy->NewEntry();
      new (c) Entry{nullptr, prev, e->hash, e->key, nullptr};
      *tail = c;
      tail = &c->next;
      prev = c;
      ++copy->count_;
      if (e->value) c->value = new DataValue(*e->value);
    }
  }
  if (index_) copy->RebuildIndex(index_capacity_);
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
