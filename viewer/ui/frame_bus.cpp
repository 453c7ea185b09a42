/*
 * Hands the frame widget, with its title and restore message name, to the bus-window member.
 */
#include "viewer/ui/frame_bus.h"

#include "viewer/model/frame_commands.h"
#include "viewer/model/single_instance.h"

namespace tovra::viewer {

FrameBusWindow::FrameBusWindow(QWidget& frame) : window_(frame, "VeskalFrame", kFrameTitle, kRestoreMessageName) {}

}  // namespace tovra::viewer
