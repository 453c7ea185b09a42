// ClassIdList: a registry list of class ids keyed by a number (value name:
// the number in decimal; data: the class id text), read through a cache.
// Lookups cache what they find for the life of the module, so a value
// changed after its first successful lookup is not seen again; a missing
// value is looked up afresh every time.
#pragma once

#include "component/zqid.h"
#include "platform/registry.h"

#include <mutex>
#include <string>
#include <vector>

namespace tovra {

class ClassIdList {
 public:
  ClassIdList(RegRoot root, std::string key_path);

  // 0 and the class id when found; -1 and an all-zero id otherwise.
  int Lookup(int id, zqID* out);
  // Writes the value (creating the key); answers 0 even when that fails.
  int Write(int id, const zqID& clsid);
  // 0 when deleted, -1 when the key or the value cannot be deleted.
  int Delete(int id);

 private:
  struct Entry {
    int id;
    zqID clsid;
  };
  RegRoot root_;
  std::string key_path_;
  std::mutex mu_;  // guards cache_; the registry is read outside it
  std::vector<Entry> cache_;
};

// The module's three lists under HKEY_LOCAL_MACHINE "Software\Vequor\Tovra":
// receivers by transmission type, post-processing steps by step id, and the
// closing steps by position.
extern ClassIdList RTTCID;
extern ClassIdList RSPPCID;
extern ClassIdList RSLPPCID;

}  // namespace tovra
