// Where the permanent channels live in the machine registry, and which key
// names under it are channels: what "%u" writes for a number 1 .. 2^32 - 1
// (digits only, no leading zero). Shared by the configuration page and the
// protocol manager, so that both see the same channels.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovra {

inline constexpr char kPermanentChannelsKey[] = "Software\\Vequor\\Tovra\\PermanentChannels";

inline std::optional<std::uint32_t> ChannelNumberOfKey(std::string_view name) {
  if (name.empty() || name.size() > 10 || name.front() == '0') return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

}  // namespace tovra
