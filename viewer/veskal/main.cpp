// Veskal, the receive log viewer: one per desktop; a second start brings the
// running one forward and ends with 1.
#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "gui/looks.h"
#include "platform/tool_options.h"
#include "viewer/model/command_line.h"
#include "viewer/model/frame_commands.h"
#include "viewer/model/single_instance.h"
#include "viewer/ui/frame_bus.h"
#include "viewer/ui/main_frame.h"

int main(int argc, char** argv) {
  using namespace tovra::viewer;
  if (AsksForHelp(tovra::ToolArgumentsOf(argc, argv))) return tovra::ToolUsageExit("Veskal", kVeskalUsage, "");
  std::unique_ptr<tovra::NamedMutex> instance = TakeSingleInstance();
  if (!instance) {
    RaiseRunningViewer(kFrameTitle);
    return 1;
  }
  tovra::gui::PrepareLooks();
  QApplication app(argc, argv);
  tovra::gui::ApplyLooks(app);
  // What the toolkit left of the command line must be empty.
  std::vector<std::string> rest;
  for (const QString& arg : QCoreApplication::arguments().mid(1)) rest.push_back(arg.toStdString());
  if (const std::string fault = LeftoverArgumentsFault(rest); !fault.empty()) {
    return tovra::ToolUsageExit("Veskal", kVeskalUsage, fault);
  }
  int code = 0;
  {
    CMainFrame frame;
    FrameBusWindow bus(frame);
    frame.ActivateFrame();
    code = app.exec();
  }
  return code;
}
