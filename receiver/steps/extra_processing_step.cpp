/*
 * Runs a script that the station's registry assigns to the four-byte code in the step data.
 * Process looks the code up, splits the setting into a script and extra initial text, and puts the
 * files' temporary paths and the announcement id before that text. The runner is created with the
 * step and released with it; lacking one is an error only once there is a script to run.
 */
#include "receiver/steps/post_processing_steps.h"
#include "plugin/registry_read.h"
#include "receiver/core/tree_records.h"

#include <cstring>
#include <string>

namespace tovra {
namespace {

// A text may go between #" and " of a raw string only when it cannot end
// the string early or break the line.
bool FitsRawString(const std::string& text) {
  // Unsigned, since with a signed char the bytes of a UTF-8 letter would be negative and fail the
  // < 0x20 test.
  for (unsigned char c : text) {
    if (c == '"' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string TrimEnd(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

std::string TrimStart(const std::string& s) {
  std::size_t at = 0;
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
  return s.substr(at);
}

}  // namespace

ExtraProcessingStep::ExtraProcessingStep() : runner_(CreateOutsideComponent<IScriptRunner2>(CLSID_ScriptRunner)) {}

ExtraProcessingStep::~ExtraProcessingStep() {
  if (runner_) runner_->Release();
}

int ExtraProcessingStep::Process(ITransmissionInfo* info, TINode, const void* data, std::int32_t length) {
  if (length != 4 || !data || !info) return PP_E_FAIL;
  std::uint32_t code;
  std::memcpy(&code, data, sizeof code);
  char value[4096];
  // The value's name is the code in decimal: code 7 reads "7". A code with no setting here is no
  // error, as there is nothing to run.
  if (!ReadRegistryString(HKEY_LOCAL_MACHINE, kExtraProcessingKey, std::to_string(code).c_str(), value,
                          sizeof value) ||
      !*value) {
    return PP_OK;
  }
  const std::string setting = value;
  const std::size_t bar = setting.find('|');
  // Split at the first bar: "a | b|c" gives script "a" and extra "b|c". Without a bar, substr
  // takes the whole setting and extra is empty.
  const std::string script = TrimEnd(setting.substr(0, bar));
  const std::string extra = bar == std::string::npos ? std::string() : TrimStart(setting.substr(bar + 1));

  const TransmissionStatusRecord* status = StatusRecordOf(info);
  if (!status) return PP_E_FAIL;
  // Tested before the runner, so a transmission that did not arrive answers PP_OK even without
  // one.
  if (status->status == RS_None || status->status == RS_Incomplete) return PP_OK;
  if (!runner_) return PP_E_FAIL;

  std::string init = "$TempFilePaths={";
  TINode file_list = nullptr;
  if (info->FindRecord(nullptr, TI_FileList, &file_list) == 0) {
    for (TINode node : ChildrenOf(info, file_list)) {
      const ReceivedFileRecord* r = FileRecordOf(info, node);
      if (!r) continue;
      const std::string path = FieldText(r->temp_data_path);
      if (!FitsRawString(path)) return PP_E_FAIL;  // never run with a broken text
      // Two files give $TempFilePaths={#"/t/a",#"/t/b",}; and no file list gives empty braces.
      init += "#\"" + path + "\",";
    }
  }
  init += "};";
  std::int32_t guid_length = 0;
  void* guid = nullptr;
  // A longer record is accepted and its first bytes are used; without a usable id the variable is
  // left out and the script still runs.
  if (info->GetRecord(nullptr, TI_AnnouncementGuid, &guid_length, &guid, nullptr) == 0 && guid &&
      guid_length >= static_cast<std::int32_t>(sizeof(zqID))) {
    zqID id;
    std::memcpy(&id, guid, sizeof id);
    char text[kzqIDTextSize];
    if (zqIDToTextBuffer(id, text, sizeof text) == kzqIDTextSize) init += "$AnnouncementGuid=\"" + std::string(text) + "\";";
  }
  // Last, so that the setting's own text can refer to the variables defined before it.
  init += extra;
  runner_->RunScriptBlocking(script.c_str(), init.c_str());
  return PP_OK;
}

}  // namespace tovra
