// The Receiver module: its classes in registration order, and the class-id
// list values its registration writes. The post-processing steps join the
// table as they are built.
#include "component/receiver.h"
#include "component/transmission_info.h"
#include "receiver/class_id_list.h"
#include "receiver/file_receiver.h"
#include "receiver/module.h"
#include "receiver/transmission_info.h"

namespace {

using namespace tovra;

const ModuleClass kClasses[] = {
    {CLSID_FileReceiver, &CreateModuleObject<FileReceiver>},
    {kTransmissionInfoClass, &CreateModuleObject<TransmissionInfo>},
};

const ModuleListEntry kLists[] = {
    {&RTTCID, kFileTransmissionType, CLSID_FileReceiver},
};

}  // namespace

const tovra::ModuleDefinition tovra::kThisModule = {kClasses, kLists};
