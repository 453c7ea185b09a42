/*
 * Turns a file into groups of data packets followed by their parity packets, the form the decoder
 * repairs. Each group is filled in one buffer, starting with a header in the first group, then
 * encoded and written out whole. A failed step ends the loop, and both descriptors are still
 * closed.
 */
#include "codec/pavick/fec_layout.h"
#include "codec/pavick/pavick.h"
#include "platform/little_endian.h"
#include "platform/whole_io.h"

#include <isa-l/erasure_code.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int TovraFPavickEncodeFile(const char* in, const char* out, int code, std::uint32_t data_bytes_per_packet) {
  using namespace tovra;
  using namespace tovra::fec;
  const std::optional<Layout> layout = LayoutOf(code, data_bytes_per_packet);
  if (!in || !out || !layout) return kCodecBadInput;
  const Layout& l = *layout;
  const int src = ::open(in, O_RDONLY | O_CLOEXEC);
  if (src < 0) return kCodecIoError;
  struct stat st;
  const int dst = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = dst >= 0 && ::fstat(src, &st) == 0;
  // A failed open or fstat gives size 0, so st is not read unfilled.
  const std::uint64_t size = ok ? static_cast<std::uint64_t>(st.st_size) : 0;
  std::vector<std::uint8_t> coding = CodingMatrix(l);
  std::vector<std::uint8_t> tables(32 * std::size_t{l.data} * l.parity);
  // Row j of the matrix belongs to packet j, so the parity rows follow l.data rows of l.data
  // bytes: with 4 data packets they start at byte 16.
  ec_init_tables(static_cast<int>(l.data), static_cast<int>(l.parity), &coding[std::size_t{l.data} * l.data],
                 tables.data());
  std::vector<std::uint8_t> group(l.GroupBytes());
  std::vector<std::uint8_t*> data(l.data), parity(l.parity);
  for (std::uint32_t j = 0; j < l.data; ++j) data[j] = group.data() + std::uint64_t{j} * l.packet;
  for (std::uint32_t j = 0; j < l.parity; ++j) parity[j] = group.data() + std::uint64_t{l.data + j} * l.packet;
  std::uint64_t read = 0;  // bytes of the file taken
  const std::uint64_t groups = l.GroupsFor(size);
  for (std::uint64_t g = 0; ok && g < groups; ++g) {
    // Clears the last group's leftovers, so its unfilled tail is encoded and written as zeros.
    std::memset(group.data(), 0, group.size());
    std::uint8_t* at = group.data();
    std::uint64_t room = l.GroupDataBytes();
    if (g == 0) {
      std::memcpy(at, kMagic, 4);
      StoreU32(at + 4, kVersion);
      // The decoder cuts that filling off by this size.
      StoreU64(at + 8, size);
      at += kHeaderSize;
      room -= kHeaderSize;
    }
    const std::uint64_t take = std::min(room, size - read);
    ok = ReadWhole(src, at, take, read);
    read += take;
    ec_encode_data(static_cast<int>(l.packet), static_cast<int>(l.data), static_cast<int>(l.parity), tables.data(),
                   data.data(), parity.data());
    ok = ok && WriteWhole(dst, group.data(), group.size(), g * l.GroupBytes());
  }
  ::close(src);
  // Closes dst even after a failure; a failed close also fails the call.
  if (dst >= 0) ok = ::close(dst) == 0 && ok;
  return ok ? kCodecOk : kCodecIoError;
}
