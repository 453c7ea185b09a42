/*
 * Reads and writes settings under one key that the constructor creates or opens. Every operation
 * but the sub-key deletion first gets its key from Target; a null answer gives the fallback or
 * false.
 */
#include "viewer/model/registry_key.h"

namespace tovra::viewer {

RegistryKey::RegistryKey(RegRoot root, const std::string& path) {
  if (key_.Create(root, path) != ERROR_SUCCESS) key_.Close();
}

// A sub-key is opened into the caller's holder, so the pointer is good only while that holder
// lives.
RegKey* RegistryKey::Target(const char* sub, RegKey& holder) {
  if (!valid()) return nullptr;
  if (!sub) return &key_;
  return holder.Create(key_, sub) == ERROR_SUCCESS ? &holder : nullptr;
}

DWORD RegistryKey::ReadNumber(const std::string& name, DWORD fallback, bool write_default, const char* sub) {
  RegKey holder;
  RegKey* key = Target(sub, holder);
  if (!key) return fallback;
  DWORD value = 0;
  DWORD size = sizeof value;
  // A value whose size is not 4 bytes counts as unreadable and, with write_default, is replaced by
  // the fallback.
  if (key->QueryValue(name, nullptr, &value, &size) == ERROR_SUCCESS && size == sizeof value) return value;
  if (write_default) key->SetDword(name, fallback);
  return fallback;
}

std::string RegistryKey::ReadText(const std::string& name, const std::string& fallback, bool write_default,
                                  const char* sub) {
  RegKey holder;
  RegKey* key = Target(sub, holder);
  if (!key) return fallback;
  std::string value;
  if (key->QueryString(name, value) == ERROR_SUCCESS) return value;
  if (write_default) key->SetString(name, fallback);
  return fallback;
}

bool RegistryKey::WriteNumber(const std::string& name, DWORD value, const char* sub) {
  RegKey holder;
  RegKey* key = Target(sub, holder);
  return key && key->SetDword(name, value) == ERROR_SUCCESS;
}

bool RegistryKey::WriteText(const char* name, const char* text, const char* sub) {
  // Handled before Target, which would create the very sub-key that is to go. Without a sub-key
  // name nothing is deleted.
  if (!name) return valid() && sub && key_.DeleteKey(sub) == ERROR_SUCCESS;
  RegKey holder;
  RegKey* key = Target(sub, holder);
  if (!key) return false;
  if (!text) return key->DeleteValue(name) == ERROR_SUCCESS;
  return key->SetString(name, text) == ERROR_SUCCESS;
}

}  // namespace tovra::viewer
