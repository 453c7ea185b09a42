/*
 * Keeps the settings of an IP transmit or receive channel in one registry key, edits them and
 * checks the dialog's fields. The transmit flag picks the CID and decides whether bandwidth and
 * time-to-live are read and written. Load fills the members and also collects the key's values in
 * kept_; Save writes kept_ first and the members over it, so values this type does not know
 * survive. Edit works on copies and takes them back only on IDOK, while CheckIpChannelEdit judges
 * such a copy without changing the channel.
 */
#include "channels/model/ip_multicast_channel.h"

#include "channels/model/channel_checks.h"
#include "channels/model/ip_address.h"
#include "platform/ascii_case.h"

namespace tovra {
namespace {

constexpr char kTransmitCid[] = "{64e177a0-c78d-11d2-978d-4e21b7c05d93}";
constexpr char kReceiveCid[] = "{61c6de20-c78d-11d2-978d-4e21b7c05d93}";

}  // namespace

int CIpMulticastChannel::Load(const char* keyPath) {
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, keyPath) != ERROR_SUCCESS) return 0;
  RegQueryString(key, "Comment", comment_);
  RegQueryString(key, "Interface", interface_);
  bool ok = RegQueryString(key, "MulticastAddress", multicast_address_) == 1;
  // The query stands left of "&& ok" so that port_ is filled even when the address could not be
  // read.
  ok = RegQueryDword(key, "Port", &port_) == 1 && ok;
  if (transmit_) ok = RegQueryDword(key, "Bandwidth", &bandwidth_) == 1 && ok;
  RegQueryDword(key, "BufferSize", &buffer_size_);
  if (transmit_) RegQueryDword(key, "TTL", &ttl_);
  key.Close();
  // LoadKept opens the key by its path itself and is given no names to skip, so this type's own
  // values, such as "Port", land in kept_ too.
  ok = kept_.LoadKept(keyPath) == 1 && ok;
  flags_ = CHANNEL_STORED;
  return ok ? 1 : 0;
}

int CIpMulticastChannel::Save(const char* keyPath) {
  // Must come before the writes below, because kept_ still holds this type's values as loaded.
  // With port 8000 loaded and 9000 entered, the key gets 8000 here and 9000 further down; the
  // other way round the old port would win.
  if (kept_.SaveKept(keyPath) != 1) return 0;
  RegKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, keyPath) != ERROR_SUCCESS) return 0;
  bool ok = key.SetDword("CfgType", static_cast<DWORD>(GetCfgType())) == ERROR_SUCCESS;
  ok = key.SetString("CID", transmit_ ? kTransmitCid : kReceiveCid) == ERROR_SUCCESS && ok;
  ok = key.SetString("Comment", comment_) == ERROR_SUCCESS && ok;
  ok = key.SetString("Interface", interface_) == ERROR_SUCCESS && ok;
  ok = key.SetString("MulticastAddress", multicast_address_) == ERROR_SUCCESS && ok;
  ok = key.SetDword("Port", port_) == ERROR_SUCCESS && ok;
  if (transmit_) ok = key.SetDword("Bandwidth", bandwidth_) == ERROR_SUCCESS && ok;
  ok = key.SetDword("BufferSize", buffer_size_) == ERROR_SUCCESS && ok;
  if (transmit_) ok = key.SetDword("TTL", ttl_) == ERROR_SUCCESS && ok;
  // Only what was written counts as stored: a failed write leaves the
  // channel to be saved again.
  if (ok) flags_ = CHANNEL_STORED;
  return ok ? 1 : 0;
}

int CIpMulticastChannel::Edit(IChannelConfig** channels, int count) {
  if (!runner_) return IDCANCEL_RESULT;
  // Held for the comparison after the dialog: an untouched "(Default)" equals shown and counts as
  // no change, although interface_ is empty.
  const std::string shown = interface_.empty() ? kDefaultInterface : interface_;
  // The values are matched to the fields of IpChannelEdit by position. Port, buffer size,
  // bandwidth and ttl share one type, so a swapped pair would still compile.
  IpChannelEdit edit{number_,      comment_, shown, multicast_address_, port_, buffer_size_, bandwidth_, ttl_,
                     channels, count,    this};
  const int result = runner_(edit);
  if (result != IDOK_RESULT) return result;
  const bool device_changed = edit.number != number_ || edit.interface_text != shown ||
                              edit.multicast_address != multicast_address_ || edit.port != port_ ||
                              edit.buffer_size != buffer_size_ || edit.bandwidth != bandwidth_ || edit.ttl != ttl_;
  if (device_changed) flags_ |= CHANNEL_MODIFIED | CHANNEL_RESTART;
  if (edit.comment != comment_) flags_ |= CHANNEL_MODIFIED;
  number_ = edit.number;
  comment_ = std::move(edit.comment);
  interface_ = edit.interface_text == kDefaultInterface ? std::string() : std::move(edit.interface_text);
  multicast_address_ = std::move(edit.multicast_address);
  port_ = edit.port;
  buffer_size_ = edit.buffer_size;
  bandwidth_ = edit.bandwidth;
  ttl_ = edit.ttl;
  return result;
}

std::string CheckIpChannelEdit(const IpChannelEdit& edit, bool transmit) {
  const bool address_ok =
      transmit ? ValidMulticastAddress(edit.multicast_address) : ValidReceiveAddress(edit.multicast_address);
  if (!address_ok) return "Invalid multicast address.";
  if (edit.port < 1 || edit.port > 65535) return "Invalid port number.";
  const bool interface_ok = edit.interface_text == kDefaultInterface ||
                            (!transmit && EqualNoCase(edit.interface_text, "all")) ||
                            ValidIpAddress(edit.interface_text);
  if (!interface_ok) return "Invalid interface.";
  // Comes last, so its answer, a warning or "", is the result of the whole check.
  return NumberTakenWarning(edit.channels, edit.count, edit.self, edit.number);
}

}  // namespace tovra
