// The payload of a map value: a chained hash table of 17 buckets from text
// keys to owned DataValue handles. The walk order (buckets 0 to 16, each
// chain from its front, a new key at the front) shows in the text form,
// casts, equality and key lists, so the chains are exactly these.
//
// With 17 chains a lookup would walk n/17 entries, so a map of more than a
// few dozen keys also keeps an index beside them: an open-addressing table
// over each entry's full hash that finds, inserts and removes by key in
// constant time. The index never changes the chains or their order.
#pragma once

#include <cstdint>
#include <string>

class DataValue;

class ValueMap {
 public:
  static constexpr std::uint32_t kBuckets = 17;

  struct Entry {
    Entry* next;
    Entry* prev;  // null at the front of its chain
    std::uint32_t hash;
    std::string key;
    DataValue* value;  // owned
  };

  ValueMap() = default;
  ValueMap(const ValueMap&) = delete;
  ValueMap& operator=(const ValueMap&) = delete;
  ~ValueMap();

  // h = h * 33 + c over the key's bytes taken as signed characters.
  static std::uint32_t Hash(const char* key);

  int Count() const { return count_; }
  Entry* Find(const char* key) const;
  // The entry of key, created at the front of its bucket (value null) when new.
  Entry* FindOrInsert(const char* key);
  // Frees the entry's value; false when key is absent.
  bool Remove(const char* key);
  void Clear();
  // A new map with the same entries in the same walk order, each value
  // sharing its representation.
  ValueMap* Clone() const;

  Entry* First() const;
  Entry* Next(const Entry* entry) const;

 private:
  Entry* Find(const char* key, std::uint32_t hash) const;
  Entry* NewEntry();
  void FreeEntry(Entry* entry);
  Entry* FirstFrom(std::uint32_t bucket) const;
  void LinkFront(Entry* entry);
  void Unlink(Entry* entry);
  // The index: built once the map passes kIndexFrom keys, kept at most half full.
  void IndexAdd(Entry* entry);
  void IndexRemove(const Entry* entry);
  void RebuildIndex(std::uint32_t capacity);
  std::uint32_t HomeSlot(std::uint32_t hash) const;

  Entry** buckets_ = nullptr;  // created at the first insertion
  int count_ = 0;
  void* free_ = nullptr;  // unused entry slots; entries are carved from blocks of 10
  struct Block;
  Block* blocks_ = nullptr;
  Entry** index_ = nullptr;  // null slots are empty; null index below kIndexFrom keys
  std::uint32_t index_capacity_ = 0;  // a power of two
};
