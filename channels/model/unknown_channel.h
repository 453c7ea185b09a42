// The placeholder for a channel whose type is unknown (CfgType 1): it is
// listed with its number, cannot be edited, and never touches its key, so
// the page never rewrites it (its flags stay CHANNEL_STORED).
#pragma once

#include "channels/channel_config.h"
#include "channels/model/generic_channel.h"

namespace tovra {

class CUnknownChannel final : public IChannelConfig {
 public:
  CUnknownChannel() = default;
  ~CUnknownChannel() = default;

  int ReservedQuery(void*, void*) override { return -1; }
  void Destroy() override { delete this; }
  int Load(const char*) override { return 1; }
  int Save(const char*) override { return 1; }
  int ReservedState() override { return 0; }
  int Edit(IChannelConfig**, int) override { return IDCANCEL_RESULT; }
  int SetChannelNumber(int number) override {
    number_ = number;
    return 0;
  }
  int GetChannelNumber() override { return number_; }
  int GetCfgType() override { return 1; }
  const char* GetComment() override { return ""; }
  int GetFlags() override { return CHANNEL_STORED; }
  const char* ReservedText() override { return ""; }

 private:
  int number_ = 0;
};

}  // namespace tovra
