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

// The key that every key without room shares.
const std::string kOverflowKey;

}  // namespace

void LogError(const std::string& text) { Log(EVENTLOG_ERROR_TYPE, EVMSG_ERROR, 10, text); }

void LogStart(const std::string& text) { Log(EVENTLOG_INFORMATION_TYPE, EVMSG_INFORMATION, 10, text); }

void LogNote(const std::string& text) { Log(EVENTLOG_INFORMATION_TYPE, EVMSG_INFORMATION, 100, text); }

void LogReport(int type, int level, const std::string& text) {
  Log(type, type == EVENTLOG_ERROR_TYPE ? EVMSG_ERROR : EVMSG_INFORMATION, level, text);
}

bool RepeatLimit::Admit(const std::string& key, Clock::time_point now, std::uint64_t* held) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end() && entries_.size() >= kMaxKeys) {
    std::erase_if(entries_, [&](const auto& e) { return now - e.second.last >= window_; });
    if (entries_.size() >= kMaxKeys) it = entries_.find(kOverflowKey);
  }
  if (it == entries_.end()) {
    entries_.emplace(entries_.size() >= kMaxKeys ? kOverflowKey : key, Entry{now, 0});
    *held = 0;
    return true;
  }
  if (now - it->second.last < window_) {
    ++it->second.held;
    return false;
  }
  *held = it->second.held;
  it->second = Entry{now, 0};
  return true;
}

RepeatLimit& ReceptionLineLimit() {
  static RepeatLimit limit;
  return limit;
}

void LogLimited(int type, int level, const std::string& key, const std::string& text) {
  std::uint64_t held = 0;
  if (!ReceptionLineLimit().Admit(key, RepeatLimit::Clock::now(), &held)) return;
  LogReport(type, level, held == 0 ? text : text + " (" + std::to_string(held) + " more like it in the last minute)");
}

}  // namespace tovra::qpm
