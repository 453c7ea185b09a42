// The protocol manager's errors and notes, as the service's Logger records
// them: "QPM: " and the text; start-up lines at the level of start and
// stop, notes at the level of diagnostics. Nothing happens when there is no
// Logger.
//
// Lines that a sender can make come again and again (a reception's end, a
// refusal) go through a RepeatLimit: one line a minute for each cause and
// sender, the rest counted and named by the next line let through.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tovra::qpm {

void LogError(const std::string& text);
void LogStart(const std::string& text);
void LogNote(const std::string& text);
// A line of the given event-log type at the level of what an operator reads
// by default (the reception's end: complete, incomplete, refused).
void LogReport(int type, int level, const std::string& text);

class RepeatLimit {
 public:
  using Clock = std::chrono::steady_clock;
  // Keys kept at most: a sender can make many; past that the oldest that are
  // out of their window go, and a key that still finds no room shares one
  // with every other such.
  static constexpr std::size_t kMaxKeys = 4096;

  explicit RepeatLimit(Clock::duration window = std::chrono::minutes(1)) : window_(window) {}

  // Whether a line of this key goes out at `now`; when it does, *held is how
  // many of the key's lines were held back since its last one.
  bool Admit(const std::string& key, Clock::time_point now, std::uint64_t* held);

 private:
  struct Entry {
    Clock::time_point last;
    std::uint64_t held = 0;
  };
  const Clock::duration window_;
  std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
};

// The limit of the reception lines of this module.
RepeatLimit& ReceptionLineLimit();

// Logs the line through the limit of this module, with " (N more like it in
// the last minute)" when lines were held back; nothing when it is held back.
void LogLimited(int type, int level, const std::string& key, const std::string& text);

}  // namespace tovra::qpm
