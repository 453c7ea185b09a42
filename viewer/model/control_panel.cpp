#include "viewer/model/control_panel.h"

#include "gui/bus_names.h"
#include "platform/process.h"
#include "viewer/model/single_instance.h"

namespace tovra::viewer {

bool LaunchControlPanel(const std::string& folder) {
  if (RaiseWindows(gui::kControlPanelTitle, gui::kControlPanelRestore)) return true;
  if (folder.empty()) return false;
  SpawnOptions options;
  options.search_path = false;
  // The child is reaped by the process layer once its object goes.
  return ChildProcess::Spawn({folder + "/" + kControlPanelProgram}, options) != nullptr;
}

}  // namespace tovra::viewer
