// What the viewer's document tells the windows, and how it deletes received
// files: interfaces, so that the document is tested without a display. Every
// call may come from the database thread and only posts; none waits for the
// user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovra::viewer {

// A pane's refresh: key 0 rebuilds from the maps, any other key names one
// changed row (a transmission id or a file row's AutoIndex).
class ViewerPane {
 public:
  virtual ~ViewerPane() = default;
  virtual void PostUpdated(std::uint32_t key) = 0;
  // A deletion the pane asked for has ended: deleted, with the keys that
  // left the map, or not (the rows stay; the document has said why).
  virtual void PostRemoved(const std::vector<std::uint32_t>& keys, bool deleted) {
    (void)keys;
    (void)deleted;
  }
};

// The main frame.
class DocumentHost {
 public:
  virtual ~DocumentHost() = default;
  // show 1: the progress text with the rows read so far; 0: clear it.
  virtual void PostProgress(int show, long rows) = 0;
  // A message box shown later on the user-interface thread; an empty caption
  // is the program's title. type holds the buttons and icon
  // (gui/message_box_type.h).
  virtual void PostMessageBox(const std::string& text, const std::string& caption, unsigned type) = 0;
  // false: the last load could not read the database, so what the lists show
  // may be out of date; true again after a load that read everything.
  virtual void PostLogCurrent(bool current) = 0;
};

// Deletes one received file; a failure is not reported.
class FileRemover {
 public:
  virtual ~FileRemover() = default;
  virtual void Remove(const std::string& path) = 0;
};

// unlink(2): a link is removed, never what it points at.
FileRemover& SystemFileRemover();

}  // namespace tovra::viewer
