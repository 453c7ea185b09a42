// UpgradeStep, the post-processing step PPID_Upgrade (RSPPCID "1000") of the
// Marvold module: a received software upgrade, checked and started.
//
// For a complete transmission it takes file 0: cuts the signature text (its
// last 242 bytes) off into the ".sig" file beside it, checks the signature
// (upgrade_signature.h) and, when it is valid, starts the upgrade that the
// step data name (upgrade_launch.h): the uint32 at offset 8 of at least 12
// bytes, 3 the received setup program, 2 the bridge program; shorter data
// name no type. Whatever happens it then sets TI_Claimed, so that no other
// step runs for the transmission, and it leaves neither a ".sig" file nor a
// refused upgrade behind. Answers one of the codes of upgrade_launch.h; it
// reports through the service's Logger.
#pragma once

#include "component/logger.h"
#include "component/post_processor.h"
#include "plugin/module.h"

namespace tovra {

inline constexpr zqID CLSID_UpgradeStep = {0x7E1E2C60, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

class UpgradeStep final : public Component<UpgradeStep, IPostProcessor> {
 public:
  UpgradeStep();
  ~UpgradeStep();
  UpgradeStep(const UpgradeStep&) = delete;
  UpgradeStep& operator=(const UpgradeStep&) = delete;
  int Process(ITransmissionInfo* info, TINode file, const void* data, std::int32_t length) override;

 private:
  ILogger* logger_ = nullptr;
};

}  // namespace tovra
