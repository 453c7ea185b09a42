// tovra-stat-reader NAME TAG: maps the statistics memory NAME read-only, as a
// monitoring program does, and prints its header and the first block with
// the decimal TAG:
//   header <format> <slots> <size> <reserved>
//   block <id> <offset> <length> <bytes in hexadecimal>
// Exit 1 when the memory cannot be mapped, 2 when no slot has the tag.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "component/statistics.h"
#include "platform/shared_memory.h"

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const auto memory = tovra::SharedMemory::OpenReadOnly(argv[1]);
  if (!memory || memory->size() < sizeof(tovra::StatBufferHeader)) return 1;
  const std::uint32_t tag = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  tovra::StatBufferHeader header;
  std::memcpy(&header, memory->data(), sizeof header);
  std::printf("header %u %u %u %u\n", header.format, header.slots, header.size, header.reserved);

  // Every number from the memory is checked against the mapping's size.
  const std::uint64_t size = memory->size();
  for (std::uint64_t i = 0; i < header.slots && 16 * (i + 2) <= size; ++i) {
    tovra::StatTableEntry entry;
    std::memcpy(&entry, memory->data() + 16 * (i + 1), sizeof entry);
    if (entry.id == 0 || entry.tag != tag) continue;
    if (static_cast<std::uint64_t>(entry.offset) + entry.length > size) return 3;
    std::printf("block %u %u %u ", entry.id, entry.offset, entry.length);
    for (std::uint32_t b = 0; b < entry.length; ++b) std::printf("%02x", memory->data()[entry.offset + b]);
    std::printf("\n");
    return 0;
  }
  return 2;
}
