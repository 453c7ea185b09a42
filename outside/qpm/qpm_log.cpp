#include "outside/qpm/qpm_log.h"

#include "component/logger.h"
#include "component/repository.h"

namespace tovra::qpm {

namespace {

void Log(int type, std::uint32_t event, int level, const std::string& text) {
  void* out = nullptr;
  if (Repository::CreateInstance(CLSID_Logger, nullptr, ILogger::IID, &out) != REP_OK) return;
  auto* logger = static_cast<ILogger*>(out);
  logger->Log(type, 0, event, level, ("QPM: " + text).c_str());
  logger->Release();
}

}  // namespace

void LogError(const std::string& text) { Log(EVENTLOG_ERROR_TYPE, EVMSG_ERROR, 10, text); }

void LogStart(const std::string& text) { Log(EVENTLOG_INFORMATION_TYPE, EVMSG_INFORMATION, 10, text); }

void LogNote(const std::string& text) { Log(EVENTLOG_INFORMATION_TYPE, EVMSG_INFORMATION, 100, text); }

}  // namespace tovra::qpm
