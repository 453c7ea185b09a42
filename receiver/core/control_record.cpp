#include "receiver/core/control_record.h"

#include "platform/little_endian.h"

#include <cstring>

namespace tovra {
namespace {

constexpr std::size_t kPartFixed = 40;
constexpr std::size_t kEntryFixed = 48;

// A NUL-terminated text at [at, end), then the two blocks after it; false
// when any of them runs past end.
bool ReadTail(const std::uint8_t* base, std::size_t at, std::size_t end, std::uint64_t codes, std::uint64_t steps,
              std::string_view& text, std::span<const std::uint8_t>& codeBlock,
              std::span<const std::uint8_t>& stepBlock) {
  if (at >= end) return false;
  const void* nul = std::memchr(base + at, 0, end - at);
  if (!nul) return false;
  const std::size_t textEnd = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - base);
  text = {reinterpret_cast<const char*>(base + at), textEnd - at};
  const std::uint64_t codesAt = textEnd + 1;
  if (codes > end - codesAt || steps > end - codesAt - codes) return false;
  codeBlock = {base + codesAt, static_cast<std::size_t>(codes)};
  stepBlock = {base + codesAt + codes, static_cast<std::size_t>(steps)};
  return true;
}

}  // namespace

bool ReadTransmissionPart(const void* data, std::size_t available, ControlTransmission& out) {
  out = {};
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (!p || available < kPartFixed) return false;
  const std::uint32_t length = LoadU32(p);
  if (length < kPartFixed || length > available) return false;
  out.length = length;
  out.bytes_per_packet = LoadU32(p + 12);
  out.start = LoadU32(p + 16);
  out.packets = LoadU64(p + 20);
  out.cycle_packets = LoadU64(p + 28);
  const std::uint32_t fileCount = LoadU32(p + 36);
  if (!ReadTail(p, kPartFixed, length, LoadU32(p + 4), LoadU32(p + 8), out.name, out.codes, out.steps)) return false;

  std::size_t at = static_cast<std::size_t>(out.steps.data() + out.steps.size() - p);
  // Each entry takes more than its fixed part, which bounds the count.
  if (fileCount > (length - at) / (kEntryFixed + 1)) return false;
  out.files.reserve(fileCount);
  for (std::uint32_t i = 0; i < fileCount; ++i) {
    if (length - at < kEntryFixed + 1) return false;
    const std::uint8_t* e = p + at;
    const std::uint32_t entryLength = LoadU32(e);
    if (entryLength < kEntryFixed + 1 || entryLength > length - at) return false;
    ControlFileEntry f;
    f.packets = LoadU64(e + 12);
    f.flags = LoadU32(e + 20);
    f.modification_time = LoadU32(e + 24);
    f.attributes = LoadU32(e + 28);
    f.size = LoadU64(e + 32);
    f.transmission_size = LoadU64(e + 40);
    if (!ReadTail(e, kEntryFixed, entryLength, LoadU32(e + 4), LoadU32(e + 8), f.virtual_path, f.codes, f.steps)) {
      return false;
    }
    out.files.push_back(f);
    at += entryLength;
  }
  return true;
}

}  // namespace tovra
