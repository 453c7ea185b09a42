// What the viewer's main frame keeps between runs, under the viewer's key:
// its normal position and size, the tab last shown and the poll period, and
// the text its progress pane shows while the document reads the database.
// A position or size counts only when both of its values are there; a
// missing value is never written back by reading it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
};

FrameSettings ReadFrameSettings(RegistryKey& key, int tabs = kTabCount);
// What the frame writes on close: its normal placement and, when the tab bar
// exists, the tab shown.
void WriteFrameSettings(RegistryKey& key, const FrameSettings::Pair& position,
                        const std::optional<FrameSettings::Pair>& size, std::optional<int> tab);

// state 1: "Reading Database, Please Wait..." and a point for each started
// thousand rows, twenty at most; state 0: empty.
std::string DatabaseProgressText(int state, std::uint32_t rows);

}  // namespace tovra::viewer
