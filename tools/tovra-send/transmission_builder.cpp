/*
 * Turns parsed options into a Transmission: the files with their packet counts, an id, and either
 * a control record or the fields of a high-speed control stream. BuildTransmission checks the
 * files in order, encodes each one if error correction is asked for, and numbers its packets after
 * those of the files before it. It then hands over to HighSpeed or writes the record itself. A
 * failure at any step gives an empty result with the reason in *error. The Transmission shares
 * ownership of the work folder, so the encoded files last as long as some copy of it does.
 */
#include "tools/tovra-send/transmission_builder.h"

#include "component/post_processor.h"
#include "component/receiver.h"
#include "codec/compression/compression.h"
#include "codec/pavick/fec_layout.h"
#include "codec/pavick/pavick.h"
#include "hsreceiver/hs_packet.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "receiver/core/tagged_list.h"
#include "tools/tovra-send/packet_order.h"

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unordered_set>

namespace tovra::send {
namespace {

constexpr std::uint32_t kFileRecordType = 2;

// Appends fields to one growing buffer. For a length not yet known, note At(), write a zero with
// U32, add the content, and call CloseLength with the noted position.
class Writer {
 public:
  std::size_t At() const { return bytes_.size(); }
  void U32(std::uint32_t v) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + 4);
    StoreU32(bytes_.data() + at, v);
  }
  void U64(std::uint64_t v) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + 8);
    StoreU64(bytes_.data() + at, v);
  }
  void Bytes(const std::vector<std::uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void Text(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
  }
  // The length field at `at` becomes the bytes from there to the end.
  void CloseLength(std::size_t at) { StoreU32(bytes_.data() + at, static_cast<std::uint32_t>(bytes_.size() - at)); }
  std::vector<std::uint8_t>& Out() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// No steps give no bytes at all, not an empty tagged list, so the length written for the block in
// the record is then 0.
std::vector<std::uint8_t> StepList(const std::vector<StepEntry>& steps) {
  if (steps.empty()) return {};
  TaggedListWriter w;
  for (const StepEntry& s : steps) {
    w.Add(s.id, {reinterpret_cast<const std::uint8_t*>(s.data.data()), s.data.size()});
  }
  return w.Bytes();
}

// A folder for the encoded files, removed when the last holder lets go.
std::shared_ptr<const std::string> MakeWorkFolder(std::string* error) {
  // mkdtemp puts the real name over the X's in place, so the string must be writable and is the
  // folder's path afterwards.
  std::string tmpl = TemporaryFolder() + "/tovra-send-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    *error = std::string("no work folder: ") + std::strerror(errno);
    return nullptr;
  }
  return std::shared_ptr<const std::string>(new std::string(tmpl), [](const std::string* p) {
    DeleteDirectoryTree(*p);
    delete p;
  });
}

// The file in the error-correction form of `code`, compressed first above
// the compression base, and the layout of its groups; nothing, with the
// reason in *error, when it cannot be written.
std::optional<fec::Layout> Encode(SendFile& f, std::uint32_t code, std::uint32_t bytes_per_packet,
                                  const std::string& folder, std::size_t n, std::string* error) {
  std::string source = f.path;
  std::uint32_t fec = code;
  // What is left after the base is the code for the groups: 21004 is 904 on a compressed copy,
  // which then takes the file's place as the source.
  if (code > kCompressedCodeBase) {
    fec = code - kCompressedCodeBase;
    const std::string z = folder + "/" + std::to_string(n) + ".z";
    if (ZlibCompressFile(f.path.c_str(), z.c_str()) != kCodecOk) {
      *error = f.path + ": cannot be compressed";
      return std::nullopt;
    }
    source = z;
  }
  // Named by the file's position n, so that no two files of a transmission share a name in the
  // work folder.
  f.data_path = folder + "/" + std::to_string(n) + ".fec";
  struct stat st;
  if (TovraFPavickEncodeFile(source.c_str(), f.data_path.c_str(), static_cast<int>(fec), bytes_per_packet) != kCodecOk ||
      stat(f.data_path.c_str(), &st) != 0) {
    *error = f.path + ": cannot be encoded";
    return std::nullopt;
  }
  // Only transmission_size changes. f.size stays that of the original, which the station needs for
  // the file that lands.
  f.transmission_size = static_cast<std::uint64_t>(st.st_size);
  return fec::LayoutOf(static_cast<int>(fec), bytes_per_packet);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The one file of t as a high-speed transmission.
std::optional<Transmission> HighSpeed(Transmission t, const SendOptions& o, std::string* error) {
  // There must be exactly one file; the option parser refuses more for this type.
  SendFile& f = t.files.front();
  HighSpeedFields& h = t.high_speed;
  // Checked before the casts below, as the size fields of the header have 32 bits.
  if (f.name.size() > 32 || f.transmission_size > UINT32_MAX) {
    *error = f.path + ": a high-speed transmission takes a name of 32 bytes and 4 GiB at most";
    return std::nullopt;
  }
  t.type = kHighSpeedTransmissionType;
  h.file_name = f.name;
  h.data_size = static_cast<std::uint32_t>(f.transmission_size);
  h.flags = o.ack_flags;
  if (o.fec != 0) {
    // The error-correction naming: the name is sent with its last
    // character changed, the true one and the true size beside it.
    h.fec_code = static_cast<std::uint16_t>(o.fec);
    h.flags |= hs::kFlagFecNamingLow | hs::kFlagFecNamingHigh;
    h.fec_last_character = static_cast<std::uint8_t>(f.name.back());
    h.fec_file_size = static_cast<std::uint32_t>(f.size);
    // A name already ending in "_" gets "-", so the name sent always differs from the true one:
    // fast.bin becomes fast.bi_, and a_ becomes a-. The length stays the same.
    h.file_name.back() = h.file_name.back() == '_' ? '-' : '_';
  }
  h.modification_time = f.modification_time;
  h.start = static_cast<std::uint32_t>(std::time(nullptr));
  // Fits in 8 bits because the parser allows at most 255 passes for this type.
  h.passes = static_cast<std::uint8_t>(o.repeat);
  if (o.stations) {
    h.type = 5;
    h.lowest = o.lowest;
    h.highest = o.highest;
    if (!HighSpeedControlStream(h, error)) return std::nullopt;  // the range, before its stations are listed
    for (const PacketRange& r : o.addressed) {
      if (r.first < o.lowest || r.last > o.highest) {
        *error = "an addressed station lies outside --stations";
        return std::nullopt;
      }
      // The 64-bit counter can step past a range that ends at the greatest 32-bit number; a 32-bit
      // one would wrap to 0 and never finish.
      for (std::uint64_t s = r.first; s <= r.last; ++s) h.addressed.push_back(static_cast<std::uint32_t>(s));
    }
  }
  if (!HighSpeedControlStream(h, error)) return std::nullopt;
  // The caller counted with kBytesPerPacket, so the counts are made again here with the high-speed
  // payload: 25000 bytes are 18 packets of 1448 but 25 of 1008.
  f.packets = (f.transmission_size + PayloadSize(h) - 1) / PayloadSize(h);
  t.cycle_packets = f.packets;
  t.packets = f.packets * o.repeat;
  return t;
}

}  // namespace

std::uint32_t TransmissionIdOf(const std::vector<SendFile>& files) {
  // A 32-bit FNV-1a hash over name, size and modification time. The content is not read, and the
  // order of the files matters.
  std::uint32_t h = 2166136261u;
  const auto mix = [&](const void* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<const std::uint8_t*>(p)[i]) * 16777619u;
  };
  for (const SendFile& f : files) {
    // The closing zero byte is mixed in too, so that the end of a name is marked off from the
    // numbers after it.
    mix(f.name.c_str(), f.name.size() + 1);
    std::uint8_t numbers[12];
    StoreU64(numbers, f.size);
    StoreU32(numbers + 8, f.modification_time);
    mix(numbers, sizeof numbers);
  }
  h &= 0x7FFFFFFF;  // the station names its files by the id in signed decimal
  // 0 is never given out as an id.
  return h == 0 ? 1 : h;
}

std::optional<Transmission> BuildTransmission(const SendOptions& o, std::string* error) {
  Transmission t;
  std::unordered_set<std::string> names;  // of the files so far, so that no name is sent twice
  for (const std::string& path : o.files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      *error = path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
      *error = path + ": not a file";
      return std::nullopt;
    }
    SendFile f;
    f.path = path;
    f.name = BaseName(path);
    if (f.name.find('\\') != std::string::npos) {
      *error = path + ": its name holds a backslash, which the station reads as a folder";
      return std::nullopt;
    }
    // Catches the same path given twice as well as equal base names from different folders.
    if (!names.insert(f.name).second) {
      *error = path + ": another file is sent under the name " + f.name;
      return std::nullopt;
    }
    f.size = static_cast<std::uint64_t>(st.st_size);
    f.modification_time = static_cast<std::uint32_t>(st.st_mtim.tv_sec);
    // The file is sent as it is unless Encode below replaces both values.
    f.data_path = f.path;
    f.transmission_size = f.size;
    if (o.fec != 0) {
      // Made for the first file and shared by the rest; without error correction there is none.
      if (!t.work_folder && !(t.work_folder = MakeWorkFolder(error))) return std::nullopt;
      // A high-speed file is repaired with its data packets' payload size.
      const std::uint32_t bytes = o.type == kHighSpeedTransmissionType ? PayloadSize(HighSpeedFields{}) : kBytesPerPacket;
      const std::optional<fec::Layout> l = Encode(f, o.fec, bytes, *t.work_folder, t.files.size(), error);
      if (!l) return std::nullopt;
      // These follow from the code and the packet size, not from the file, so every file sets the
      // same values. An interleave of 0 means that none was given.
      t.group_packets = l->GroupPackets();
      t.data_packets = l->data;
      t.interleave = o.interleave != 0 ? o.interleave : DefaultInterleave(l->GroupBytes());
    }
    // Rounded up, so a short last packet counts: 3348 bytes make 3 packets. An empty file has none
    // and takes no packet numbers.
    f.packets = (f.transmission_size + kBytesPerPacket - 1) / kBytesPerPacket;
    f.first_packet = t.cycle_packets;
    t.cycle_packets += f.packets;
    t.files.push_back(f);
  }
  // Uses the original sizes, so the id is the same with and without --fec.
  t.id = TransmissionIdOf(t.files);
  // There is at least one file, as the parser refuses a line without any.
  t.name = t.files.front().name;
  t.packets = t.cycle_packets * o.repeat;
  if (o.type == kHighSpeedTransmissionType) return HighSpeed(std::move(t), o, error);

  const std::vector<std::uint8_t> steps = StepList(o.steps);
  std::vector<StepEntry> per_file = o.file_steps;
  if (o.fec != 0) {
    std::uint8_t code[4];
    StoreU32(code, o.fec);
    // Placed in front of the steps from --file-steps. The code is stored whole, compression base
    // included, and copied by range because its bytes may be zero.
    per_file.insert(per_file.begin(), {static_cast<std::uint16_t>(PPID_FecRepair), std::string(code, code + 4)});
  }
  const std::vector<std::uint8_t> file_steps = StepList(per_file);
  Writer w;
  w.U32(kFileRecordType);
  const std::size_t part = w.At();
  w.U32(0);  // length, closed below
  w.U32(0);  // no code block
  w.U32(static_cast<std::uint32_t>(steps.size()));
  w.U32(kBytesPerPacket);
  w.U32(static_cast<std::uint32_t>(std::time(nullptr)));
  // All cycles first, then one: files of 3, 1 and 0 packets with --repeat 2 give 8 and 4. The
  // reader goes by position, so order and widths must match ReadTransmissionPart.
  w.U64(t.packets);
  w.U64(t.cycle_packets);
  w.U32(static_cast<std::uint32_t>(t.files.size()));
  w.Text(t.name);
  w.Bytes(steps);
  for (const SendFile& f : t.files) {
    const std::size_t entry = w.At();
    // The entry's length, filled in by CloseLength once its steps are written; anything added to
    // an entry has to come before that call.
    w.U32(0);
    w.U32(0);
    w.U32(static_cast<std::uint32_t>(file_steps.size()));
    w.U64(f.packets);
    w.U32(0);  // flags
    w.U32(f.modification_time);
    w.U32(0);  // attributes
    // The size of the file that lands, then that of the bytes sent; they differ only with error
    // correction.
    w.U64(f.size);
    w.U64(f.transmission_size);
    w.Text(f.name);
    w.Bytes(file_steps);
    w.CloseLength(entry);
  }
  w.CloseLength(part);
  t.record = std::move(w.Out());
  return t;
}

}  // namespace tovra::send
