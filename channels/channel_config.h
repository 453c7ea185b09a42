// The interface through which the Permanent Channels page sees every channel,
// and the entry point of a channel-type library outside this system.
//
// - The twelve operations keep this slot order: a library built elsewhere
//   lays out its table the same way. Texts are single-byte, NUL-terminated.
// - There is no virtual destructor (it would add slots): the page frees an
//   object with Destroy, never with delete.
// - Slots 0, 4 and 11 are reserved; the page never calls them. The types of
//   this system answer -1, 0 and "".
// - keyPath is the channel's key below HKEY_LOCAL_MACHINE.
// - Edit gets the page's array of every channel, the edited one among them
//   (recognised by identity), and answers IDOK (1) or IDCANCEL (2).
#pragma once

struct IChannelConfig {
  virtual int ReservedQuery(void* first, void* second) = 0;  // slot 0
  virtual void Destroy() = 0;                                 // slot 1
  virtual int Load(const char* keyPath) = 0;                  // slot 2: non-zero when loaded
  virtual int Save(const char* keyPath) = 0;                  // slot 3: non-zero when every value was written
  virtual int ReservedState() = 0;                            // slot 4
  virtual int Edit(IChannelConfig** channels, int count) = 0; // slot 5
  virtual int SetChannelNumber(int number) = 0;               // slot 6: answers 0
  virtual int GetChannelNumber() = 0;                         // slot 7
  virtual int GetCfgType() = 0;                               // slot 8
  virtual const char* GetComment() = 0;                       // slot 9: valid while the object is unchanged
  virtual int GetFlags() = 0;                                 // slot 10
  virtual const char* ReservedText() = 0;                     // slot 11

 protected:
  ~IChannelConfig() = default;
};

// Flags (GetFlags).
inline constexpr int CHANNEL_MODIFIED = 1;  // something changed since the last load or save
inline constexpr int CHANNEL_RESTART = 2;   // the channel number or a device value changed
inline constexpr int CHANNEL_STORED = 4;    // loaded from or saved to the registry

// Exported by a channel-type library: a new object of that CfgType (reserved
// is 0), or NULL. The caller owns it and frees it with Destroy.
extern "C" IChannelConfig* CreateChannelCfg(int cfgType, int reserved);
using CreateChannelCfgFn = IChannelConfig* (*)(int cfgType, int reserved);
