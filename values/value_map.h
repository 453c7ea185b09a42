// The payload of a map value: a chained hash table of 17 buckets from text
// keys to owned DataValue handles. The walk order (buckets 0 to 16, each
// chain from its front, a new key at the front) shows in the text form,
// casts, equality and key lists, so the table is exactly this one.
#pragma once

#include <cstdint>
#include <string>

class DataValue;

class ValueMap {
 public:
  static constexpr std::uint32_t kBuckets = 17;

  struct Entry {
    Entry* next;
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
  Entry* NewEntry();
  void FreeEntry(Entry* entry);
  Entry* FirstFrom(std::uint32_t bucket) const;

  Entry** buckets_ = nullptr;  // created at the first insertion
  int count_ = 0;
  void* free_ = nullptr;  // unused entry slots; entries are carved from blocks of 10
  struct Block;
  Block* blocks_ = nullptr;
};
