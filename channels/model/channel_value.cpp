/*
 * Moves registry values between a key and a list of typed entries. LoadKept and SaveKept open or
 * create the key and hand it to ReadFrom and WriteTo, while FromRegistry picks the form in which a
 * value is held. ReadFrom leaves out the names in kCommon, which the channel types write
 * themselves. RegQueryString and RegQueryDword read single values, check the stored type and touch
 * the output only on success.
 */
#include "channels/model/channel_value.h"

#include <cstring>

#include "platform/ascii_case.h"

namespace tovra {
namespace {

constexpr std::string_view kCommon[] = {"comment", "cid", "cfgtype"};

bool Skipped(std::string_view name, std::initializer_list<std::string_view> skip) {
  if (name.empty()) return true;
  for (std::string_view s : kCommon) {
    if (EqualNoCase(name, s)) return true;
  }
  for (std::string_view s : skip) {
    if (EqualNoCase(name, s)) return true;
  }
  return false;
}

ChannelValue FromRegistry(std::string name, DWORD type, std::vector<std::uint8_t> data) {
  ChannelValue v;
  v.name = std::move(name);
  if (type == REG_SZ) {
    v.kind = ChannelValue::kText;
    v.text.assign(data.begin(), data.end());
    v.text.resize(std::strlen(v.text.c_str()));  // a string ends at its first NUL
  } else if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
    v.kind = ChannelValue::kNumber;
    std::memcpy(&v.number, data.data(), sizeof(DWORD));
  } else {
    v.kind = ChannelValue::kKept;
    v.type = type;
    v.bytes = std::move(data);
  }
  return v;
}

}  // namespace

void ChannelValueList::ReadFrom(const RegKey& key, std::initializer_list<std::string_view> skip) {
  values_.clear();
  for (DWORD index = 0;; ++index) {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
    if (key.EnumValue(index, name, &type, &data) != ERROR_SUCCESS) break;
    if (Skipped(name, skip)) continue;
    values_.push_back(FromRegistry(std::move(name), type, std::move(data)));
  }
}

// Values are only set, not deleted: a name that has left the list stays in a key that already had
// it.
bool ChannelValueList::WriteTo(RegKey& key) const {
  bool ok = true;
  for (const ChannelValue& v : values_) {
    LONG result = ERROR_SUCCESS;
    switch (v.kind) {
      case ChannelValue::kNumber: result = key.SetDword(v.name, v.number); break;
      case ChannelValue::kText: result = key.SetString(v.name, v.text); break;
      default:
        result = key.SetValue(v.name, v.type, v.bytes.data(), static_cast<DWORD>(v.bytes.size()));
        break;
    }
    ok = ok && result == ERROR_SUCCESS;
  }
  return ok;
}

int ChannelValueList::LoadKept(std::string_view keyPath) {
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, keyPath) != ERROR_SUCCESS) return 0;
  ReadFrom(key);
  return 1;
}

int ChannelValueList::SaveKept(std::string_view keyPath) const {
  RegKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, keyPath) != ERROR_SUCCESS) return 0;
  return WriteTo(key) ? 1 : 0;
}

int RegQueryString(const RegKey& key, std::string_view name, std::string& out) {
  DWORD type = REG_NONE;
  // This first query passes no buffer and asks only for the type, so ERROR_MORE_DATA is as good as
  // success here. A value of another type is refused before its text is read.
  LONG asked = key.QueryValue(name, &type, nullptr, nullptr);
  if ((asked != ERROR_SUCCESS && asked != ERROR_MORE_DATA) || type != REG_SZ) return 0;
  std::string text;
  if (key.QueryString(name, text) != ERROR_SUCCESS) return 0;
  out = std::move(text);
  return 1;
}

int RegQueryDword(const RegKey& key, std::string_view name, DWORD* out) {
  DWORD type = REG_NONE;
  // Starts from *out because a shorter stored value replaces only the low bytes: with *out at
  // 0x40000 and a single stored byte 0x10, the result is 0x40010.
  DWORD value = *out;
  DWORD size = sizeof(value);
  if (key.QueryValue(name, &type, &value, &size) != ERROR_SUCCESS || type != REG_DWORD) return 0;
  *out = value;
  return 1;
}

}  // namespace tovra
