// Control records for the receive-storage tests, built field by field as a
// sender writes them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace receivertest {

// What a test states about one file. FileEntry writes it in the record's order, not in member
// order, and checks nothing, so packets and sizes may disagree; TransmissionPart appends such
// entries after its own fields. codes and steps are raw bytes and may hold NULs.
struct SentFile {
  SentFile(std::string path, std::uint64_t packet_count, std::uint64_t file_size, std::uint64_t sent_size,
           std::uint32_t mtime = 1000, std::uint32_t file_flags = 0, std::uint32_t attrs = 0x20,
           std::string code_block = "", std::string step_list = "")
      : virtualPath(std::move(path)), packets(packet_count), size(file_size), transmissionSize(sent_size),
        modificationTime(mtime), flags(file_flags), attributes(attrs), codes(std::move(code_block)),
        steps(std::move(step_list)) {}

  std::string virtualPath;
  std::uint64_t packets;
  std::uint64_t size;
  std::uint64_t transmissionSize;
  std::uint32_t modificationTime;
  std::uint32_t flags;
  std::uint32_t attributes;
  std::string codes;
  std::string steps;
};

// Bytes appended in the record's order, integers low byte first whatever the machine's own order.
// A length that covers what follows is not known at first, so the builders write 0 for it and
// patch it once the rest is there.
class ControlBytes {
 public:
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v));
    U32(static_cast<std::uint32_t>(v >> 32));
  }
  // nul is false for blocks whose length a field states. s is copied by its size, so NULs inside
  // it are kept.
  void Text(const std::string& s, bool nul = true) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    if (nul) bytes_.push_back(0);
  }
  // Overwrites in place, so the four bytes from at on must have been written before.
  void PatchU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// One file entry, its length field true to its bytes.
inline std::vector<std::uint8_t> FileEntry(const SentFile& f) {
  ControlBytes b;
  // Patched below. The fixed part takes 48 bytes, so "a.txt" without blocks makes an entry of 48 +
  // 6 = 54.
  b.U32(0);
  b.U32(static_cast<std::uint32_t>(f.codes.size()));
  b.U32(static_cast<std::uint32_t>(f.steps.size()));
  b.U64(f.packets);
  b.U32(f.flags);
  b.U32(f.modificationTime);
  b.U32(f.attributes);
  b.U64(f.size);
  b.U64(f.transmissionSize);
  b.Text(f.virtualPath);
  b.Text(f.codes, false);
  b.Text(f.steps, false);
  b.PatchU32(0, static_cast<std::uint32_t>(b.Bytes().size()));
  return b.Bytes();
}

// A transmission part with these files, its length field true to its bytes.
inline std::vector<std::uint8_t> TransmissionPart(const std::string& name, std::uint32_t bytes_per_packet,
                                                  const std::vector<SentFile>& files, const std::string& codes = "",
                                                  const std::string& steps = "") {
  ControlBytes b;
  b.U32(0);
  b.U32(static_cast<std::uint32_t>(codes.size()));
  b.U32(static_cast<std::uint32_t>(steps.size()));
  b.U32(bytes_per_packet);
  b.U32(900000000);
  std::uint64_t packets = 0;
  for (const SentFile& f : files) packets += f.packets;
  // Both packet fields get the files' sum: files of 3 and 2 packets state 5 in each.
  b.U64(packets);
  b.U64(packets);
  b.U32(static_cast<std::uint32_t>(files.size()));
  b.Text(name);
  b.Text(codes, false);
  b.Text(steps, false);
  for (const SentFile& f : files) {
    const std::vector<std::uint8_t> e = FileEntry(f);
    b.Bytes().insert(b.Bytes().end(), e.begin(), e.end());
  }
  b.PatchU32(0, static_cast<std::uint32_t>(b.Bytes().size()));
  return b.Bytes();
}

}  // namespace receivertest
