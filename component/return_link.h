// IReturnLink: the way acknowledgement reports travel back to the sender,
// served by an outside component whose class id the station's settings name
// (REG_SZ "CurrentCID" under kFileBasedReturnLinkKey).
//
// The acknowledgement step asks the link for the folder to write a report
// into, writes the report there, and then schedules the reports of that
// folder for a time. The step relies on nothing the link answers; a link
// that gives no folder leaves the step to use "DefaultReportDir" under
// kAckKey.
//
// A link that keeps reports across a restart takes them up when it is first
// made in a process; the service makes the configured link at start-up.
#pragma once

#include "component/support.h"

#include <cstdint>

namespace tovra {

class IReturnLink : public ISupport {
 public:
  static constexpr zqID IID = {0xCB25FF10, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slot 3: may fill folder (folder_size bytes, NUL included) with the folder
  // for the session's reports. server and options are the sender's texts,
  // each NUL-terminated, or both null when the sender named no destination.
  virtual int GetReportDirectory(const zqID* session, const char* server, const char* options, char* folder,
                                 int folder_size) = 0;
  // Slot 4: the reports of the session's folder go out at `when` (a
  // FILETIME; 0 or a past time: at once).
  virtual int ScheduleReport(const zqID* session, const std::uint64_t* when, int reserved) = 0;

 protected:
  ~IReturnLink() = default;
};

inline constexpr const char* kFileBasedReturnLinkKey = "Software\\Vequor\\Tovra\\ReturnLink\\FileBased";
inline constexpr const char* kAckKey = "Software\\Vequor\\Tovra\\Ack";

}  // namespace tovra
