// Veskal, the receive log viewer: one per desktop; a second start brings the
// running one forward and ends with 1.
#include <QApplication>

#include <memory>

#include "gui/looks.h"
#include "viewer/model/frame_commands.h"
#include "viewer/model/single_instance.h"
#include "viewer/ui/frame_bus.h"
#include "viewer/ui/main_frame.h"

int main(int argc, char** argv) {
  using namespace tovra::viewer;
  std::unique_ptr<tovra::NamedMutex> instance = TakeSingleInstance();
  if (!instance) {
    RaiseRunningViewer(kFrameTitle);
    return 1;
  }
  tovra::gui::PrepareLooks();
  QApplication app(argc, argv);
  tovra::gui::ApplyLooks(app);
  int code = 0;
  {
    CMainFrame frame;
    FrameBusWindow bus(frame);
    frame.ActivateFrame();
    code = app.exec();
  }
  return code;
}
