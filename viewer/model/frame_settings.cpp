#include "viewer/model/frame_settings.h"

#include <algorithm>

namespace tovra::viewer {
namespace {

// Stands for a value that is not there.
constexpr DWORD kMissing = 0x8000000;

std::optional<FrameSettings::Pair> ReadPair(RegistryKey& key, const char* first, const char* second) {
  const DWORD a = key.ReadNumber(first, kMissing, false);
  const DWORD b = key.ReadNumber(second, kMissing, false);
  if (a == kMissing || b == kMissing) return std::nullopt;
  return FrameSettings::Pair{a, b};
}

}  // namespace

FrameSettings ReadFrameSettings(RegistryKey& key, int tabs) {
  FrameSettings s;
  s.position = ReadPair(key, "WindowPosLeft", "WindowPosTop");
  if (s.position) s.size = ReadPair(key, "WindowWidth", "WindowHeight");
  const DWORD last = key.ReadNumber("LastView", 0, false);
  if (last < static_cast<DWORD>(tabs)) s.last_view = static_cast<int>(last);
  s.poll_ms = std::max(key.ReadNumber("DatabasePollingInterval", kDefaultPollMs, false), kMinPollMs);
  return s;
}

void WriteFrameSettings(RegistryKey& key, const FrameSettings::Pair& position,
                        const std::optional<FrameSettings::Pair>& size, std::optional<int> tab) {
  key.WriteNumber("WindowPosLeft", position.first);
  key.WriteNumber("WindowPosTop", position.second);
  if (size) {
    key.WriteNumber("WindowWidth", size->first);
    key.WriteNumber("WindowHeight", size->second);
  }
  if (tab) key.WriteNumber("LastView", static_cast<DWORD>(*tab));
}

std::string DatabaseProgressText(int state, std::uint32_t rows) {
  if (state != 1) return {};
  const std::uint32_t points = std::min<std::uint32_t>(20, rows / 1000 + (rows % 1000 != 0));
  return "Reading Database, Please Wait..." + std::string(points, '.');
}

}  // namespace tovra::viewer
