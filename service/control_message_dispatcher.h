// ControlMessageDispatcher: routes each control message to the handler that
// HKEY_LOCAL_MACHINE "Software\Vequor\Tovra\CtrlMsgHandlers" names for its
// type. The value is named by the type in unsigned decimal; its REG_SZ data is
// either the zqID text of a handler component (created through the repository
// and kept until Stop) or the path of a script, queued with the message in
// $Message.
//
//   ControlMessageDispatcher dispatcher;   // before the script host, which holds it
//   dispatcher.SetScriptRunner(&runner);   // before Start
//   dispatcher.Start();  ...  dispatcher.Stop();
//
// - ProcessMessage answers 0 when a handler took the message, -1 otherwise
//   (not started, no handler, the component failed to come, the script was
//   not queued). A component handler gets the six arguments unchanged; a
//   script handler never touches the reply.
// - Handlers are found once per type and cached; a component that cannot be
//   created is tried again by the next message of its type. A changed
//   CtrlMsgHandlers is seen after Stop and Start.
// - A message in progress holds its handler, so Stop (which empties the cache)
//   never frees a component while it is inside ProcessMessage; the last
//   holder releases it. After Stop nothing is cached any more, also by a
//   message that began before.
// - The lock guards only the cache and is never held across a call into a
//   handler, the repository or the engine.
//
// A process-wide object like the service's other components: reference counts
// are ignored. ISupport and IServiceControl give the object,
// IControlMessageHandler its second table.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "component/control_message.h"
#include "component/script_runner.h"
#include "component/service_control.h"

namespace tovra {

inline constexpr const char* kCtrlMsgHandlersKey = "Software\\Vequor\\Tovra\\CtrlMsgHandlers";

class ControlMessageDispatcher final : public IServiceControl, public IControlMessageHandler {
 public:
  ControlMessageDispatcher() = default;
  ControlMessageDispatcher(const ControlMessageDispatcher&) = delete;
  ControlMessageDispatcher& operator=(const ControlMessageDispatcher&) = delete;
  ~ControlMessageDispatcher();

  // The runner that script handlers go through; null: scripts answer -1.
  void SetScriptRunner(IScriptRunner* runner) { runner_.store(runner); }

  int QueryInterface(const zqID& iid, void** out) override;
  int AddRef() override { return 1; }
  int Release() override { return 0; }

  int Start() override;
  int Stop() override;
  int Update() override { return 0; }

  int ProcessMessage(int type, int flags, const char* message, int message_length, char* reply,
                     int reply_size) override;

 private:
  struct HandlerEntry;
  std::shared_ptr<HandlerEntry> FindHandler(std::uint32_t type);
  int RunScriptHandler(const HandlerEntry& entry, const char* message, int message_length);

  std::atomic<IScriptRunner*> runner_ = nullptr;
  std::mutex lock_;
  bool enabled_ = false;  // guarded by lock_
  std::unordered_map<std::uint32_t, std::shared_ptr<HandlerEntry>> cache_;
};

}  // namespace tovra
