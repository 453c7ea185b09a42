// What the channel types of this system share behind IChannelConfig: the
// number, the comment and the flags (a new object is modified and needs a
// restart), the answers of the reserved slots, and Destroy.
#pragma once

#include <string>

#include "channels/channel_config.h"

namespace tovra {

class CChannelBase : public IChannelConfig {
 public:
  CChannelBase(const CChannelBase&) = delete;
  CChannelBase& operator=(const CChannelBase&) = delete;

  int ReservedQuery(void*, void*) override { return -1; }
  void Destroy() override { delete this; }
  int ReservedState() override { return 0; }
  int SetChannelNumber(int number) override {
    number_ = number;
    return 0;
  }
  int GetChannelNumber() override { return number_; }
  const char* GetComment() override { return comment_.c_str(); }
  int GetFlags() override { return flags_; }
  const char* ReservedText() override { return ""; }

 protected:
  CChannelBase() = default;
  virtual ~CChannelBase() = default;

  std::string comment_;
  int number_ = 0;
  int flags_ = CHANNEL_MODIFIED | CHANNEL_RESTART;
};

}  // namespace tovra
