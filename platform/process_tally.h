// Counters that every module of a process shares by name, such as the bytes
// that all receptions of the process hold, whichever receiver module holds
// them. Like the named events, this code lives in libtovra-platform-events.so,
// so that each module carrying the platform layer sees the same counter.
#pragma once

#include "platform/named_event.h"  // TOVRA_EVENTS_API

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tovra {

class TOVRA_EVENTS_API ProcessTally final {
 public:
  // The process's counter of that name, made at 0 on first use; it lives as
  // long as the process.
  static ProcessTally& Named(const std::string& name);

  // Adds amount when the value stays within limit; false (nothing added)
  // otherwise.
  bool TryAdd(std::uint64_t amount, std::uint64_t limit);
  void Add(std::uint64_t amount);
  // Never below 0.
  void Subtract(std::uint64_t amount);
  std::uint64_t Value();
  // Adds what seed answers, once in the process's life (true that time);
  // seed runs with the counter locked, so no other change comes between.
  bool SeedOnce(const std::function<std::uint64_t()>& seed);
  // For a counter that holds a time: true, and the value becomes now, when
  // it is 0 or at least interval below now.
  bool ClaimInterval(std::uint64_t now, std::uint64_t interval);

  ProcessTally() = default;
  ProcessTally(const ProcessTally&) = delete;
  ProcessTally& operator=(const ProcessTally&) = delete;

 private:
  std::mutex mu_;
  std::uint64_t value_ = 0;
  bool seeded_ = false;
};

}  // namespace tovra
