/*
 * Stores a step's non-empty data as the transmission's TI_UserData record and always answers
 * PP_OK.
 */
#include "receiver/steps/post_processing_steps.h"

namespace tovra {

int UserStringStep::Process(ITransmissionInfo* info, TINode, const void* data, std::int32_t length) {
  if (info && data && length > 0) info->SetRecord(nullptr, TI_UserData, length, data, nullptr);
  return PP_OK;
}

}  // namespace tovra
