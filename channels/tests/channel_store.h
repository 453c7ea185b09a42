// A temporary station for the channel tests, with a few ways to put values
// into a channel key and read them back.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "test_support/station_home.h"

namespace tovra::test {

inline constexpr char kChannelsKey[] = "Software\\Vequor\\Tovra\\PermanentChannels";

inline std::string ChannelKey(int number) { return std::string(kChannelsKey) + "\\" + std::to_string(number); }

class ChannelStore : public ::testing::Test {
 protected:
  static RegKey CreateKey(const std::string& path) {
    RegKey key;
    EXPECT_EQ(key.Create(HKEY_LOCAL_MACHINE, path), ERROR_SUCCESS) << path;
    return key;
  }
  // The bytes the store holds for a REG_DWORD and a REG_SZ.
  static std::vector<std::uint8_t> Dword(DWORD v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
  }
  static std::vector<std::uint8_t> Text(const std::string& s) {
    std::vector<std::uint8_t> out(s.begin(), s.end());
    out.push_back(0);
    return out;
  }
  // The values of the key as the store holds them: name, type and bytes, in order.
  struct Stored {
    std::string name;
    DWORD type;
    std::vector<std::uint8_t> data;
    bool operator==(const Stored&) const = default;
  };
  static std::vector<Stored> ValuesOf(const std::string& path) {
    std::vector<Stored> out;
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, path) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
      Stored s;
      if (key.EnumValue(i, s.name, &s.type, &s.data) != ERROR_SUCCESS) break;
      out.push_back(std::move(s));
    }
    return out;
  }
  static Stored Find(const std::vector<Stored>& values, const std::string& name) {
    for (const Stored& s : values) {
      if (s.name == name) return s;
    }
    ADD_FAILURE() << "no value " << name;
    return {};
  }

  StationHome home_;
};

}  // namespace tovra::test
