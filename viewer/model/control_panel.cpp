#include "viewer/model/control_panel.h"

#include "platform/process.h"

namespace tovra::viewer {

bool LaunchControlPanel(const std::string& folder) {
  if (folder.empty()) return false;
  SpawnOptions options;
  options.search_path = false;
  // The child is reaped by the process layer once its object goes.
  return ChildProcess::Spawn({folder + "/" + kControlPanelProgram}, options) != nullptr;
}

}  // namespace tovra::viewer
