/*
 * Keeps the permanent channels in memory between the registry and the page. Reload reads the types
 * before the channels, because a channel's object is made through its type entry; Save removes
 * keys first and writes changed channels after. channels_ owns the objects and objects_ repeats
 * their pointers in the same order for Edit and Save, so the two must change together. deleted_
 * and unsaved_ carry pending work into the next Save, and Clear discards both.
 */
#include "channels/model/permanent_channels.h"

#include <algorithm>
#include <compare>
#include <map>
#include <new>

#include "channels/model/card_channel.h"
#include "channels/model/channel_value.h"
#include "channels/model/generic_channel.h"
#include "channels/model/ip_multicast_channel.h"
#include "channels/model/unknown_channel.h"

namespace tovra {
namespace {

// Key names longer than these are not types or channels (the buffers hold the NUL too).
constexpr DWORD kTypeNameBuffer = 128;
constexpr DWORD kChannelNameBuffer = 20;

// Enumerates the subkeys of key whose names fit in buffer bytes; a name that
// does not fit is passed over, any other failure ends the walk.
template <typename Visit>
void ForEachSubkey(const RegKey& key, DWORD buffer, Visit visit) {
  std::vector<char> name(buffer);
  for (DWORD i = 0;; ++i) {
    // EnumKey reads the buffer size from length and leaves the name's length there, so it is set
    // afresh for each subkey.
    DWORD length = buffer;
    const LONG r = key.EnumKey(i, name.data(), &length);
    if (r == ERROR_MORE_DATA) continue;
    if (r != ERROR_SUCCESS) return;
    visit(std::string(name.data(), length));
  }
}

}  // namespace

std::string ChannelKeyPath(std::uint32_t number) {
  return std::string(kPermanentChannelsKey) + "\\" + std::to_string(number);
}

IChannelConfig* MakeBuiltinChannel(int cfg_type) {
  switch (cfg_type) {
    case 3: return new CGenericChannel;
    case 10: return new CPciTransmitChannel;
    case 11: return new CPciReceiveChannel;
    case 20: return new CIpMulticastTransmitChannel;
    case 21: return new CIpMulticastReceiveChannel;
    case 30: return new CIsaTransmitChannel;
    case 31: return new CIsaReceiveChannel;
    default: return nullptr;
  }
}

PermanentChannels::PermanentChannels(BuiltinChannelMaker maker, std::string own_folder)
    : maker_(std::move(maker)), own_folder_(std::move(own_folder)) {}

PermanentChannels::~PermanentChannels() { Clear(); }

void PermanentChannels::Clear() {
  // Objects are destroyed while their entries still hold the libraries, since Destroy can run code
  // that lives in such a library.
  for (ListedChannel& channel : channels_) channel.object->Destroy();
  channels_.clear();  // the objects' holds on their libraries go here
  objects_.clear();
  type_names_.clear();
  deleted_.clear();
  unsaved_.clear();
  next_ = 1;
  types_.clear();  // the libraries last
}

void PermanentChannels::Reload() {
  Clear();
  LoadTypes();
  LoadChannels();
}

void PermanentChannels::LoadTypes() {
  // These two entries must stay first and stay two, because AddChannel skips them by position.
  // They are there even when the types key cannot be opened, so generic channels still load.
  types_.push_back({1, kUnknownTypeText, nullptr, nullptr});
  types_.push_back({3, "", nullptr, nullptr});
  RegKey root;
  if (root.Open(HKEY_LOCAL_MACHINE, kChannelTypesKey) != ERROR_SUCCESS) return;
  ForEachSubkey(root, kTypeNameBuffer, [&](const std::string& name) {
    RegKey key;
    // A return in here leaves only the lambda: this subkey is passed over and the walk goes on
    // with the next one.
    if (key.Open(root, name) != ERROR_SUCCESS) return;
    DWORD cfg_type = 0;
    ChannelTypeInfo type;
    if (RegQueryDword(key, "CfgType", &cfg_type) != 1 || RegQueryString(key, "DisplayName", type.display_name) != 1) {
      return;
    }
    type.cfg_type = static_cast<int>(cfg_type);
    if (type.cfg_type == 1 || type.cfg_type == 3) return;
    std::string library;
    if (RegQueryString(key, "cfgdll", library) == 1 && !library.empty()) {
      type.library = LoadChannelTypeLibrary(library, own_folder_);
      if (!type.library) return;
      type.create = type.library->EntryPoint();
      if (!type.create) return;  // dropping the type closes the library
    }
    // The name is copied before the move below takes it out of type.
    type_names_.push_back(type.display_name);
    types_.push_back(std::move(type));
  });
}

// The first entry with the number wins. The pointer leads into types_, so it holds only until that
// vector changes.
const ChannelTypeInfo* PermanentChannels::TypeOf(int cfg_type) const {
  const auto found = std::find_if(types_.begin(), types_.end(), [&](const ChannelTypeInfo& t) {
    return t.cfg_type == cfg_type;
  });
  return found == types_.end() ? nullptr : &*found;
}

IChannelConfig* PermanentChannels::CreateChannel(int cfg_type, std::shared_ptr<ChannelTypeLibrary>* library) {
  library->reset();
  // A library goes before a built-in of the same number: a type subkey with CfgType 10 and a
  // "cfgdll" replaces the built-in 10. Its answer is final, so a null from the entry point is
  // returned without trying the built-in or the placeholder.
  for (const ChannelTypeInfo& type : types_) {
    if (type.cfg_type == cfg_type && type.library && type.create) {
      IChannelConfig* made = type.create(cfg_type, 0);
      if (made) *library = type.library;
      return made;
    }
  }
  try {
    // Without a maker the objects have no dialogs. A number the maker does not know gives the
    // placeholder, so on this path null means that memory ran out.
    if (IChannelConfig* made = maker_ ? maker_(cfg_type) : MakeBuiltinChannel(cfg_type)) return made;
    return new CUnknownChannel;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// next_ stays one past the highest number met since the last Clear: 7 and then 3 leave it at 8.
// Deleting a channel does not lower it. The number is widened before 1 is added, else 4294967295
// would wrap to 0.
void PermanentChannels::Seen(std::uint32_t number) {
  if (number >= next_) next_ = std::uint64_t{number} + 1;
}

void PermanentChannels::Append(ListedChannel channel) {
  objects_.push_back(channel.object);
  channels_.push_back(std::move(channel));
}

void PermanentChannels::LoadChannels() {
  RegKey root;
  if (root.Open(HKEY_LOCAL_MACHINE, kPermanentChannelsKey) != ERROR_SUCCESS) return;
  ForEachSubkey(root, kChannelNameBuffer, [&](const std::string& name) {
    const std::optional<std::uint32_t> number = ChannelNumberOfKey(name);
    if (!number) return;
    DWORD cfg_type = 0;
    {
      RegKey key;
      if (key.Open(root, name) != ERROR_SUCCESS || RegQueryDword(key, "CfgType", &cfg_type) != 1) return;
    }
    ListedChannel channel;
    const ChannelTypeInfo* type = TypeOf(static_cast<int>(cfg_type));
    // An object is made only for a listed type. A channel with CfgType 10 becomes the placeholder
    // when no type subkey declares 10, although the built-in maker knows that number.
    if (type) channel.object = CreateChannel(type->cfg_type, &channel.library);
    if (channel.object) {
      channel.type_text = type->display_name;
      // Generic channels share one type entry, so each takes the text for its Type column from its
      // own key.
      if (cfg_type == 3) {
        RegKey key;
        if (key.Open(root, name) == ERROR_SUCCESS) RegQueryString(key, "TypeName", channel.type_text);
      }
    } else {
      try {
        channel.object = new CUnknownChannel;
      } catch (const std::bad_alloc&) {
        return;
      }
      channel.library.reset();
      channel.type_text = kUnknownTypeText;
    }
    // The number is set and counted before Load. A channel that then fails to load still has its
    // key, and the next number proposed must lie beyond it.
    channel.object->SetChannelNumber(static_cast<int>(*number));
    Seen(*number);
    if (channel.object->Load(ChannelKeyPath(*number).c_str()) == 0) {
      channel.object->Destroy();
      return;
    }
    Append(std::move(channel));
  });
}

// Reload must have run before, as the search starts behind the two entries that LoadTypes adds. Of
// types with equal display names the first is used.
bool PermanentChannels::AddChannel(std::uint32_t number, const std::string& type_text) {
  // Only a type the dialog offers: the built-in entries are never made here.
  const auto offered = std::find_if(types_.begin() + 2, types_.end(), [&](const ChannelTypeInfo& t) {
    return t.display_name == type_text;
  });
  if (offered == types_.end()) return false;
  ListedChannel channel;
  channel.object = CreateChannel(offered->cfg_type, &channel.library);
  if (!channel.object) return false;
  channel.type_text = type_text;
  channel.object->SetChannelNumber(static_cast<int>(number));
  // Edit sees the page's channels; the new one is not among them yet.
  if (channel.object->Edit(objects_.data(), count()) != IDOK_RESULT) {
    channel.object->Destroy();
    return false;
  }
  // The number is read back from the object and not taken from the parameter, because its Edit may
  // have changed it.
  Seen(ChannelNumber(*channel.object));
  Append(std::move(channel));
  return true;
}

// A channel renumbered from 5 to 8 leaves 5 in deleted_, so the next Save removes key 5 and writes
// key 8. The answer comes from the flags and not from this Edit's result: a channel modified
// earlier gives true even after Cancel.
bool PermanentChannels::EditChannel(IChannelConfig* channel) {
  if (!channel) return false;
  const std::uint32_t before = ChannelNumber(*channel);
  if (channel->Edit(objects_.data(), count()) == IDOK_RESULT) {
    const std::uint32_t after = ChannelNumber(*channel);
    Seen(after);
    if (after != before) deleted_.push_back(before);
  }
  return (channel->GetFlags() & CHANNEL_MODIFIED) != 0;
}

bool PermanentChannels::DeleteChannel(IChannelConfig* channel) {
  const auto found = std::find_if(channels_.begin(), channels_.end(), [&](const ListedChannel& c) {
    return c.object == channel;
  });
  if (!channel || found == channels_.end()) return false;
  // A channel whose save failed may have left part of its key behind.
  const bool stored = (channel->GetFlags() & CHANNEL_STORED) != 0 || unsaved_.erase(channel) != 0;
  // The number must be read before Destroy ends the object.
  if (stored) deleted_.push_back(ChannelNumber(*channel));
  channel->Destroy();
  // Both vectors keep one order, so found's offset serves here too. The entry in channels_ goes
  // last because it holds the object's library.
  objects_.erase(objects_.begin() + (found - channels_.begin()));
  channels_.erase(found);
  return stored;
}

SaveOutcome PermanentChannels::Save() {
  SaveOutcome outcome;
  // A key that could not be deleted stays to be deleted at the next save.
  std::vector<std::uint32_t> left;
  if (!deleted_.empty()) {
    RegKey root;
    const LONG opened = root.Open(HKEY_LOCAL_MACHINE, kPermanentChannelsKey);
    for (const std::uint32_t number : deleted_) {
      // When the parent key cannot be opened, its error stands for every number. A parent that
      // does not exist thus counts as already deleted too.
      LONG result = opened == ERROR_SUCCESS ? root.DeleteTree(std::to_string(number)) : opened;
      if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;  // gone already
      if (result == ERROR_SUCCESS) {
        outcome.signal = true;
      } else {
        left.push_back(number);
        outcome.error = true;
      }
    }
  }
  bool restart = false;
  std::map<IChannelConfig*, bool> unsaved;
  for (IChannelConfig* channel : objects_) {
    // The flags are read before Save is called, since saving may change them.
    const int flags = channel->GetFlags();
    const auto failed_before = unsaved_.find(channel);
    if ((flags & CHANNEL_MODIFIED) == 0 && failed_before == unsaved_.end()) continue;
    const std::uint32_t number = ChannelNumber(*channel);
    const bool needs_restart = (failed_before != unsaved_.end() && failed_before->second) ||
                               ((flags & CHANNEL_RESTART) && (flags & CHANNEL_STORED)) ||
                               std::find(deleted_.begin(), deleted_.end(), number) != deleted_.end();
    if (channel->Save(ChannelKeyPath(number).c_str()) != 0) {
      outcome.signal = true;
      // The restart counts only once the channel is saved. Example: 5 is deleted and a new channel
      // takes 5; its number is found in deleted_, and a successful Save makes the answer 7.
      restart = restart || needs_restart;
    } else {
      // Saved again next time, whatever its flags say now, with the restart
      // it needs still owed.
      unsaved[channel] = needs_restart;
      outcome.error = true;
    }
  }
  // Both lists are replaced only after the loop, which still looks up every deleted number and
  // every earlier failure in the old ones.
  deleted_ = std::move(left);
  unsaved_ = std::move(unsaved);
  outcome.answer = restart ? 7 : 1;
  return outcome;
}

std::vector<ChannelRow> PermanentChannels::Rows() const {
  std::vector<ChannelRow> rows;
  rows.reserve(channels_.size());
  for (const ListedChannel& c : channels_) {
    rows.push_back({std::to_string(ChannelNumber(*c.object)), c.type_text, c.object->GetComment(), c.object});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const ChannelRow& a, const ChannelRow& b) {
    // Compares the unsigned numbers and not the texts, so 9 comes before 10, and 4294967295, which
    // is -1 in the int slot, comes last.
    return (ChannelNumber(*a.channel) <=> ChannelNumber(*b.channel)) < 0;
  });
  return rows;
}

}  // namespace tovra
