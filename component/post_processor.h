// IPostProcessor: one step of the post-processing chain. The chain creates
// the step by class id, calls Process once and releases it. A step may read
// and change the tree during the call, never keep it or a pointer into it.
#pragma once

#include "component/transmission_info.h"

#include <cstdint>

namespace tovra {

class IPostProcessor : public ISupport {
 public:
  static constexpr zqID IID = {0x961B82F0, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // file is null for a transmission-wide step; step_data holds the step's
  // entry of its step list. The chain does not look at the result.
  virtual int Process(ITransmissionInfo* info, TINode file, const void* step_data, std::int32_t step_data_length) = 0;

 protected:
  ~IPostProcessor() = default;
};

// Step ids: the decimal value names of RSPPCID.
inline constexpr int PPID_FecRepair = 1;
inline constexpr int PPID_Acknowledge = 2;
inline constexpr int PPID_UserData = 100;
inline constexpr int PPID_ExtraProcessing = 500;
inline constexpr int PPID_Upgrade = 1000;

// The data of PPID_FecRepair: a uint32 code; above this base the file is
// compressed too, and the code is the rest.
inline constexpr std::uint32_t kCompressedCodeBase = 20100;

}  // namespace tovra
