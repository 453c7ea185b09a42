// TovraSrvInternalDiagnostics, a probe of the statistics memory, and
// ProcessControlMessage, a control message for the dispatcher.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/last_error.h"
#include "script/builtins/builtin_args.h"
#include "service/host_function.h"
#include "service/script_host.h"

namespace tovra {
namespace {

// A control message read from a file stops at this many bytes, as a read
// error would.
constexpr std::size_t kMaxMessageFile = 16 << 20;

DataValue* TovraSrvInternalDiagnostics(ScriptHost& host, DataValue** args, int argc) {
  DataValue* result = builtin::NewEmpty(bt_map);
  if (argc != 1 || !builtin::IsType(args, argc, 0, bt_map)) return result;
  DataValue ignored;
  if (args[0]->GetValueAt("AllocStatBlock", ignored)) {
    // The block is never freed: the probe shows that the memory hands out
    // blocks, and what it costs.
    void* block = nullptr;
    IStatistics* statistics = host.Statistics();
    const int r = statistics ? statistics->AllocStatBlock(123, 24, &block) : -1;
    result->SetAt("AllocStatBlock", DataValue(r));
  }
  return result;
}

// The message types that have names; matched exactly.
std::uint32_t NamedType(const std::string& name) {
  if (name == "TovraAnnouncement") return 1;
  if (name == "TovraConfig") return 3;
  return 0;
}

// strtoul with base 0 as a 32-bit C library has it: blanks and a sign, "0x"
// hexadecimal, a leading 0 octal, the digits that fit; a magnitude past 32
// bits gives 0, a minus sign the wrapped value.
std::uint32_t TypeFromText(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p == '+' || *p == '-') return 0;  // strtoull would take a second sign
  errno = 0;
  const unsigned long long magnitude = std::strtoull(p, nullptr, 0);
  if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return 0;
  const auto value = static_cast<std::uint32_t>(magnitude);
  return negative ? 0u - value : value;
}

std::string Invalid(const char* key) { return std::string("Missing or invalid \"") + key + "\" parameter."; }

// The whole file, or the platform's text for a failed open in `error`.
bool ReadMessageFile(const std::string& path, std::string& text, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = LastErrorText(false).substr(0, 1023);
    return false;
  }
  char buffer[65536];
  while (text.size() < kMaxMessageFile) {
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, kMaxMessageFile - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a read error keeps what was read
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

DataValue* ProcessControlMessage(ScriptHost& host, DataValue** args, int argc) {
  if (argc != 1 || !builtin::IsType(args, argc, 0, bt_map)) return builtin::NewText("");
  const DataValue& params = *args[0];
  std::uint32_t type = 0;
  DataValue value;
  if (params.GetValueAt("Type", value)) {
    std::string name;
    std::int64_t number = 0;
    if (value.RetrieveValue(name)) {
      type = TypeFromText(name);
      if (type == 0) type = NamedType(name);
    } else if (value.RetrieveValue(number)) {
      type = static_cast<std::uint32_t>(number);
    }
  }
  if (type == 0) return builtin::NewText(Invalid("Type"));

  std::string text;
  if (params.GetValueAt("Message", value)) {
    if (!value.RetrieveValue(text)) return builtin::NewText(Invalid("Message"));
  } else if (params.GetValueAt("File", value)) {
    std::string path, error;
    if (!value.RetrieveValue(path)) return builtin::NewText(Invalid("File"));
    if (!ReadMessageFile(path, text, error)) return builtin::NewText(error);
  }

  char reply[1024] = {};
  IControlMessageHandler* dispatcher = host.Dispatcher();
  const int r = dispatcher ? dispatcher->ProcessMessage(static_cast<int>(type), 0, text.c_str(),
                                                        static_cast<int>(text.size() + 1), reply, 1023)
                           : -1;
  if (r == 0) return builtin::NewText("");
  reply[sizeof reply - 1] = '\0';
  return builtin::NewText(reply[0] ? reply : "Unable to process control message.");
}

constexpr HostFunctionEntry kLateFunctions[] = {
    {"map TovraSrvInternalDiagnostics( map Params )", &TovraSrvInternalDiagnostics},
    {"string ProcessControlMessage( map MsgParams )", &ProcessControlMessage},
};

}  // namespace

std::span<const HostFunctionEntry> LateFunctions() { return kLateFunctions; }

}  // namespace tovra
