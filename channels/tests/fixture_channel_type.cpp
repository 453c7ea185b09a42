// A channel-type library for the page's tests: CreateChannelCfg makes, for
// any CfgType, a channel that loads its "Comment", keeps its number, and on
// save writes "CfgType" and "FixtureSaved" = 1, unless its comment is
// "refuse save": then Save answers 0 and writes nothing. Its Edit answers IDOK and
// marks it modified. Built without CreateChannelCfg (FIXTURE_NO_ENTRY) it is
// a library that is not a channel-type library.
#include <string>

#include "channels/channel_config.h"
#include "platform/registry.h"

#ifndef FIXTURE_NO_ENTRY
namespace {

class FixtureChannel final : public IChannelConfig {
 public:
  explicit FixtureChannel(int cfg_type) : cfg_type_(cfg_type) {}
  int ReservedQuery(void*, void*) override { return -1; }
  void Destroy() override { delete this; }
  int Load(const char* keyPath) override {
    tovra::RegKey key;
    if (key.Open(tovra::HKEY_LOCAL_MACHINE, keyPath) != tovra::ERROR_SUCCESS) return 0;
    key.QueryString("Comment", comment_);
    flags_ = CHANNEL_STORED;
    return 1;
  }
  int Save(const char* keyPath) override {
    flags_ = CHANNEL_STORED;
    if (comment_ == "refuse save") return 0;
    tovra::RegKey key;
    if (key.Create(tovra::HKEY_LOCAL_MACHINE, keyPath) != tovra::ERROR_SUCCESS) return 0;
    key.SetDword("CfgType", static_cast<tovra::DWORD>(cfg_type_));
    key.SetDword("FixtureSaved", 1);
    flags_ = CHANNEL_STORED;
    return 1;
  }
  int ReservedState() override { return 0; }
  int Edit(IChannelConfig**, int) override {
    flags_ |= CHANNEL_MODIFIED;
    return 1;
  }
  int SetChannelNumber(int number) override {
    number_ = number;
    return 0;
  }
  int GetChannelNumber() override { return number_; }
  int GetCfgType() override { return cfg_type_; }
  const char* GetComment() override { return comment_.c_str(); }
  int GetFlags() override { return flags_; }
  const char* ReservedText() override { return ""; }

 private:
  ~FixtureChannel() = default;
  int cfg_type_;
  int number_ = 0;
  int flags_ = CHANNEL_MODIFIED | CHANNEL_RESTART;
  std::string comment_ = "made by the fixture";
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IChannelConfig* CreateChannelCfg(int cfgType, int) {
  return new FixtureChannel(cfgType);
}
#else
extern "C" __attribute__((visibility("default"))) int NotAChannelType() { return 0; }
#endif
