// What the script host's tests share: a log that keeps its records, a
// dispatcher and a scheduler that record what reaches them, the statistics
// memory under a name of the test's own, and a blocking run of a script text
// with its exit value in script-text form.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "component/control_message.h"
#include "component/logger.h"
#include "platform/tests/shm_names.h"
#include "service/script_host.h"
#include "service/statistics_manager.h"
#include "service/tests/service_home.h"
#include "test_support/text_files.h"
#include "values/value_text.h"

namespace tovra::test {

struct LogEntry {
  int type, category;
  std::uint32_t event_id;
  int level;
  std::string text;
};

class RecordingLogger final : public ILogger {
 public:
  int QueryInterface(const zqID&, void**) override { return REP_E_NOINTERFACE; }
  int AddRef() override { return 1; }
  int Release() override { return 0; }
  int Log(int type, int category, std::uint32_t event_id, int level, const char* text) override {
    std::lock_guard lock(lock_);
    entries_.push_back({type, category, event_id, level, text ? text : ""});
    return 1;
  }
  std::vector<LogEntry> Entries() {
    std::lock_guard lock(lock_);
    return entries_;
  }

 private:
  std::mutex lock_;
  std::vector<LogEntry> entries_;
};

// Takes a message when its type has a reply set, otherwise answers -1 with
// the reply text of type 0 (when set) written.
class RecordingDispatcher final : public IControlMessageHandler {
 public:
  struct Message {
    int type, flags;
    std::string text;
    int length, reply_size;
  };
  int QueryInterface(const zqID&, void**) override { return REP_E_NOINTERFACE; }
  int AddRef() override { return 1; }
  int Release() override { return 0; }
  int ProcessMessage(int type, int flags, const char* message, int length, char* reply, int reply_size) override {
    messages.push_back({type, flags, std::string(message, static_cast<std::size_t>(length) - 1), length, reply_size});
    std::snprintf(reply, static_cast<std::size_t>(reply_size) + 1, "%s", reply_text.c_str());
    return result;
  }
  std::vector<Message> messages;
  int result = 0;
  std::string reply_text;
};

class RecordingScheduler final : public ScheduleTarget {
 public:
  struct Row {
    std::string path, init;
    std::int64_t start;
    std::string recurrence;
  };
  int AddSchedule(const char* path, const char* init, std::int64_t start, const char* recurrence) override {
    rows.push_back({path, init, start, recurrence});
    // Stands in for the scheduler's validation: only upper-case rules pass.
    return recurrence[0] == '\0' || std::string(recurrence).rfind("RRULE:FREQ=", 0) == 0 ? 1 : -1;
  }
  std::vector<Row> rows;
};

struct Outcome {
  int answer = 0;
  std::string exit_value;  // script-text form; empty when none came back
  std::string error;
};

// Runs the text as a script file of its own in `folder`, blocking.
inline Outcome RunText(IScriptingEngineEx& engine, const std::string& folder, const std::string& text) {
  static int serial = 0;
  const std::string path = folder + "/run" + std::to_string(++serial) + ".tvr";
  WriteText(path, text);
  DataValue* exit_value = nullptr;
  char* error = nullptr;
  Outcome out;
  out.answer = engine.RunScriptBlockingEx(path.c_str(), "", &exit_value, &error);
  if (exit_value) out.exit_value = DataValueToStringExpression(exit_value);
  if (error) out.error = error;
  delete exit_value;
  std::free(error);
  return out;
}

// A host over the recording parts and a statistics memory of its own.
struct HostParts {
  HostParts() : statistics(UniqueShmName("TovraHostTest")) {}
  ScriptHostParts Parts(bool with_statistics = true) {
    return {&logger, with_statistics ? &statistics : nullptr, &dispatcher};
  }
  RecordingLogger logger;
  StatisticsManager statistics;
  RecordingDispatcher dispatcher;
  RecordingScheduler scheduler;
};

// The used slot of the statistics memory with that tag; null when none.
inline const StatTableEntry* StatSlot(StatisticsManager& statistics, std::uint32_t tag) {
  const std::uint8_t* memory = statistics.Memory();
  if (!memory) return nullptr;
  const auto* header = reinterpret_cast<const StatBufferHeader*>(memory);
  const auto* slots = reinterpret_cast<const StatTableEntry*>(memory + sizeof(StatBufferHeader));
  for (std::uint32_t i = 0; i < header->slots; ++i)
    if (slots[i].id != 0 && slots[i].tag == tag) return &slots[i];
  return nullptr;
}

// A station home per test with a folder for the test's scripts.
class ScriptsHome : public ServiceHome {
 protected:
  ScriptsHome() : scripts_(station_.folder() / "scripts") { std::filesystem::create_directories(scripts_); }
  const std::string scripts_;
};

}  // namespace tovra::test
