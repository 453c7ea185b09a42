// AckStep (RSPPCID "2"): when the sender asks for an acknowledgement, writes
// a report of how the transmission was received into the return link's
// folder (or "DefaultReportDir" under kAckKey) and has the return link send
// it at the time the step data asks for.
//
// The return link is the component whose class id "CurrentCID" under
// kFileBasedReturnLinkKey names; it is made at every call and released
// before the call returns. Without one the report is still written, nothing
// is scheduled and the step answers -1.
//
// A scheduled report that says the transmission arrived whole (status 2 or
// 3) leaves TI_ReportedComplete at the root, for the delivery after it.
//
// Step data whose list or destination does not hold together (a text
// without its NUL inside its entry) is refused: no report, nothing
// scheduled, one error in the station's log.
#pragma once

#include "component/post_processor.h"
#include "plugin/module.h"
#include "component/receive_results.h"

namespace tovra {

inline constexpr zqID CLSID_AckStep = {0x7D89F330, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

class AckStep final : public Component<AckStep, IPostProcessor> {
 public:
  // PP_OK scheduled, PP_E_FAIL not done.
  int Process(ITransmissionInfo* info, TINode file, const void* data, std::int32_t length) override;
};

}  // namespace tovra
