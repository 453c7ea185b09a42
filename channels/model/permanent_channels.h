// The Permanent Channels page without its window: the channel types, the
// channels under "Software\Vequor\Tovra\PermanentChannels", and what New,
// Edit, Delete, save and reload do to them.
//
// - Types: the built-in entries (1, "(Unknown)") and (3, ""), then one per
//   subkey of "Software\Vequor\Tovra\ChannelTypes" (names up to 127
//   characters) with a REG_DWORD "CfgType" other than 1 and 3 and a REG_SZ
//   "DisplayName"; one with a "cfgdll" counts only when that library loads and
//   exports CreateChannelCfg. Only these read types are offered for New.
// - A subkey is a channel when its name is what "%u" makes of a number 1 to
//   4294967295, at most 19 characters, and it has a REG_DWORD "CfgType".
//   A type without an entry, or whose object cannot be made, loads as
//   "(Unknown)" (a placeholder that is never rewritten); a channel whose Load
//   fails is not listed and left alone.
// - Numbers are unsigned 32-bit in the keys and the rows ("%u"); they cross
//   IChannelConfig's int slots as the same 32 bits. The next number is held in
//   64 bits, so a channel 4294967295 gives 4294967296, which no dialog takes.
// - Save deletes the keys of deleted and renumbered channels, saves every
//   modified channel under its number, and answers 7 when a stored channel
//   changed a device value or number, or a channel took a deleted number.
//   What did not reach the store (a key that could not be deleted, a channel
//   whose Save failed) is reported and done again at the next save: a failed
//   channel is saved again whatever its flags say, and its restart is still
//   owed. Only what was saved counts for the answer 7.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/channel_config.h"
#include "component/channel_keys.h"
#include "channels/model/channel_type_library.h"

namespace tovra {

inline constexpr char kChannelTypesKey[] = "Software\\Vequor\\Tovra\\ChannelTypes";
inline constexpr char kUnknownTypeText[] = "(Unknown)";
inline constexpr char kSaveErrorText[] = "An error occurred while saving the permanent channel information.";
inline constexpr char kChannelsEvent[] = "ZQ_EVENT_UpdatePermanentChannels";

// "Software\Vequor\Tovra\PermanentChannels\<n>".
std::string ChannelKeyPath(std::uint32_t number);
// A channel object's number as the keys and rows hold it.
inline std::uint32_t ChannelNumber(IChannelConfig& channel) {
  return static_cast<std::uint32_t>(channel.GetChannelNumber());
}

struct ChannelTypeInfo {
  int cfg_type = 0;
  std::string display_name;
  std::shared_ptr<ChannelTypeLibrary> library;  // none for a type of this system
  CreateChannelCfgFn create = nullptr;          // the library's entry point
};

// Makes an object of a built-in type (3, 10, 11, 20, 21, 30, 31), or null for
// another CfgType. The page gives one whose objects run their dialogs.
using BuiltinChannelMaker = std::function<IChannelConfig*(int cfg_type)>;
// The built-in objects without dialogs (their Edit answers IDCANCEL).
IChannelConfig* MakeBuiltinChannel(int cfg_type);

// One listed channel; the page owns the object.
struct ListedChannel {
  IChannelConfig* object = nullptr;
  std::shared_ptr<ChannelTypeLibrary> library;  // held while the object lives
  std::string type_text;
};

// One row of the list, in order of number.
struct ChannelRow {
  std::string number;  // "%u"
  std::string type_text;
  std::string comment;
  IChannelConfig* channel = nullptr;
};

struct SaveOutcome {
  long answer = 1;          // 1, or 7 when the station must restart
  bool signal = false;      // the service must reload the channels
  bool error = false;       // a channel's Save failed
};

class PermanentChannels {
 public:
  PermanentChannels(BuiltinChannelMaker maker, std::string own_folder);
  ~PermanentChannels();
  PermanentChannels(const PermanentChannels&) = delete;
  PermanentChannels& operator=(const PermanentChannels&) = delete;

  // Drops everything (objects first, libraries last) and reads the types and
  // the channels again; the next number starts at 1.
  void Reload();
  // Drops everything, as the page does before it goes.
  void Clear();

  // A new object of the type: the first entry with this CfgType that has a
  // library makes it; otherwise a built-in, otherwise a placeholder. Null
  // when none can be made. *library gets the library that made it.
  IChannelConfig* CreateChannel(int cfg_type, std::shared_ptr<ChannelTypeLibrary>* library);

  // After the New dialog's OK: creates a channel of the offered type named
  // type_text with the number and runs its Edit. True when it was added.
  bool AddChannel(std::uint32_t number, const std::string& type_text);
  // Runs the channel's Edit; true when it left the channel modified.
  bool EditChannel(IChannelConfig* channel);
  // Drops the channel; true when its key is to go at the next save.
  bool DeleteChannel(IChannelConfig* channel);
  SaveOutcome Save();

  const std::vector<ChannelTypeInfo>& types() const { return types_; }
  const std::vector<std::string>& type_names() const { return type_names_; }
  // The objects in the order they were loaded or added, for Edit and the dialogs' checks.
  IChannelConfig** objects() { return objects_.data(); }
  int count() const { return static_cast<int>(objects_.size()); }
  const std::vector<std::uint32_t>& deleted() const { return deleted_; }
  std::uint64_t next_number() const { return next_; }
  std::vector<ChannelRow> Rows() const;

 private:
  void LoadTypes();
  void LoadChannels();
  void Append(ListedChannel channel);
  void Seen(std::uint32_t number);
  const ChannelTypeInfo* TypeOf(int cfg_type) const;

  BuiltinChannelMaker maker_;
  std::string own_folder_;
  std::vector<ChannelTypeInfo> types_;
  std::vector<std::string> type_names_;
  std::vector<ListedChannel> channels_;
  std::vector<IChannelConfig*> objects_;  // channels_' objects, in the same order
  std::vector<std::uint32_t> deleted_;
  // Channels whose last save failed, with whether saving them owes a restart.
  std::map<IChannelConfig*, bool> unsaved_;
  std::uint64_t next_ = 1;
};

}  // namespace tovra
