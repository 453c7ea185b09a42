/*
 * Passes a control message to a component or queues a script for it. ProcessMessage gets a shared
 * entry from FindHandler, which looks in the cache first and then in the registry, and the kind of
 * entry decides the way on. The cache and the messages in progress share ownership of an entry, so
 * emptying the cache in Stop does not end a running call.
 */
#include "service/control_message_dispatcher.h"

#include <string>
#include <utility>

#include "component/repository.h"
#include "platform/registry.h"
#include "script/engine/engine_interfaces.h"

namespace tovra {

// Holds one reference to the component and gives it back on destruction; a copy would release it
// twice, so entries are shared by pointer.
struct ControlMessageDispatcher::HandlerEntry {
  HandlerEntry() = default;
  HandlerEntry(const HandlerEntry&) = delete;
  HandlerEntry& operator=(const HandlerEntry&) = delete;
  ~HandlerEntry() {
    if (handler) handler->Release();
  }

  IControlMessageHandler* handler = nullptr;  // a component handler, owned; null: a script
  std::string script;
};

// Stop may have run already; a second call finds an empty cache and does no harm.
ControlMessageDispatcher::~ControlMessageDispatcher() { Stop(); }

// The casts matter: each interface base has its own table, so the pointer must be the one for the
// interface asked for. No reference is added, as AddRef and Release count nothing here.
int ControlMessageDispatcher::QueryInterface(const zqID& iid, void** out) {
  if (!out) return REP_E_POINTER;
  if (iid == ISupport::IID || iid == IServiceControl::IID) {
    *out = static_cast<IServiceControl*>(this);
  } else if (iid == IControlMessageHandler::IID) {
    *out = static_cast<IControlMessageHandler*>(this);
  } else {
    *out = nullptr;
    return REP_E_NOINTERFACE;
  }
  return REP_OK;
}

int ControlMessageDispatcher::Start() {
  std::lock_guard lock(lock_);
  enabled_ = true;
  return 0;
}

int ControlMessageDispatcher::Stop() {
  std::unordered_map<std::uint32_t, std::shared_ptr<HandlerEntry>> dropped;
  {
    std::lock_guard lock(lock_);
    enabled_ = false;
    dropped.swap(cache_);
  }
  // The components whose messages have ended are released here, outside the
  // lock; one still in use goes with its message.
  return 0;
}

std::shared_ptr<ControlMessageDispatcher::HandlerEntry> ControlMessageDispatcher::FindHandler(std::uint32_t type) {
  {
    std::lock_guard lock(lock_);
    if (!enabled_) return nullptr;
    if (auto found = cache_.find(type); found != cache_.end()) return found->second;
  }
  RegKey key;
  std::string data;
  if (key.Open(HKEY_LOCAL_MACHINE, kCtrlMsgHandlersKey) != ERROR_SUCCESS ||
      key.QueryString(std::to_string(type), data) != ERROR_SUCCESS)
    return nullptr;

  auto entry = std::make_shared<HandlerEntry>();
  zqID clsid;
  // Data that does not parse as a zqID is taken as a script path without a further check.
  if (zqIDFromText(data.c_str(), &clsid)) {
    void* out = nullptr;
    if (Repository::CreateInstance(clsid, nullptr, IControlMessageHandler::IID, &out) != REP_OK || !out)
      return nullptr;
    entry->handler = static_cast<IControlMessageHandler*>(out);
  } else {
    entry->script = std::move(data);
  }

  // Declared after entry, so the lock is let go first on return. An entry that lost the race to
  // another thread thus releases its component outside the lock.
  std::lock_guard lock(lock_);
  // Stopped meanwhile: the entry serves this message only.
  if (!enabled_) return entry;
  // Another thread found the same type first: one entry per type.
  auto [at, inserted] = cache_.emplace(type, entry);
  return at->second;
}

int ControlMessageDispatcher::ProcessMessage(int type, int flags, const char* message, int message_length,
                                             char* reply, int reply_size) {
  // A negative type is looked up by its unsigned value: -1 becomes 4294967295. The local pointer
  // keeps the handler alive during the call.
  const std::shared_ptr<HandlerEntry> entry = FindHandler(static_cast<std::uint32_t>(type));
  if (!entry) return -1;
  if (entry->handler) return entry->handler->ProcessMessage(type, flags, message, message_length, reply, reply_size);
  return RunScriptHandler(*entry, message, message_length);
}

int ControlMessageDispatcher::RunScriptHandler(const HandlerEntry& entry, const char* message, int message_length) {
  // The length must include the closing zero, so "abc" comes with 4. The text is passed on as a
  // plain pointer without its length, so an unterminated message is refused.
  if (!message || message_length <= 0 || message[message_length - 1] != '\0') return -1;
  // Loaded once, so the runner tested is the runner called even if SetScriptRunner changes it
  // meanwhile.
  IScriptRunner* runner = runner_.load();
  if (!runner) return -1;
  ScriptVariable variable{"$Message", DataType(), DataValue(message), nullptr};
  variable.type.SetType(bt_string);
  return runner->RunScriptWithVariables(entry.script.c_str(), &variable) != 0 ? 0 : -1;
}

}  // namespace tovra
