// What the viewer's main frame keeps between runs, under the viewer's key:
// its normal position and size, the tab last shown and the poll period, and
// the text its progress pane shows while the document reads the database.
// A position or size counts only when both of its values are there; a
// missing value is never written back by reading it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/dialog_units.h"
#include "viewer/model/registry_key.h"

namespace tovra::viewer {

inline constexpr const char* kVeskalKey = "Software\\Vequor\\Tovra\\Veskal";
inline constexpr int kTabCount = 3;
inline constexpr std::uint32_t kDefaultPollMs = 2000;
// A shorter period is raised to this: at 0 the timer would fire without a
// pause and keep the database thread reading.
inline constexpr std::uint32_t kMinPollMs = 250;

struct FrameSettings {
  struct Pair {
    std::uint32_t first;
    std::uint32_t second;
  };
  std::optional<Pair> position;  // left, top
  std::optional<Pair> size;      // width, height
  // The tab to open on: LastView when it names one of tabs.
  int last_view = 0;
  std::uint32_t poll_ms = kDefaultPollMs;
  // The widths of the two trees beside their lists, in pixels.
  std::optional<std::uint32_t> tree_width;
  std::optional<std::uint32_t> selective_tree_width;
};

// A rectangle of the desktop, in pixels.
using ScreenRect = gui::UnitRect;

// How much of a window must lie on a screen to be reached with the mouse.
inline constexpr int kMinOnScreen = 48;

// The placement a stored one is shown at: as stored while at least
// kMinOnScreen pixels of it each way lie on one of screens (their available
// areas); otherwise moved onto the nearest screen, shrunk to it when larger.
// Without screens, as stored.
ScreenRect PlaceOnScreens(const ScreenRect& stored, const std::vector<ScreenRect>& screens);

FrameSettings ReadFrameSettings(RegistryKey& key, int tabs = kTabCount);
// What the frame writes on close: its normal placement and, when the tab bar
// exists, the tab shown.
void WriteFrameSettings(RegistryKey& key, const FrameSettings::Pair& position,
                        const std::optional<FrameSettings::Pair>& size, std::optional<int> tab);
// The trees' widths, written on close beside the placement.
void WriteTreeWidths(RegistryKey& key, std::uint32_t tree, std::uint32_t selective_tree);

// state 1: "Reading Database, Please Wait..." and a point for each started
// thousand rows, twenty at most; state 0: empty.
std::string DatabaseProgressText(int state, std::uint32_t rows);

}  // namespace tovra::viewer
