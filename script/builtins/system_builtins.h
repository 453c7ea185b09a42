// Bodies of the built-in functions for processes, messages, events and facts
// about the computer and the process. Their waits end early when the run on
// the calling thread is stopped.
#pragma once

class DataValue;

namespace tovra {

DataValue* ShellExecuteBody(DataValue** args, int argc);
DataValue* ShellExecuteBlockingBody(DataValue** args, int argc);
DataValue* SystemBody(DataValue** args, int argc);
DataValue* SleepBody(DataValue** args, int argc);
DataValue* RandomBody(DataValue** args, int argc);
// LogNormal, LogError and LogDebug: the host replaces the first two.
DataValue* IgnoreMessageBody(DataValue** args, int argc);
DataValue* GetApplicationNameBody(DataValue** args, int argc);
DataValue* GetOSInfoBody(DataValue** args, int argc);
DataValue* GetComputerNameBody(DataValue** args, int argc);
DataValue* ShellExecuteExBody(DataValue** args, int argc);
DataValue* ExecuteProcessBody(DataValue** args, int argc);
DataValue* GetEnvironmentBody(DataValue** args, int argc);

DataValue* BroadcastRegisteredMessageBody(DataValue** args, int argc);
DataValue* PostMessageBody(DataValue** args, int argc);
DataValue* SendMessageBody(DataValue** args, int argc);
DataValue* PostThreadMessageBody(DataValue** args, int argc);
DataValue* SetEventBody(DataValue** args, int argc);

// How long SendMessage waits for one window's answer.
inline constexpr int kSendMessageTimeoutMs = 10000;

}  // namespace tovra
