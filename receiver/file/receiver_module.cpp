// The Receiver module: its classes in registration order, and the class-id
// list values its registration writes.
#include "component/receiver.h"
#include "component/transmission_info.h"
#include "receiver/steps/ack_step.h"
#include "plugin/class_id_list.h"
#include "receiver/file/file_receiver.h"
#include "plugin/module.h"
#include "receiver/steps/post_processing_steps.h"
#include "receiver/steps/receive_scripts_step.h"
#include "receiver/core/transmission_info.h"

namespace {

using namespace tovra;

// Pairs each class id with the function that creates its object. Every class that kLists names
// needs a row here, or its list value would lead to an id this module cannot create.
// TransmissionInfo alone has no list value, so it is reached by its class id.
const ModuleClass kClasses[] = {
    {CLSID_FileReceiver, &CreateModuleObject<FileReceiver>},
    {kTransmissionInfoClass, &CreateModuleObject<TransmissionInfo>},
    {CLSID_FecRepairStep, &CreateModuleObject<FecRepairStep>},
    {CLSID_UserStringStep, &CreateModuleObject<UserStringStep>},
    {CLSID_AckStep, &CreateModuleObject<AckStep>},
    {CLSID_PackageExtractStep, &CreateModuleObject<PackageExtractStep>},
    {CLSID_ReceptionLogStep, &CreateModuleObject<ReceptionLogStep>},
    {CLSID_ReceiveScriptsStep, &CreateModuleObject<ReceiveScriptsStep>},
    {CLSID_ExtraProcessingStep, &CreateModuleObject<ExtraProcessingStep>},
};

// Each row gives a class-id list, the value to write in it and the class stored there. An RSPPCID
// value is the id a step list carries: in the receiver's tests, 9100 written for the probe class
// makes an entry tagged 9100 run the probe.
const ModuleListEntry kLists[] = {
    {&RTTCID, kFileTransmissionType, CLSID_FileReceiver},
    {&RSPPCID, PPID_FecRepair, CLSID_FecRepairStep},
    {&RSPPCID, PPID_UserData, CLSID_UserStringStep},
    {&RSPPCID, PPID_Acknowledge, CLSID_AckStep},
    {&RSPPCID, PPID_ExtraProcessing, CLSID_ExtraProcessingStep},
    {&RSLPPCID, kPackageExtractPosition, CLSID_PackageExtractStep},
    {&RSLPPCID, kReceptionLogPosition, CLSID_ReceptionLogStep},
    {&RSLPPCID, kReceiveScriptsPosition, CLSID_ReceiveScriptsStep},
};

}  // namespace

// Stands outside the unnamed namespace because its qualified name defines an object already
// declared in tovra. Both tables are local to this source, so other code reaches them through this
// object.
const tovra::ModuleDefinition tovra::kThisModule = {kClasses, kLists};
