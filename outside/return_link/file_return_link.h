// FileReturnLink: the file-based return link (IReturnLink, contract in
// component/return_link.h). A session's reports are written into its
// outbox folder, $TOVRA_HOME/ack/outbox/<session id>, and at their
// scheduled time the link delivers them: every file of that folder moves to
// $TOVRA_HOME/ack/delivered/<session id>, where whatever carries reports
// back to the sender collects them.
//
// Deliveries wait on one thread of the module. While any is pending the
// module counts one live object, so that it is not unloaded before its
// reports are out. Reports still pending when the process ends stay in the
// outbox, and the session's next due time beside it
// ($TOVRA_HOME/ack/outbox/<session id>.due, seconds since 1970): the first
// link made in the next process schedules every session with reports waiting
// again, at that time (past: at once; no time: at once). The service makes
// the configured link at start-up for that.
#pragma once

#include "component/return_link.h"
#include "plugin/module.h"

#include <cstdint>
#include <string>

namespace tovra {

inline constexpr zqID CLSID_FileReturnLink = {0xCB25FF20, 0xC78D, 0x11D2,
                                              {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

// The session's folders.
std::string ReportOutbox(const zqID& session);
std::string ReportDelivered(const zqID& session);

// Deliveries not yet made.
int PendingReportDeliveries();

// Schedules the reports waiting in the outbox at their due times, as the
// first link made in a process does.
void RescheduleReportOutbox();

class FileReturnLink final : public Component<FileReturnLink, IReturnLink> {
 public:
  FileReturnLink();
  // The outbox of the session (all zero when null); -1 when it does not fit
  // the caller's buffer. server and options are not used.
  int GetReportDirectory(const zqID* session, const char* server, const char* options, char* folder,
                         int folder_size) override;
  // 0; the delivery is made at `when` (null, 0 or past: at once).
  int ScheduleReport(const zqID* session, const std::uint64_t* when, int reserved) override;
};

}  // namespace tovra
