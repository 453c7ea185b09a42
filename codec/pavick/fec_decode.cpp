#include "codec/pavick/fec_layout.h"
#include "codec/pavick/pavick.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "platform/little_endian.h"
#include "platform/whole_io.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::fec {
namespace {

constexpr int kBadInput = -1;
constexpr int kIoFailure = -2;
// Groups read and written at once, about this many bytes.
constexpr std::uint64_t kChunkBytes = 4u << 20;


bool Received(const std::uint8_t* bitmap, std::uint64_t i) { return (bitmap[i >> 3] & (0x80 >> (i & 7))) != 0; }

// Rebuilds the missing data packets of one group in place; false when fewer
// than k of its packets came.
bool RepairGroup(const Layout& l, const std::vector<std::uint8_t>& coding, std::uint8_t* group,
                 const std::uint8_t* bitmap, std::uint64_t first, bool* rebuilt) {
  std::vector<int> missing, present;
  for (std::uint32_t j = 0; j < l.GroupPackets(); ++j) {
    if (Received(bitmap, first + j)) {
      if (present.size() < l.data) present.push_back(static_cast<int>(j));
    } else if (j < l.data) {
      missing.push_back(static_cast<int>(j));
    }
  }
  if (missing.empty()) return true;
  if (present.size() < l.data) return false;
  const int k = static_cast<int>(l.data);
  const int e = static_cast<int>(missing.size());
  // The sources are the data packets that came, then e parity packets.
  // Only the e x e system of the missing data in those parity rows is
  // inverted (not the k x k one of every source): parity row p gives
  // sum over missing j of C[p][j] d_j = parity_p + sum over present j of
  // C[p][j] d_j, so each missing packet is a combination of the sources.
  std::vector<int> parity;  // the parity rows used, in source order
  for (const int j : present) {
    if (j >= k) parity.push_back(j);
  }
  std::vector<std::uint8_t> system(std::size_t(e) * e), solve(std::size_t(e) * e);
  for (int t = 0; t < e; ++t) {
    for (int s = 0; s < e; ++s) system[std::size_t(t) * e + s] = coding[std::size_t(parity[t]) * k + missing[s]];
  }
  if (gf_invert_matrix(system.data(), solve.data(), e) != 0) return false;
  std::vector<std::uint8_t> decode(std::size_t(e) * k);
  for (int r = 0; r < e; ++r) {
    for (int c = 0; c < k; ++c) {
      std::uint8_t v = 0;
      if (present[c] < k) {
        for (int t = 0; t < e; ++t) {
          v ^= gf_mul(solve[std::size_t(r) * e + t], coding[std::size_t(parity[t]) * k + present[c]]);
        }
      } else {
        v = solve[std::size_t(r) * e + std::size_t(c - (k - e))];  // parity source t sits at k - e + t
      }
      decode[std::size_t(r) * k + c] = v;
    }
  }
  std::vector<std::uint8_t> tables(32 * std::size_t(k) * missing.size());
  ec_init_tables(k, static_cast<int>(missing.size()), decode.data(), tables.data());
  std::vector<std::uint8_t*> sources(k), outputs(missing.size());
  for (int r = 0; r < k; ++r) sources[r] = group + std::uint64_t(present[r]) * l.packet;
  // The rebuilt packets go to their own place only after every source is read.
  std::vector<std::uint8_t> out(missing.size() * l.packet);
  for (std::size_t e = 0; e < missing.size(); ++e) outputs[e] = out.data() + e * l.packet;
  ec_encode_data(static_cast<int>(l.packet), k, static_cast<int>(missing.size()), tables.data(), sources.data(),
                 outputs.data());
  for (std::size_t e = 0; e < missing.size(); ++e) {
    std::memcpy(group + std::uint64_t(missing[e]) * l.packet, outputs[e], l.packet);
  }
  *rebuilt = true;
  return true;
}

// Decodes the groups of the received file in into the file that was sent,
// written from the start of out: 0x100 when packets were rebuilt, 0 when none
// was missing, negative as the repair answers.
int DecodeInto(const Layout& l, int in, std::uint64_t groups, const std::uint8_t* bits, int out) {
  const std::vector<std::uint8_t> coding = CodingMatrix(l);
  const std::uint64_t per_chunk = std::max<std::uint64_t>(1, kChunkBytes / l.GroupBytes());
  std::vector<std::uint8_t> buffer(per_chunk * l.GroupBytes());
  bool rebuilt = false;
  std::uint64_t file_size = 0;
  std::uint64_t written = 0;  // bytes of the file written so far
  for (std::uint64_t g = 0; g < groups; g += per_chunk) {
    const std::uint64_t n = std::min(per_chunk, groups - g);
    if (!ReadWhole(in, buffer.data(), n * l.GroupBytes(), g * l.GroupBytes())) return kIoFailure;
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint8_t* group = buffer.data() + i * l.GroupBytes();
      if (!RepairGroup(l, coding, group, bits, (g + i) * l.GroupPackets(), &rebuilt)) return kBadInput;
      // The data packets close up, the parity dropped.
      std::memmove(buffer.data() + i * l.GroupDataBytes(), group, l.GroupDataBytes());
    }
    const std::uint8_t* data = buffer.data();
    std::uint64_t length = n * l.GroupDataBytes();
    if (g == 0) {
      if (std::memcmp(data, kMagic, 4) != 0 || LoadU32(data + 4) != kVersion) return kBadInput;
      file_size = LoadU64(data + 8);
      if (file_size > groups * l.GroupDataBytes() - kHeaderSize || l.GroupsFor(file_size) != groups) return kBadInput;
      data += kHeaderSize;
      length -= kHeaderSize;
    }
    length = std::min(length, file_size - written);
    if (!WriteWhole(out, data, length, written)) return kIoFailure;
    written += length;
  }
  return rebuilt ? 0x100 : 0;
}

}  // namespace
}  // namespace tovra::fec

extern "C" int TovraFPavickFile(const char* path, int code, std::uint32_t data_bytes_per_packet, const void* bitmap,
                                int bitmap_length) {
  using namespace tovra;
  using namespace tovra::fec;
  const std::optional<Layout> layout = LayoutOf(code, data_bytes_per_packet);
  if (!path || !bitmap || bitmap_length < 0 || !layout) return kBadInput;
  const Layout& l = *layout;
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kIoFailure;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0 || size % l.GroupBytes() != 0) return kBadInput;
  const std::uint64_t groups = size / l.GroupBytes();
  const std::uint64_t packets = groups * l.GroupPackets();
  if (static_cast<std::uint64_t>(bitmap_length) < (packets + 7) / 8) return kBadInput;
  const auto* bits = static_cast<const std::uint8_t*>(bitmap);

  // Every group must be repairable before anything is changed, so that a
  // file that cannot be rebuilt stays as it was for a retransmission.
  for (std::uint64_t g = 0; g < groups; ++g) {
    std::uint32_t got = 0;
    for (std::uint32_t j = 0; j < l.GroupPackets(); ++j) got += Received(bits, g * l.GroupPackets() + j) ? 1 : 0;
    if (got < l.data) return kBadInput;
  }

  // The file that was sent is written beside the received one and put in its
  // place whole: a failure or a crash on the way leaves the received data as
  // it came, never half decoded.
  std::string temp;
  UniqueFd out(OpenUniqueFile(std::string(path) + ".repair-", UnguessableNumber(), "", 0600, temp));
  if (out.get() < 0) return kIoFailure;
  const int r = DecodeInto(l, fd.get(), groups, bits, out.get());
  if (r >= 0 && (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::close(out.release()) != 0 ||
                 ::rename(temp.c_str(), path) != 0)) {
    ::unlink(temp.c_str());
    return kIoFailure;
  }
  if (r < 0) ::unlink(temp.c_str());
  return r;
}
