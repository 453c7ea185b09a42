/*
 * Loads and saves the frame's placement, tab and tree widths, reads the poll period, and fits a
 * stored placement to the screens now present. Reading marks absent pairs and widths with empty
 * optionals, while PlaceOnScreens works on rectangles alone and touches no registry key.
 */
#include "viewer/model/frame_settings.h"

#include <algorithm>
#include <utility>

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
  // A size is looked for only beside a position, so size is never set without position.
  if (s.position) s.size = ReadPair(key, "WindowWidth", "WindowHeight");
  const DWORD last = key.ReadNumber("LastView", 0, false);
  // Compared unsigned, so a huge stored number fails too and the tab stays 0.
  if (last < static_cast<DWORD>(tabs)) s.last_view = static_cast<int>(last);
  s.poll_ms = std::max(key.ReadNumber("DatabasePollingInterval", kDefaultPollMs, false), kMinPollMs);
  for (auto [name, width] : {std::pair{"TreePaneWidth", &s.tree_width},
                             std::pair{"SelectiveTreePaneWidth", &s.selective_tree_width}}) {
    const DWORD stored = key.ReadNumber(name, kMissing, false);
    if (stored != kMissing) *width = stored;
  }
  return s;
}

void WriteTreeWidths(RegistryKey& key, std::uint32_t tree, std::uint32_t selective_tree) {
  key.WriteNumber("TreePaneWidth", tree);
  key.WriteNumber("SelectiveTreePaneWidth", selective_tree);
}

namespace {

// The overlap of two spans; negative is the gap between them.
long long Overlap(long long a, long long a_length, long long b, long long b_length) {
  // Spans 0 to 100 and 130 to 180 give 100 - 130 = -30; long long keeps the sums clear of int
  // overflow.
  return std::min(a + a_length, b + b_length) - std::max(a, b);
}

}  // namespace

ScreenRect PlaceOnScreens(const ScreenRect& stored, const std::vector<ScreenRect>& screens) {
  if (screens.empty()) return stored;
  const ScreenRect* nearest = nullptr;
  long long nearest_gap = 0;
  for (const ScreenRect& screen : screens) {
    const long long across = Overlap(stored.x, stored.width, screen.x, screen.width);
    const long long down = Overlap(stored.y, stored.height, screen.y, screen.height);
    // A window smaller than 48 pixels is asked only for its own length, so it can still pass.
    if (across >= std::min(kMinOnScreen, stored.width) && down >= std::min(kMinOnScreen, stored.height))
      return stored;
    // How far the window would have to move to reach this screen.
    const long long gap = std::max(0LL, kMinOnScreen - across) + std::max(0LL, kMinOnScreen - down);
    if (!nearest || gap < nearest_gap) {
      nearest = &screen;
      nearest_gap = gap;
    }
  }
  ScreenRect placed = stored;
  placed.width = std::min(stored.width, nearest->width);
  placed.height = std::min(stored.height, nearest->height);
  // Shrinking first keeps the upper bound at or above the lower one, as clamp requires. On a
  // screen from 0 to 1920, a window 800 wide stored at 1900 shows only 20 pixels and moves to
  // 1120.
  placed.x = std::clamp(stored.x, nearest->x, nearest->x + nearest->width - placed.width);
  placed.y = std::clamp(stored.y, nearest->y, nearest->y + nearest->height - placed.height);
  return placed;
}

void WriteFrameSettings(RegistryKey& key, const FrameSettings::Pair& position,
                        const std::optional<FrameSettings::Pair>& size, std::optional<int> tab) {
  key.WriteNumber("WindowPosLeft", position.first);
  key.WriteNumber("WindowPosTop", position.second);
  // Without a size, the stored width and height stay as they were.
  if (size) {
    key.WriteNumber("WindowWidth", size->first);
    key.WriteNumber("WindowHeight", size->second);
  }
  if (tab) key.WriteNumber("LastView", static_cast<DWORD>(*tab));
}

std::string DatabaseProgressText(int state, std::uint32_t rows) {
  if (state != 1) return {};
  // Rounds up: 1000 rows give one point, 1001 give two, and 0 rows give none.
  const std::uint32_t points = std::min<std::uint32_t>(20, rows / 1000 + (rows % 1000 != 0));
  return "Reading Database, Please Wait..." + std::string(points, '.');
}

}  // namespace tovra::viewer
