// One open registry key for the viewer's settings, made from a root and a
// sub-key path that it creates when missing. A key that cannot be had is
// invalid, and every operation on it fails quietly.
//
//   RegistryKey key(HKEY_CURRENT_USER, "Software\\Vequor\\Tovra\\Veskal\\FilePane");
//   std::string text = key.ReadText("Status    ", "", false);
//
// Each operation may name a further sub-key, created or opened for that one
// operation.
#pragma once

#include <string>

#include "platform/registry.h"

namespace tovra::viewer {

class RegistryKey {
 public:
  RegistryKey(RegRoot root, const std::string& path);
  bool valid() const { return key_.IsOpen(); }

  // The 4-byte value; when it cannot be read, the default, written back
  // first when write_default is set.
  DWORD ReadNumber(const std::string& name, DWORD fallback, bool write_default, const char* sub = nullptr);
  // The string value; likewise.
  std::string ReadText(const std::string& name, const std::string& fallback, bool write_default,
                       const char* sub = nullptr);
  bool WriteNumber(const std::string& name, DWORD value, const char* sub = nullptr);
  // Null text deletes the value; a null name deletes the sub-key.
  bool WriteText(const char* name, const char* text, const char* sub = nullptr);

 private:
  // The key to work on: this one, or its sub-key opened into holder.
  RegKey* Target(const char* sub, RegKey& holder);

  RegKey key_;
};

}  // namespace tovra::viewer
