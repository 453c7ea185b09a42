// The ScriptFolders key of a test's registry: a folder stored, and every
// stored folder with its text.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "confpages/model/script_folders.h"
#include "platform/registry.h"

namespace tovra::test {

inline void StoreFolder(const std::string& folder, const std::string& text) {
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kScriptFoldersPath), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString(folder, text), ERROR_SUCCESS);
}

// The string values by their spelling in the store.
inline std::map<std::string, std::string> StoredFolders() {
  std::map<std::string, std::string> out;
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kScriptFoldersPath) != ERROR_SUCCESS) return out;
  std::string name;
  for (DWORD i = 0; key.EnumValue(i, name) == ERROR_SUCCESS; ++i) key.QueryString(name, out[name]);
  return out;
}

}  // namespace tovra::test
