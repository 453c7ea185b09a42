/*
 * Loads, saves and edits a channel whose settings are an open list of named values. Edit passes
 * copies through the dialog runner and takes them over only on IDOK. The flags tie the methods
 * together: Edit raises bits, and a successful Load or Save sets them back to stored.
 */
#include "channels/model/generic_channel.h"

namespace tovra {
namespace {

// True when a parameter the user sees differs; a list of another length counts as changed.
bool ParametersChanged(const ChannelValueList& before, const ChannelValueList& after) {
  const auto& a = before.values();
  const auto& b = after.values();
  if (a.size() != b.size()) return true;
  // Entries are paired by position. Kept values are compared by kind alone, since the dialog does
  // not show them.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind) return true;
    if (a[i].kind == ChannelValue::kText && a[i].text != b[i].text) return true;
    if (a[i].kind == ChannelValue::kNumber && a[i].number != b[i].number) return true;
  }
  return false;
}

}  // namespace

int CGenericChannel::Load(const char* keyPath) {
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, keyPath) != ERROR_SUCCESS) return 0;
  // Cleared first because RegQueryString leaves its output alone when a value is missing, so a
  // second Load would otherwise keep the old text.
  comment_.clear();
  cid_.clear();
  type_name_.clear();
  RegQueryString(key, "Comment", comment_);
  RegQueryString(key, "CID", cid_);
  RegQueryString(key, "TypeName", type_name_);
  // "TypeName" has its own member; in the list as well, it would be written twice by Save.
  parameters_.ReadFrom(key, {"typename"});
  flags_ = CHANNEL_STORED;
  return 1;
}

int CGenericChannel::Save(const char* keyPath) {
  RegKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, keyPath) != ERROR_SUCCESS) return 0;
  bool ok = key.SetDword("CfgType", 3) == ERROR_SUCCESS;
  // The write stands left of "&& ok" so that it still runs after an earlier one failed.
  ok = key.SetString("CID", cid_) == ERROR_SUCCESS && ok;
  ok = key.SetString("TypeName", type_name_) == ERROR_SUCCESS && ok;
  ok = key.SetString("Comment", comment_) == ERROR_SUCCESS && ok;
  ok = parameters_.WriteTo(key) && ok;
  // Only what was written counts as stored: a failed write leaves the
  // channel to be saved again.
  if (ok) flags_ = CHANNEL_STORED;
  return ok ? 1 : 0;
}

int CGenericChannel::Edit(IChannelConfig** channels, int count) {
  if (!runner_) return IDCANCEL_RESULT;
  GenericChannelEdit edit{number_, comment_, parameters_, channels, count, this};
  int result = runner_(edit);
  if (result != IDOK_RESULT) return result;
  if (edit.number != number_ || ParametersChanged(parameters_, edit.parameters)) {
    flags_ |= CHANNEL_MODIFIED | CHANNEL_RESTART;
  }
  if (edit.comment != comment_) flags_ |= CHANNEL_MODIFIED;
  number_ = edit.number;
  comment_ = std::move(edit.comment);
  parameters_ = std::move(edit.parameters);
  return result;
}

}  // namespace tovra
