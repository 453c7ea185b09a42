// Permanent channels written as the channel page writes them.
#pragma once

#include "outside/qpm/channels.h"
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <string>

namespace qpmtest {

// A 0 or an empty address means the value is left out of the key, so a row here cannot write a
// Port of 0.
struct ChannelValues {
  std::string key;  // the channel's key name
  std::uint32_t type = tovra::qpm::kIpMulticastReceiveType;
  std::string address;  // "" writes no MulticastAddress
  std::uint32_t port = 0;  // 0 writes no Port
  std::string interface = "";
  std::uint32_t buffer = 0;  // 0 writes no BufferSize
};

// A failed ASSERT returns from this function only: the calling test is marked failed but runs on,
// perhaps with a half-written key.
inline void WriteChannel(const ChannelValues& c) {
  using namespace tovra;
  RegKey k;
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, std::string(qpm::kPermanentChannelsKey) + "\\" + c.key), ERROR_SUCCESS);
  ASSERT_EQ(k.SetDword("CfgType", c.type), ERROR_SUCCESS);
  ASSERT_EQ(k.SetString("CID", "{61c6de20-c78d-11d2-978d-4e21b7c05d93}"), ERROR_SUCCESS);
  if (!c.address.empty()) {
    ASSERT_EQ(k.SetString("MulticastAddress", c.address), ERROR_SUCCESS);
  }
  if (c.port) {
    ASSERT_EQ(k.SetDword("Port", c.port), ERROR_SUCCESS);
  }
  // Written even when empty, unlike the address, port and buffer size.
  ASSERT_EQ(k.SetString("Interface", c.interface), ERROR_SUCCESS);
  if (c.buffer) {
    ASSERT_EQ(k.SetDword("BufferSize", c.buffer), ERROR_SUCCESS);
  }
}

// The parent key is opened, not created, so it has to exist already.
inline void DeleteChannel(const std::string& key) {
  using namespace tovra;
  RegKey k;
  ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, qpm::kPermanentChannelsKey), ERROR_SUCCESS);
  ASSERT_EQ(k.DeleteTree(key), ERROR_SUCCESS);
}

}  // namespace qpmtest
