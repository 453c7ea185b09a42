/*
 * Reads single registry values and deletes whole key trees through RegKey. Each call opens the
 * keys it needs by path, so nothing is shared between calls.
 */
#include "confpages/framework/registry_helpers.h"

#include <vector>

namespace tovra {

int RegDeleteKeyTree(RegRoot root, const std::string& path) {
  RegKey key;
  if (key.Open(root, path) != ERROR_SUCCESS) return 0;
  // Names first: deleting while enumerating would shift the indexes.
  std::vector<std::string> subkeys;
  std::string name;
  for (DWORD i = 0; key.EnumKey(i, name) == ERROR_SUCCESS; ++i) subkeys.push_back(name);
  // The recursion empties each subkey before the key above it is deleted. An empty path adds no
  // leading backslash.
  for (const std::string& subkey : subkeys) RegDeleteKeyTree(root, path.empty() ? subkey : path + "\\" + subkey);
  key.Close();

  // A key is deleted by name through its parent: "A\B\C" opens "A\B" and deletes "C", while "A"
  // opens the root with an empty path.
  const std::size_t last = path.rfind('\\');
  RegKey parent;
  if (parent.Open(root, last == std::string::npos ? std::string() : path.substr(0, last)) == ERROR_SUCCESS) {
    parent.DeleteKey(last == std::string::npos ? path : path.substr(last + 1));
  }
  return 1;
}

int RegReadString(RegRoot root, const std::string& path, const std::string& value_name, std::string& out) {
  RegKey key;
  if (key.Open(root, path) != ERROR_SUCCESS) return 0;
  // Reading into a local keeps out unchanged when the query fails.
  std::string value;
  if (key.QueryString(value_name, value) != ERROR_SUCCESS) return 0;
  out = std::move(value);
  return 1;
}

int RegReadDword(RegRoot root, const std::string& path, const std::string& value_name, DWORD* out) {
  RegKey key;
  if (!out || key.Open(root, path) != ERROR_SUCCESS) return 0;
  DWORD value = 0;
  if (key.QueryDword(value_name, value) != ERROR_SUCCESS) return 0;
  *out = value;
  return 1;
}

}  // namespace tovra
