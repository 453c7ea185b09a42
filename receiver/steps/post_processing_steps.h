// The post-processing steps that Receiver serves besides the acknowledgement
// and reception-scripts steps (receiver/ack_step.h,
// receiver/receive_scripts_step.h). Each is a component with IPostProcessor alone;
// the chain creates it, calls Process once and releases it. Every step
// answers PP_OK or PP_E_FAIL (receive_results.h), which the chain does not
// look at.
//
// - FecRepairStep (RSPPCID "1"): rebuilds a file of status 1 or 2 from its
//   received packets with the error-correction decoder (step data: a uint32
//   code; above 20100 the file is compressed too and is decompressed after
//   a repair), then sets its status: 1 failed, 3 packets were rebuilt, else 2.
//   A decompression that does not finish leaves the file incomplete with no
//   packet counted as received (its data is decoded, no longer as sent), so
//   that it is neither delivered nor reported complete, with a line naming it.
// - UserStringStep (RSPPCID "100"): keeps its step data as TI_UserData.
// - ExtraProcessingStep (RSPPCID "500"): for a complete transmission, runs
//   the script that "Receive\ExtraProcessing" names for its code, blocking,
//   in the service's engine, with $TempFilePaths (and $AnnouncementGuid) set.
// - PackageExtractStep (RSLPPCID "0"): delivers each received file to its
//   destination, unpacks ".qpk" packages (the parts of a split package,
//   arriving in separate transmissions, gather in the temporary folder until
//   the package is whole), lists what it delivered under TI_ExtractedFiles
//   and gives the transmission status 4 when no file brought anything new.
//   A file that could not be moved (a full disk) keeps its data in the
//   temporary folder and becomes incomplete, and so does the transmission,
//   so that its resume file stays for a retransmission to deliver it: with
//   the file's bitmap while its temporary data is as received, else with
//   none (its data received again). A file whose received data is gone
//   before delivery (and not delivered by an earlier run) is not delivered
//   either, never counted as already present: incomplete, all its packets to
//   come again, with a line.
// - ReceptionLogStep (RSLPPCID "1"): records the transmission, its
//   announcement and its delivered files in the receive log.
//
// Step data and records come from the sender: each is read only within its
// stated length, and a record too short for its layout is not read at all.
#pragma once

#include "component/diagnostic_log.h"
#include "component/post_processor.h"
#include "component/reception_log.h"
#include "component/script_runner.h"
#include "plugin/module.h"
#include "plugin/outside_component.h"
#include "component/receive_results.h"

namespace tovra {

inline constexpr zqID CLSID_FecRepairStep = {0x69AC8330, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
inline constexpr zqID CLSID_UserStringStep = {0x7C5855B0, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
inline constexpr zqID CLSID_PackageExtractStep = {0x6F2BDEE0, 0xC78D, 0x11D2,
                                                  {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
inline constexpr zqID CLSID_ReceptionLogStep = {0x72808980, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
inline constexpr zqID CLSID_ExtraProcessingStep = {0x8E89E930, 0xC78D, 0x11D2,
                                                   {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

// Closing-step positions in RSLPPCID.
inline constexpr int kPackageExtractPosition = 0;
inline constexpr int kReceptionLogPosition = 1;

// The key of the extra-processing scripts, one REG_SZ value per code:
// "<script path>[ | <extra initialization text>]".
inline constexpr const char* kExtraProcessingKey = "Software\\Vequor\\Tovra\\Receive\\ExtraProcessing";

class FecRepairStep final : public Component<FecRepairStep, IPostProcessor> {
 public:
  FecRepairStep();
  ~FecRepairStep();
  FecRepairStep(const FecRepairStep&) = delete;
  FecRepairStep& operator=(const FecRepairStep&) = delete;
  int Process(ITransmissionInfo* info, TINode file, const void* data, std::int32_t length) override;

 private:
  IDiagnosticLog* log_ = nullptr;
};

class UserStringStep final : public Component<UserStringStep, IPostProcessor> {
 public:
  int Process(ITransmissionInfo* info, TINode file, const void* data, std::int32_t length) override;
};

class ExtraProcessingStep final : public Component<ExtraProcessingStep, IPostProcessor> {
 public:
  ExtraProcessingStep();
  ~ExtraProcessingStep();
  ExtraProcessingStep(const ExtraProcessingStep&) = delete;
  ExtraProcessingStep& operator=(const ExtraProcessingStep&) = delete;
  int Process(ITransmissionInfo* info, TINode file, const void* data, std::int32_t length) override;

 private:
  IScriptRunner2* runner_ = nullptr;
};

class ReceiveDirectoryMap;

class PackageExtractStep final : public Component<PackageExtractStep, IPostProcessor> {
 public:
  // With the module's receive directories, or with the map given.
  PackageExtractStep();
  explicit PackageExtractStep(ReceiveDirectoryMap& directories);
  ~PackageExtractStep();
  PackageExtractStep(const PackageExtractStep&) = delete;
  PackageExtractStep& operator=(const PackageExtractStep&) = delete;
  int Process(ITransmissionInfo* info, TINode file, const void* data, std::int32_t length) override;

 private:
  ReceiveDirectoryMap& directories_;
  IDiagnosticLog* log_ = nullptr;
};

class ReceptionLogStep final : public Component<ReceptionLogStep, IPostProcessor> {
 public:
  ReceptionLogStep();
  ~ReceptionLogStep();
  ReceptionLogStep(const ReceptionLogStep&) = delete;
  ReceptionLogStep& operator=(const ReceptionLogStep&) = delete;
  int Process(ITransmissionInfo* info, TINode file, const void* data, std::int32_t length) override;

 private:
  IReceptionRecorder* recorder_ = nullptr;
};

}  // namespace tovra
