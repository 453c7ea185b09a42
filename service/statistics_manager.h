// StatisticsManager: the service's IStatistics component over the shared
// memory "VequorTovraStatisticsBuffer" (layout in component/statistics.h).
//
// - The name is machine-wide, so it is the station home's own
//   (HomeObjectName, platform/home.h): "VequorTovraStatisticsBuffer" for the
//   default home, that name with a hash of the home for any other, so that a
//   second station home on the machine never replaces the first's figures.
//   It is taken when Initialize runs.
// - Initialize reads "StatBufferSize" (default 0x10000) and "StatTableSize"
//   (default 256) from the service key; either 0 switches statistics off.
//   The memory is created with mode 0644: other processes read the figures,
//   only the service writes them.
// - Blocks come first-fit from a free list of the data area; a freed block
//   merges with the free ranges just before and just after it, and the
//   merged range goes to the front of the list.
// - The manager decides by its own copy of the table. The shared table is
//   only written, so a process that writes into the memory cannot make the
//   manager hand out space twice.
// - Every operation takes the manager's lock; the blocks themselves are
//   written by their owners without it.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "component/statistics.h"
#include "platform/shared_memory.h"
#include "service/service_singleton.h"

namespace tovra {

inline constexpr std::uint32_t kDefaultStatBufferSize = 0x10000;
inline constexpr std::uint32_t kDefaultStatTableSize = 256;

class StatisticsManager final : public ServiceSingleton<IStatistics> {
 public:
  // The home's memory; tests may give a name of their own instead.
  explicit StatisticsManager(std::string memory_name = "");
  ~StatisticsManager();

  // 0 when the statistics are laid out or switched off by configuration; -1
  // when the memory cannot be set up or is too small for its table.
  int Initialize();
  // Inactive from here on; the memory is unmapped and its name removed.
  void Close();

  // The start of the memory while active, else null; a slot's offset counts
  // from here.
  const std::uint8_t* Memory();

  int AllocStatBlock(std::uint32_t tag, int length, void** out) override;
  int FreeStatBlock(void* block) override;

 private:
  struct Range {
    std::uint64_t offset;  // into the data area
    std::uint64_t length;
  };

  const std::string memory_name_;  // empty: the home's
  std::mutex lock_;
  std::unique_ptr<SharedMemory> memory_;  // set while active
  std::uint64_t slots_ = 0;
  std::uint64_t data_start_ = 0;
  StatTableEntry* table_ = nullptr;
  std::map<std::uint64_t, StatTableEntry> used_;  // the used slots by index
  std::list<Range> free_;
  std::uint32_t next_id_ = 1;
};

}  // namespace tovra
