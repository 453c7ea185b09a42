#include <string>

#include "platform/named_event.h"
#include "platform/window_bus.h"
#include "script/builtins/builtin_args.h"
#include "script/builtins/system_builtins.h"

namespace tovra {

using namespace builtin;  // the argument helpers

namespace {

// The message number of a script value: an int by its low 32 bits, a string
// registered by name; 0 (none) for anything else or a failed registration.
std::uint32_t MessageNumber(DataValue* message) {
  if (!message) return 0;
  if (message->GetBasicType() == bt_int) {
    std::int64_t n = 0;
    message->RetrieveValue(n);
    return static_cast<std::uint32_t>(n);
  }
  std::string name;
  if (message->GetBasicType() == bt_string && message->RetrieveValue(name)) return RegisterWindowMessage(name);
  return 0;
}

struct Target {
  std::vector<WindowRef> windows;
  WindowMessage message;
};

// Class, title, message, wParam and lParam of PostMessage and SendMessage:
// the windows meant (all of them when both class and title are empty) and the
// message; false when the arguments do not fit or nothing is found.
bool ReadTarget(DataValue** args, int argc, Target& target) {
  std::string cls, title;
  std::int64_t wparam = 0, lparam = 0;
  if (argc != 5 || !TextArg(args, argc, 0, cls) || !TextArg(args, argc, 1, title) ||
      !IntArg(args, argc, 3, wparam) || !IntArg(args, argc, 4, lparam))
    return false;
  // A message of another kind (0 is no message at all) is refused before any window is looked for.
  const bool numbered = args[2] && args[2]->GetBasicType() == bt_int;
  target.message = {MessageNumber(args[2]), static_cast<std::uint32_t>(wparam), static_cast<std::uint32_t>(lparam)};
  if (!numbered && target.message.message == 0) return false;
  target.windows = FindWindows(cls, title);
  if (cls.empty() && title.empty()) return true;
  if (target.windows.empty()) return false;
  target.windows.resize(1);  // the first window that matches, as a search would find it
  return true;
}

}  // namespace

DataValue* BroadcastRegisteredMessageBody(DataValue** args, int argc) {
  std::string name;
  if (argc != 1 || !TextArg(args, argc, 0, name)) return NewInt(0);
  const std::uint32_t message = RegisterWindowMessage(name);
  if (message == 0) return NewInt(0);
  BroadcastWindowMessage({message, 0, 0});
  return NewInt(1);
}

DataValue* PostMessageBody(DataValue** args, int argc) {
  Target target;
  if (!ReadTarget(args, argc, target)) return NewInt(0);
  bool posted = true;
  for (const WindowRef& w : target.windows) posted = PostWindowMessage(w, target.message) && posted;
  return NewInt(posted ? 1 : 0);
}

DataValue* SendMessageBody(DataValue** args, int argc) {
  Target target;
  if (!ReadTarget(args, argc, target)) return NewInt(-1);
  // A broadcast answers with the last window's answer.
  std::uint32_t answer = 0;
  for (const WindowRef& w : target.windows)
    if (!SendWindowMessage(w, target.message, kSendMessageTimeoutMs, answer)) return NewInt(-1);
  return NewInt(static_cast<std::int64_t>(answer));
}

DataValue* PostThreadMessageBody(DataValue** args, int argc) {
  std::int64_t thread = 0, message = 0, wparam = 0, lparam = 0;
  if (argc != 4 || !IntArg(args, argc, 0, thread) || !IntArg(args, argc, 1, message) ||
      !IntArg(args, argc, 2, wparam) || !IntArg(args, argc, 3, lparam))
    return NewInt(0);
  const WindowMessage m{static_cast<std::uint32_t>(message), static_cast<std::uint32_t>(wparam),
                        static_cast<std::uint32_t>(lparam)};
  return NewInt(PostThreadMessage(static_cast<pid_t>(static_cast<std::uint32_t>(thread)), m) ? 1 : 0);
}

DataValue* SetEventBody(DataValue** args, int argc) {
  std::string name;
  if (argc != 1 || !TextArg(args, argc, 0, name)) return NewInt(0);
  return NewInt(SetNamedEvent(name) ? 1 : 0);
}

}  // namespace tovra
