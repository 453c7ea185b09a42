/*
 * Reads the parameters of a reception acknowledgement, decides whether one is wanted, and builds,
 * names, writes and schedules its report. ReadAckParameters fills the optional settings that
 * AckWanted and AckScheduleTime take as input. BuildAckReport produces the bytes that
 * WriteAckReport stores at a path such as the one AckReportPath forms. The functions share no
 * state, so the caller carries results from one to the next. The random part of the delay comes
 * from AckSpreadDraw and is scaled by AckSpreadSeconds.
 */
#include "receiver/steps/ack_report.h"

#include "platform/files.h"
#include "receiver/core/file_time.h"
#include "platform/little_endian.h"
#include "receiver/core/tagged_list.h"
#include "platform/whole_io.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tovra {
namespace {

constexpr std::uint32_t kTagSite = 20;
constexpr std::uint32_t kTagKeyWord1 = 100;
constexpr std::uint32_t kTagKeyWord2 = 101;
constexpr std::uint32_t kTagTransmission = 21;
constexpr std::uint32_t kTagResult = 23;
constexpr std::uint32_t kTagPackets32 = 26;
constexpr std::uint32_t kTagLost32 = 27;
constexpr std::uint32_t kTagPackets = 102;
constexpr std::uint32_t kTagLost = 103;
constexpr std::uint32_t kTagRxStart = 24;
constexpr std::uint32_t kTagRxStop = 25;
constexpr std::uint32_t kTagFileSize = 32;
constexpr std::uint32_t kTagVirtualPath = 29;
constexpr std::uint32_t kTagPublication = 31;
constexpr std::uint32_t kTagCodes = 50;
constexpr std::uint32_t kTagBitmap = 33;

// A NUL-terminated text at the front of bytes; nothing when its NUL is not
// there. at moves past the NUL.
std::optional<std::string> TextAt(std::span<const std::uint8_t> bytes, std::size_t& at) {
  // The size test comes first so that a position at or past the end gives nothing instead of an
  // underflowed length. For the bytes of "ab", NUL, "c", NUL, a call at 0 returns "ab" and moves
  // at to 3, ready for the next text.
  const void* nul = at < bytes.size() ? std::memchr(bytes.data() + at, 0, bytes.size() - at) : nullptr;
  if (!nul) return std::nullopt;
  const auto* end = static_cast<const std::uint8_t*>(nul);
  std::string text(reinterpret_cast<const char*>(bytes.data() + at), end - (bytes.data() + at));
  at = static_cast<std::size_t>(end - bytes.data()) + 1;
  return text;
}

// Builds a report as a four-byte mark followed by records, each a 32-bit tag, a 32-bit data size
// and the data. A Record32 therefore takes 12 bytes and a Record64 takes 16. Records appear in the
// order they are added.
class ReportBytes {
 public:
  // The length of 4 leaves out the literal's terminating NUL.
  ReportBytes() { Append(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("PMQZ"), 4)); }
  void Record(std::uint32_t tag, std::span<const std::uint8_t> data) {
    Word(tag);
    Word(static_cast<std::uint32_t>(data.size()));
    Append(data);
  }
  void Record32(std::uint32_t tag, std::uint32_t value) {
    std::uint8_t b[4];
    StoreU32(b, value);
    Record(tag, b);
  }
  void Record64(std::uint32_t tag, std::uint64_t value) {
    std::uint8_t b[8];
    StoreU64(b, value);
    Record(tag, b);
  }
  void Text(std::uint32_t tag, const std::string& text) {
    // The stored size counts the terminating NUL, so an empty text is a record of one byte.
    Record(tag, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1));
  }
  std::vector<std::uint8_t> Finish() {
    // A lone zero word, with no size after it, closes the list. The buffer is moved out, so Finish
    // is the last call on the object.
    Word(0);
    return std::move(bytes_);
  }

 private:
  void Word(std::uint32_t value) {
    std::uint8_t b[4];
    StoreU32(b, value);
    Append(b);
  }
  void Append(std::span<const std::uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

bool ReadAckParameters(const void* data, std::size_t length, AckParameters& out) {
  // Clearing first means a setting left out of the list stays unset rather than keeping an earlier
  // value. After a false return, out may hold the entries read before the bad one.
  out = AckParameters{};
  std::vector<TaggedEntry> entries;
  if (!ReadTaggedList(data, length, entries)) return false;
  for (const TaggedEntry& e : entries) {
    switch (e.id) {
      case ACK_Session:
        if (e.data.size() >= sizeof(zqID)) std::memcpy(&out.session, e.data.data(), sizeof(zqID));
        break;
      case ACK_When:
        // An entry of another size is skipped and leaves the setting unset, which AckWanted takes
        // as "send every time". A repeated id overwrites the earlier entry.
        if (e.data.size() == 4) out.when = LoadU32(e.data.data());
        break;
      case ACK_Timing:
        // The first four of the twelve bytes are not used; delay and spread follow them in that
        // order.
        if (e.data.size() == 12) out.timing = AckTiming{LoadU32(e.data.data() + 4), LoadU32(e.data.data() + 8)};
        break;
      case ACK_Destination: {
        // Unlike the other entries, a malformed destination fails the whole read. Both texts must
        // be present even when their flag bit is clear; the bit decides whether the text is kept
        // or replaced by an empty one.
        if (e.data.size() < 4) return false;
        const std::uint32_t flags = LoadU32(e.data.data());
        std::size_t at = 4;
        std::optional<std::string> server = TextAt(e.data, at);
        std::optional<std::string> options = server ? TextAt(e.data, at) : std::nullopt;
        if (!options) return false;
        out.destination = AckDestination{(flags & 1) ? *server : std::string(), (flags & 2) ? *options : std::string()};
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// Bit 1 wants a report for every status, and the other bits add particular ones. With flags 6,
// incomplete and already-present receptions are reported but a complete one is not; with flags 0
// none is.
bool AckWanted(const AckParameters& parameters, std::int32_t status) {
  if (!parameters.when) return true;
  const std::uint32_t flags = *parameters.when;
  if (flags & 1) return true;
  if ((flags & 2) && (status == RS_None || status == RS_Incomplete)) return true;
  if ((flags & 4) && status == RS_AlreadyPresent) return true;
  return (flags & 8) && status == RS_KeptNewer;
}

std::uint32_t AckReceptionResult(std::int32_t status) {
  switch (status) {
    case RS_Incomplete: return 4;
    case RS_Complete: return 1;
    case RS_Repaired: return 15;
    case RS_AlreadyPresent: return 16;
    case RS_KeptNewer: return 17;
    default: return 12;
  }
}

std::string AckReportPath(const std::string& folder, const TransmissionKeyRecord& key) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path + std::to_string(key.key_word2) + "." + std::to_string(key.key_word1) + "." +
         std::to_string(key.transmission_id) + "." + std::to_string(key.site_id);
}

std::vector<std::uint8_t> BuildAckReport(const AckReportSource& s) {
  ReportBytes r;
  r.Record32(kTagSite, s.key.site_id);
  r.Record32(kTagKeyWord1, s.key.key_word1);
  r.Record32(kTagKeyWord2, s.key.key_word2);
  r.Record32(kTagTransmission, s.key.transmission_id);
  r.Record32(kTagResult, AckReceptionResult(s.status.status));
  // The packet counts are written twice, here cut to their low 32 bits and below at full width, so
  // a count of 4294967301 reads as 5 in the narrow record.
  r.Record32(kTagPackets32, static_cast<std::uint32_t>(s.status.packets));
  r.Record32(kTagLost32, static_cast<std::uint32_t>(s.status.lost));
  r.Record64(kTagPackets, s.status.packets);
  r.Record64(kTagLost, s.status.lost);
  r.Record32(kTagRxStart, LocalSeconds(s.status.reception_start));
  r.Record32(kTagRxStop, LocalSeconds(s.status.reception_stop));
  r.Record64(kTagFileSize, s.file_size);
  r.Text(kTagVirtualPath, s.virtual_path);
  // Optional parts are left out entirely when unset, so a reader can tell an absent name from an
  // empty one.
  if (s.publication_name) r.Text(kTagPublication, *s.publication_name);
  if (s.codes) r.Record(kTagCodes, *s.codes);
  if (s.bitmap) r.Record(kTagBitmap, *s.bitmap);
  return r.Finish();
}

int WriteAckReport(const std::string& path, std::span<const std::uint8_t> report) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return PP_E_FAIL;
  if (!CreateDirectoryTree(path.substr(0, slash))) return PP_E_FAIL;
  // An existing report at this path is replaced, but O_NOFOLLOW makes the open fail if the last
  // component is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return PP_E_FAIL;
  const bool whole = WriteWhole(fd, report.data(), report.size(), 0);
  // The close comes first in the test so that the descriptor is released even after a short write,
  // and an error reported by close also counts as failure.
  return (::close(fd) == 0 && whole) ? PP_OK : PP_E_FAIL;
}

std::uint64_t AckSpreadSeconds(std::uint32_t spread, std::uint32_t draw) {
  constexpr std::uint64_t kTop = 32767;
  // Computes spread times draw over 32767, rounded to the nearest second by adding half the
  // divisor. With a spread of 1, a draw of 16383 gives 0 and 16384 gives 1; a draw of 32767 gives
  // the full spread. The 64-bit product has ample room for draws in that range.
  return (2 * static_cast<std::uint64_t>(draw) * spread + kTop) / (2 * kTop);
}

namespace {

// The splitmix64 finalizer: every input bit reaches every output bit.
std::uint64_t Mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

std::uint32_t AckSpreadDraw(std::uint32_t station, std::uint32_t second_station, std::uint64_t now,
                            std::uint64_t salt) {
  // Seeded with the second alone, every station that finishes in that second
  // would draw the same delay and the spread would spread nothing; the
  // station's ids and a salt of the process set them apart.
  const std::uint64_t ids = (static_cast<std::uint64_t>(station) << 32) | second_station;
  // The shift keeps the top 15 bits, giving 0 to 32767, the range AckSpreadSeconds divides by.
  // Mixing between the XORs keeps equal changes in two inputs from simply cancelling out. The same
  // four inputs always give the same draw.
  return static_cast<std::uint32_t>(Mix(ids ^ Mix(now ^ Mix(salt))) >> 49);
}

// The fixed delay applies in full and the spread adds to it: at second 1000 with delay 30, spread
// 10 and draw 32767, the result is second 1040, converted to a file time.
std::uint64_t AckScheduleTime(std::uint64_t now_seconds, const AckTiming& timing, std::uint32_t draw) {
  std::uint64_t t = now_seconds + timing.delay;
  if (timing.spread != 0) t += AckSpreadSeconds(timing.spread, draw);
  return FileTimeOfSeconds(t);
}

}  // namespace tovra
