#include "outside/qpm/qpm_log.h"

#include "component/logger.h"
#include "component/repository.h"

namespace tovra::qpm {

void LogError(const std::string& text) {
  void* out = nullptr;
  if (Repository::CreateInstance(CLSID_Logger, nullptr, ILogger::IID, &out) != REP_OK) return;
  auto* logger = static_cast<ILogger*>(out);
  logger->Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_ERROR, 10, ("QPM: " + text).c_str());
  logger->Release();
}

}  // namespace tovra::qpm
