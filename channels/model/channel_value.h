// The values a channel object keeps from its key so that a rewrite loses
// nothing it does not understand, and the read helpers of the types' Load.
//
// - LoadKept reads every value of the key but the unnamed one and "Comment",
//   "CID" and "CfgType" (any letter case), in the key's order. REG_SZ values
//   become text values and 4-byte REG_DWORD values number values; every other
//   value (REG_BINARY, REG_MULTI_SZ, REG_EXPAND_SZ, a DWORD of another size)
//   is kept as its type and bytes, unshown, so that a renumbered channel's new
//   key gets it back unchanged. Values of any length are kept.
// - SaveKept writes them back in list order: a text as REG_SZ with its NUL, a
//   number as a 4-byte REG_DWORD, a kept value byte for byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace tovra {

struct ChannelValue {
  static constexpr int kNumber = 0;
  static constexpr int kText = 1;
  static constexpr int kKept = 2;  // another registry type, carried as it is

  std::string name;
  int kind = kText;
  DWORD number = 0;                 // kNumber
  std::string text;                 // kText
  DWORD type = REG_NONE;            // kKept: the registry type
  std::vector<std::uint8_t> bytes;  // kKept: the data

  bool operator==(const ChannelValue&) const = default;
};

class ChannelValueList {
 public:
  // 1 when the key opened (the list then holds its values), else 0 and the list unchanged.
  int LoadKept(std::string_view keyPath);
  // 1 when the key could be created or opened and every write succeeded;
  // else 0, after trying every value.
  int SaveKept(std::string_view keyPath) const;

  // Reads the open key's values as LoadKept does, also skipping the names in skip.
  void ReadFrom(const RegKey& key, std::initializer_list<std::string_view> skip = {});
  // Writes every value into the open key; true when every write succeeded.
  bool WriteTo(RegKey& key) const;

  std::vector<ChannelValue>& values() { return values_; }
  const std::vector<ChannelValue>& values() const { return values_; }

  bool operator==(const ChannelValueList&) const = default;

 private:
  std::vector<ChannelValue> values_;
};

// The REG_SZ value name of the open key into out: 1 when it was read, else 0
// and out unchanged.
int RegQueryString(const RegKey& key, std::string_view name, std::string& out);
// The REG_DWORD value name of the open key into *out: 1 when it was read,
// else 0 and *out unchanged. A shorter value fills the low bytes; a longer one is refused.
int RegQueryDword(const RegKey& key, std::string_view name, DWORD* out);

}  // namespace tovra
