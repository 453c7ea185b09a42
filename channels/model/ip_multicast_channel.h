// The IP multicast channel types: receive (CfgType 21) and transmit (20),
// whose values are a multicast group, a UDP port, a local interface and a
// buffer size, and for transmitting also a bandwidth and a time-to-live.
//
// - Load reads "Comment" and "Interface" (optional), "MulticastAddress",
//   "Port", "BufferSize", for transmit also "Bandwidth" and "TTL" (a missing
//   optional value keeps the object's), then the kept values. It answers 1
//   only when the address, the port, for transmit the bandwidth, and the kept
//   values were read; once the key opened the flags are CHANNEL_STORED.
// - Save writes the kept values, then "CfgType", "CID", "Comment",
//   "Interface", "MulticastAddress" and the numbers: receive "Port",
//   "BufferSize"; transmit "Port", "Bandwidth", "BufferSize", "TTL". When the
//   kept values or the key fail, nothing of its own is written.
// - Edit shows an empty interface as "(Default)" and stores "(Default)" given
//   back as empty. A change of anything but the comment adds
//   CHANNEL_MODIFIED | CHANNEL_RESTART (the interface compared as text with
//   what was shown); of the comment, CHANNEL_MODIFIED.
#pragma once

#include <functional>
#include <string>

#include "channels/channel_config.h"
#include "channels/model/channel_base.h"
#include "channels/model/channel_value.h"
#include "channels/model/generic_channel.h"

namespace tovra {

inline constexpr char kDefaultInterface[] = "(Default)";

// What an IP dialog shows and gives back.
struct IpChannelEdit {
  int number = 0;
  std::string comment;
  std::string interface_text;
  std::string multicast_address;
  DWORD port = 0;
  DWORD buffer_size = 0;
  DWORD bandwidth = 0;  // transmit only
  DWORD ttl = 0;        // transmit only
  IChannelConfig** channels = nullptr;
  int count = 0;
  const IChannelConfig* self = nullptr;
};

using IpDialogRunner = std::function<int(IpChannelEdit& edit)>;

class CIpMulticastChannel : public CChannelBase {
 public:
  int Load(const char* keyPath) override;
  int Save(const char* keyPath) override;
  int Edit(IChannelConfig** channels, int count) override;
  int GetCfgType() override { return transmit_ ? 20 : 21; }

  bool transmit() const { return transmit_; }
  const std::string& interface_address() const { return interface_; }
  const std::string& multicast_address() const { return multicast_address_; }
  DWORD port() const { return port_; }
  DWORD buffer_size() const { return buffer_size_; }
  DWORD bandwidth() const { return bandwidth_; }
  DWORD ttl() const { return ttl_; }

 protected:
  CIpMulticastChannel(bool transmit, IpDialogRunner runner) : transmit_(transmit), runner_(std::move(runner)) {}

 private:
  const bool transmit_;
  IpDialogRunner runner_;
  ChannelValueList kept_;
  std::string interface_;
  std::string multicast_address_;
  DWORD port_ = 8000;
  DWORD buffer_size_ = 0x40000;
  DWORD bandwidth_ = 100000;
  DWORD ttl_ = 1;
};

class CIpMulticastReceiveChannel final : public CIpMulticastChannel {
 public:
  explicit CIpMulticastReceiveChannel(IpDialogRunner runner = {}) : CIpMulticastChannel(false, std::move(runner)) {}
};

class CIpMulticastTransmitChannel final : public CIpMulticastChannel {
 public:
  explicit CIpMulticastTransmitChannel(IpDialogRunner runner = {}) : CIpMulticastChannel(true, std::move(runner)) {}
};

// The OK checks of an IP dialog over what its fields gave, in this order: the
// group, for receive also a loopback address as the protocol manager takes
// it ("Invalid multicast address."), the port 1 to 65535 ("Invalid port
// number."), the interface ("(Default)" exactly, for receive "all" in any
// letter case, or an address: else "Invalid interface."), then the channel
// number. The warning, or "" to close with OK.
std::string CheckIpChannelEdit(const IpChannelEdit& edit, bool transmit);

}  // namespace tovra
