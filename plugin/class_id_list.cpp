/*
 * Maps numbers to class ids kept as text in the registry, with a cache that only Lookup fills and
 * reads; Write and Delete go straight to the registry.
 */
#include "plugin/class_id_list.h"

#include "plugin/registry_read.h"

#include <cstring>

namespace tovra {

ClassIdList RTTCID(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\RTTCID");
ClassIdList RSPPCID(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\RSPPCID");
ClassIdList RSLPPCID(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\RSLPPCID");

ClassIdList::ClassIdList(RegRoot root, std::string key_path) : root_(root), key_path_(std::move(key_path)) {}

int ClassIdList::Lookup(int id, zqID* out) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Entry& e : cache_) {
      if (e.id == id) {
        *out = e.clsid;
        return 0;
      }
    }
  }
  char text[kzqIDTextSize];
  zqID clsid;
  // Text that does not parse as a class id counts as missing and is not cached, so the next call
  // reads it again.
  if (ReadRegistryString(root_, key_path_.c_str(), std::to_string(id).c_str(), text, sizeof text) &&
      zqIDFromText(text, &clsid)) {
    std::lock_guard<std::mutex> lock(mu_);
    cache_.push_back(Entry{id, clsid});  // two threads may both add it; the first one wins
    *out = clsid;
    return 0;
  }
  std::memset(out, 0, sizeof *out);
  return -1;
}

int ClassIdList::Write(int id, const zqID& clsid) {
  RegKey key;
  if (key.Create(root_, key_path_) != ERROR_SUCCESS) return 0;
  char text[kzqIDTextSize];
  zqIDToTextBuffer(clsid, text, sizeof text);
  key.SetValue(std::to_string(id), REG_SZ, text, sizeof text);
  return 0;
}

// Leaves the cache alone, so Lookup still finds an id it has cached. Create also makes a missing
// key, and deleting the absent value then answers -1.
int ClassIdList::Delete(int id) {
  RegKey key;
  if (key.Create(root_, key_path_) != ERROR_SUCCESS) return -1;
  return key.DeleteValue(std::to_string(id)) == ERROR_SUCCESS ? 0 : -1;
}

}  // namespace tovra
