#include "receiver/core/control_record.h"

#include "component/transmission_part.h"
#include "platform/little_endian.h"

#include <cstdio>
#include <cstring>

namespace tovra {
namespace {

constexpr std::size_t kEntryFixed = 48;

// A NUL-terminated text at [at, end), then the two blocks after it; false
// when any of them runs past end.
bool ReadTail(const std::uint8_t* base, std::size_t at, std::size_t end, std::uint64_t codes, std::uint64_t steps,
              std::string_view& text, std::span<const std::uint8_t>& code_block,
              std::span<const std::uint8_t>& step_block) {
  if (at >= end) return false;
  const void* nul = std::memchr(base + at, 0, end - at);
  if (!nul) return false;
  const std::size_t text_end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - base);
  text = {reinterpret_cast<const char*>(base + at), text_end - at};
  const std::uint64_t codes_at = text_end + 1;
  if (codes > end - codes_at || steps > end - codes_at - codes) return false;
  code_block = {base + codes_at, static_cast<std::size_t>(codes)};
  step_block = {base + codes_at + codes, static_cast<std::size_t>(steps)};
  return true;
}

}  // namespace

bool ReadTransmissionPart(const void* data, std::size_t available, ControlTransmission& out) {
  out = {};
  const auto* p = static_cast<const std::uint8_t*>(data);
  TransmissionPartHead head;
  if (!ReadTransmissionPartHead(p, available, head)) return false;
  const std::uint32_t length = head.length;
  out.length = length;
  out.bytes_per_packet = head.bytes_per_packet;
  out.start = head.start;
  out.packets = head.packets;
  out.cycle_packets = head.cycle_packets;
  const std::uint32_t file_count = head.file_count;
  if (!ReadTail(p, kTransmissionPartFixed, length, head.codes_length, head.steps_length, out.name, out.codes,
                out.steps)) {
    return false;
  }

  std::size_t at = static_cast<std::size_t>(out.steps.data() + out.steps.size() - p);
  // Each entry takes more than its fixed part, which bounds the count.
  if (file_count > (length - at) / (kEntryFixed + 1)) return false;
  out.files.reserve(file_count);
  for (std::uint32_t i = 0; i < file_count; ++i) {
    if (length - at < kEntryFixed + 1) return false;
    const std::uint8_t* e = p + at;
    const std::uint32_t entry_length = LoadU32(e);
    if (entry_length < kEntryFixed + 1 || entry_length > length - at) return false;
    ControlFileEntry f;
    f.packets = LoadU64(e + 12);
    f.flags = LoadU32(e + 20);
    f.modification_time = LoadU32(e + 24);
    f.attributes = LoadU32(e + 28);
    f.size = LoadU64(e + 32);
    f.transmission_size = LoadU64(e + 40);
    if (!ReadTail(e, kEntryFixed, entry_length, LoadU32(e + 4), LoadU32(e + 8), f.virtual_path, f.codes, f.steps)) {
      return false;
    }
    out.files.push_back(f);
    at += entry_length;
  }
  return true;
}

bool SizesAgree(const ControlTransmission& t, std::string* why) {
  char text[256];
  const std::uint64_t per = t.bytes_per_packet;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < t.files.size(); ++i) {
    const ControlFileEntry& f = t.files[i];
    // The one count that covers the size by less than a packet; in
    // division, so that no product of the sender's numbers can wrap. An
    // empty file may be sent as one packet of no bytes. Without bytes per
    // packet only an empty file can be sent.
    const bool agree = f.transmission_size == 0 ? f.packets <= 1
                       : per == 0             ? false
                                              : f.packets == f.transmission_size / per + (f.transmission_size % per != 0);
    if (!agree) {
      std::snprintf(text, sizeof text, "file %zu states %llu packets of %llu bytes for %llu bytes sent", i,
                    static_cast<unsigned long long>(f.packets), static_cast<unsigned long long>(per),
                    static_cast<unsigned long long>(f.transmission_size));
      *why = text;
      return false;
    }
    // Packets of a cycle beyond its files are taken and answer nothing; files
    // beyond their cycle could never be whole.
    if (f.packets > t.cycle_packets - sum) {
      std::snprintf(text, sizeof text, "its files' packets pass the %llu packets of one cycle",
                    static_cast<unsigned long long>(t.cycle_packets));
      *why = text;
      return false;
    }
    sum += f.packets;
  }
  return true;
}

}  // namespace tovra
