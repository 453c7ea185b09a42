// The Velarin module: the high-speed receiver, registered as RTTCID "69".
// Its trees come from the Receiver module through the repository.
#include "hsreceiver/high_speed_receiver.h"
#include "plugin/class_id_list.h"
#include "plugin/module.h"

namespace {

using namespace tovra;

const ModuleClass kClasses[] = {
    {CLSID_HighSpeedReceiver, &CreateModuleObject<HighSpeedReceiver>},
};

const ModuleListEntry kLists[] = {
    {&RTTCID, kHighSpeedTransmissionType, CLSID_HighSpeedReceiver},
};

}  // namespace

const tovra::ModuleDefinition tovra::kThisModule = {kClasses, kLists};
