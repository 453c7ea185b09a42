// ReceiveScriptsStep (RSLPPCID "2"): runs the station's reception scripts in
// the service's engine, each asynchronously through ScriptRunner with the
// transmission's variables (receiver/receive_variables.h):
//
// - a complete transmission (status 2 to 5): the received package's
//   autoscript, only when "EnableAutoScripts" is non-zero (missing: off),
//   then "OnCompleteTransmission";
// - an incomplete one (status 0 or 1): "OnIncompleteTransmission";
// - every transmission: each script named by a value of "ScriptsOnRecvFile"
//   (the value's data is kept for the log only).
//
// Settings lie under kReceiveKey. A step loads them at its first call and
// again whenever the event "ZQ_EVENT_UpdateReceiveScripts" is found set,
// which it then resets; each load writes the settings to the diagnostic log.
// One lock guards the settings, the runner and the event: the step may be
// called on several receiver threads.
//
// Process answers PP_OK when there is nothing to run, PP_E_FAIL without a status or
// variables, the repository's error when there is no ScriptRunner, else the
// result of the complete- or incomplete-transmission script's run (0 when
// none ran).
#pragma once

#include "component/diagnostic_log.h"
#include "component/post_processor.h"
#include "component/script_runner.h"
#include "platform/named_event.h"
#include "plugin/module.h"
#include "component/receive_results.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovra {

inline constexpr zqID CLSID_ReceiveScriptsStep = {0x73442180, 0xC78D, 0x11D2,
                                                  {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
inline constexpr int kReceiveScriptsPosition = 2;

inline constexpr const char* kReceiveKey = "Software\\Vequor\\Tovra\\Receive";
inline constexpr const char* kReceiveScriptsListKey = "Software\\Vequor\\Tovra\\Receive\\ScriptsOnRecvFile";
inline constexpr const char* kReceiveScriptsEvent = "ZQ_EVENT_UpdateReceiveScripts";

class ReceiveScriptsStep final : public Component<ReceiveScriptsStep, IPostProcessor> {
 public:
  ReceiveScriptsStep();
  ~ReceiveScriptsStep();
  ReceiveScriptsStep(const ReceiveScriptsStep&) = delete;
  ReceiveScriptsStep& operator=(const ReceiveScriptsStep&) = delete;

  int Process(ITransmissionInfo* info, TINode file, const void* data, std::int32_t length) override;

 private:
  void LoadWhenDue();
  void Load();

  std::mutex lock_;
  IDiagnosticLog* log_ = nullptr;
  IScriptRunner* runner_ = nullptr;
  std::shared_ptr<NamedEvent> event_;
  bool loaded_ = false;
  bool autoscripts_ = false;
  std::string on_complete_;
  std::string on_incomplete_;
  // {script path, its data or none}, in the key's order.
  std::vector<std::pair<std::string, std::optional<std::string>>> listed_;
};

}  // namespace tovra
