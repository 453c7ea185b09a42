/*
 * Chooses and starts the scripts for a transmission that was received in full or in part, and
 * keeps the settings that name them. Process first calls LoadWhenDue, which fills the settings
 * through Load on the first call or after an update signal. It then takes lock_ again, leaves
 * early when no script is set, builds one variable list and passes that same list to each script.
 * The script runner is created on first need and kept until the destructor.
 */
#include "receiver/steps/receive_scripts_step.h"

#include "platform/registry.h"
#include "receiver/steps/post_processing_steps.h"
#include "receiver/steps/receive_variables.h"
#include "plugin/registry_read.h"
#include "receiver/core/tree_records.h"

#include <cstring>

namespace tovra {
namespace {

constexpr int kPathSize = 260;

// A setting that cannot be read gives an empty string, which Process takes to mean that there is
// no script to run.
std::string ReadPath(const char* name) {
  char value[kPathSize] = {};
  return ReadRegistryString(HKEY_LOCAL_MACHINE, kReceiveKey, name, value, sizeof value) ? value : "";
}

// The variables form a linked chain, so the default deleter would free the first node alone.
struct VariablesFree {
  void operator()(ScriptVariable* list) const { FreeReceiveVariables(list); }
};

}  // namespace

ReceiveScriptsStep::ReceiveScriptsStep() : log_(CreateOutsideComponent<IDiagnosticLog>(CLSID_DiagnosticLog)) {}

ReceiveScriptsStep::~ReceiveScriptsStep() {
  if (runner_) runner_->Release();
  if (log_) log_->Release();
}

void ReceiveScriptsStep::LoadWhenDue() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!event_) event_ = NamedEvent::Create(kReceiveScriptsEvent, true, true);
  bool due = !loaded_;
  if (event_ && event_->TryAcquire()) {
    // Reset comes before Load, so a signal raised while the settings are being read stays set and
    // causes another load at the next call.
    event_->Reset();
    due = true;
  }
  if (due) Load();
}

// Needs lock_ held by the caller, since it rewrites settings that Process reads on other threads.
void ReceiveScriptsStep::Load() {
  int enabled = 0;
  autoscripts_ = ReadRegistryDword(HKEY_LOCAL_MACHINE, kReceiveKey, "EnableAutoScripts", &enabled) && enabled != 0;
  on_complete_ = ReadPath("OnCompleteTransmission");
  on_incomplete_ = ReadPath("OnIncompleteTransmission");
  listed_.clear();
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kReceiveScriptsListKey) == ERROR_SUCCESS) {
    std::string name;
    DWORD type = 0;
    std::vector<std::uint8_t> data;
    for (DWORD i = 0; key.EnumValue(i, name, &type, &data) == ERROR_SUCCESS; ++i) {
      if (type != REG_SZ) continue;
      const auto* text = reinterpret_cast<const char*>(data.data());
      // Registry text need not end in a NUL, so the scan stops at the bytes read.
      std::string value(text, strnlen(text, data.size()));
      listed_.emplace_back(name, value.empty() ? std::nullopt : std::optional<std::string>(value));
    }
  }
  loaded_ = true;
  if (!log_) return;
  log_->Log(100, "Tovra Script Post Processing : AutoScripts is O%s", autoscripts_ ? "n" : "ff");
  log_->Log(100, "Tovra Script Post Processing : On Complete Tovra Script: %s", on_complete_.c_str());
  log_->Log(100, "Tovra Script Post Processing : On Incomplete Tovra Script: %s", on_incomplete_.c_str());
  for (std::size_t i = 0; i < listed_.size(); ++i) {
    log_->Log(100, "Tovra Script Post Processing : Tovra Script <%d>: %s : %s", static_cast<int>(i),
              listed_[i].first.c_str(), listed_[i].second ? listed_[i].second->c_str() : "");
  }
}

int ReceiveScriptsStep::Process(ITransmissionInfo* info, TINode, const void*, std::int32_t) {
  if (!info) return PP_E_FAIL;
  // Has to come before the lock below: LoadWhenDue locks lock_ itself, and one thread cannot lock
  // a std::mutex twice.
  LoadWhenDue();
  const std::string autoscript = TextRecord(info, TI_AutoScriptPath).value_or("");
  const TransmissionStatusRecord* status = StatusRecordOf(info);
  if (!status) return PP_E_FAIL;
  const bool complete = status->status > RS_Incomplete;

  std::lock_guard<std::mutex> hold(lock_);
  const std::string& own_script = complete ? on_complete_ : on_incomplete_;
  if (listed_.empty() && (!autoscripts_ || autoscript.empty()) && own_script.empty()) return PP_OK;

  ScriptVariable* head = nullptr;
  const int built = BuildReceiveVariables(info, &head);
  // Takes ownership before built is checked, so that a partly built list is freed on the error
  // return too.
  std::unique_ptr<ScriptVariable, VariablesFree> variables(head);
  if (built != 0) return PP_E_FAIL;

  if (!runner_) {
    void* out = nullptr;
    const int r = Repository::CreateInstance(CLSID_ScriptRunner, nullptr, IScriptRunner::IID, &out);
    if (r != REP_OK || !out) return r != REP_OK ? r : REP_E_FAIL;
    runner_ = static_cast<IScriptRunner*>(out);
  }

  int result = 0;
  if (complete && autoscripts_ && !autoscript.empty()) {
    runner_->RunScriptWithVariables(autoscript.c_str(), variables.get());
  }
  if (!own_script.empty()) result = runner_->RunScriptWithVariables(own_script.c_str(), variables.get());
  for (const auto& [path, data] : listed_) {
    // The key's default value has an empty name and so names no script.
    if (!path.empty()) runner_->RunScriptWithVariables(path.c_str(), variables.get());
  }
  return result;
}

}  // namespace tovra
