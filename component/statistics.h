// IStatistics: blocks of counters in the station's statistics memory, served
// by the service's StatisticsManager component. Monitoring programs of other
// processes read the memory; its layout below is fixed for them.
//
// The memory "VequorTovraStatisticsBuffer" (the default home's; other homes
// name theirs after it, platform/home.h HomeObjectName), all numbers
// little-endian 32-bit unsigned:
//   0                       StatBufferHeader {1, table slots, total size, 0}
//   16                      table slots x StatTableEntry
//   16 x (table slots + 1)  the data area holding the blocks
// A slot with id 0 is free; a used slot gives its block's offset from the
// start of the memory and its length in bytes.
#pragma once

#include <bit>
#include <cstdint>

#include "component/support.h"

namespace tovra {

static_assert(std::endian::native == std::endian::little, "the statistics layout is written as native words");

inline constexpr const char* kStatisticsMemoryName = "VequorTovraStatisticsBuffer";

struct StatBufferHeader {
  std::uint32_t format;  // 1
  std::uint32_t slots;
  std::uint32_t size;    // of the whole memory, in bytes
  std::uint32_t reserved;
};
static_assert(sizeof(StatBufferHeader) == 16);

struct StatTableEntry {
  std::uint32_t id;      // 0: free
  std::uint32_t tag;     // four-character constant
  std::uint32_t offset;  // from the start of the memory
  std::uint32_t length;
};
static_assert(sizeof(StatTableEntry) == 16);

// Tag of the script engine's ScriptEngineStatBlock ('QSES').
inline constexpr std::uint32_t kScriptEngineStatTag = 0x51534553;

class IStatistics : public ISupport {
 public:
  static constexpr zqID IID = {0xB46C9C40, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slot 3: 0 with the zeroed block's address in *out, or -1 (no statistics,
  // no free slot, no room, out null, length below 1).
  virtual int AllocStatBlock(std::uint32_t tag, int length, void** out) = 0;
  // Slot 4: 0, or -1 when no slot holds a block at that address.
  virtual int FreeStatBlock(void* block) = 0;

 protected:
  ~IStatistics() = default;
};

// The service's StatisticsManager component.
inline constexpr zqID CLSID_StatisticsManager = {
    0x7A0F14E0, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

}  // namespace tovra
