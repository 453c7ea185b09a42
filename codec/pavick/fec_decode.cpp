#include "codec/pavick/fec_layout.h"
#include "codec/pavick/pavick.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "platform/little_endian.h"
#include "platform/whole_io.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::fec {
namespace {

// Groups read and written at once, about this many bytes.
constexpr std::uint64_t kChunkBytes = 4u << 20;
// Threads that decode the groups of a chunk together, at most.
constexpr std::uint64_t kMaxWorkers = 4;


// Whether every data packet of the group from packet `first` on came.
bool DataWhole(const Layout& l, const std::uint8_t* bitmap, std::uint64_t first) {
  for (std::uint32_t j = 0; j < l.data; ++j) {
    if (!Received(bitmap, first + j)) return false;
  }
  return true;
}

// What the repair of one group needs, made once for the whole file: no
// group allocates, and no table is cleared before it is filled.
struct Workspace {
  Workspace(const Layout& l, const std::vector<std::uint8_t>& coding)
      : coding(coding),
        k(static_cast<int>(l.data)),
        system(std::size_t(l.parity) * l.parity),
        solve(std::size_t(l.parity) * l.parity),
        parity_rows(std::size_t(l.parity) * l.data),
        decode(std::size_t(l.parity) * l.data),
        tables(new std::uint8_t[32 * std::size_t(l.data) * l.parity]),
        out(new std::uint8_t[std::size_t(l.parity) * l.packet]) {
    missing.reserve(l.parity);
    present.reserve(l.data);
    parity.reserve(l.parity);
    sources.resize(l.data);
    outputs.resize(l.parity);
    row_sources.resize(l.parity);
    row_outputs.resize(l.parity);
  }
  const std::vector<std::uint8_t>& coding;
  const int k;
  std::vector<int> missing, present, parity;
  std::vector<std::uint8_t> system, solve, parity_rows, decode;
  std::unique_ptr<std::uint8_t[]> tables, out;
  std::vector<std::uint8_t*> sources, outputs, row_sources, row_outputs;
};

// Rebuilds the missing data packets of one group in place; false when fewer
// than k of its packets came.
bool RepairGroup(const Layout& l, Workspace& w, std::uint8_t* group, const std::uint8_t* bitmap, std::uint64_t first,
                 bool* rebuilt) {
  w.missing.clear();
  w.present.clear();
  for (std::uint32_t j = 0; j < l.GroupPackets(); ++j) {
    if (Received(bitmap, first + j)) {
      if (w.present.size() < l.data) w.present.push_back(static_cast<int>(j));
    } else if (j < l.data) {
      w.missing.push_back(static_cast<int>(j));
    }
  }
  if (w.missing.empty()) return true;
  if (w.present.size() < l.data) return false;
  const int k = w.k;
  const int e = static_cast<int>(w.missing.size());
  // The sources are the data packets that came, then e parity packets.
  // Only the e x e system of the missing data in those parity rows is
  // inverted (not the k x k one of every source): parity row p gives
  // sum over missing j of C[p][j] d_j = parity_p + sum over present j of
  // C[p][j] d_j, so each missing packet is a combination of the sources.
  w.parity.clear();  // the parity rows used, in source order
  for (const int j : w.present) {
    if (j >= k) w.parity.push_back(j);
  }
  const int present_data = k - e;
  for (int t = 0; t < e; ++t) {
    const std::uint8_t* row = w.coding.data() + std::size_t(w.parity[t]) * k;
    for (int s = 0; s < e; ++s) w.system[std::size_t(t) * e + s] = row[w.missing[s]];
    // The parity row's weights of the data that came, for the product below.
    for (int c = 0; c < present_data; ++c) w.parity_rows[std::size_t(t) * present_data + c] = row[w.present[c]];
  }
  if (gf_invert_matrix(w.system.data(), w.solve.data(), e) != 0) return false;
  // Row r of the decode matrix: over the data that came, the solution times
  // the parity rows' weights (one GF(2^8) matrix product, done by the same
  // vector code as the packets); over the parity sources, the solution itself.
  if (present_data > 0) {
    ec_init_tables(e, e, w.solve.data(), w.tables.get());
    for (int t = 0; t < e; ++t) w.row_sources[t] = w.parity_rows.data() + std::size_t(t) * present_data;
    for (int r = 0; r < e; ++r) w.row_outputs[r] = w.decode.data() + std::size_t(r) * k;
    ec_encode_data(present_data, e, e, w.tables.get(), w.row_sources.data(), w.row_outputs.data());
  }
  for (int r = 0; r < e; ++r) {
    std::memcpy(w.decode.data() + std::size_t(r) * k + present_data, w.solve.data() + std::size_t(r) * e, e);
  }
  ec_init_tables(k, e, w.decode.data(), w.tables.get());
  for (int r = 0; r < k; ++r) w.sources[r] = group + std::uint64_t(w.present[r]) * l.packet;
  // The rebuilt packets go to their own place only after every source is read.
  for (int m = 0; m < e; ++m) w.outputs[m] = w.out.get() + std::size_t(m) * l.packet;
  ec_encode_data(static_cast<int>(l.packet), k, e, w.tables.get(), w.sources.data(), w.outputs.data());
  for (int m = 0; m < e; ++m) {
    std::memcpy(group + std::uint64_t(w.missing[m]) * l.packet, w.outputs[m], l.packet);
  }
  *rebuilt = true;
  return true;
}

// The repairers of a chunk's groups. The groups are independent: those
// with data missing are repaired side by side, by up to half the machine's
// cores, each worker with a share of them and a workspace of its own, made
// when it first has a group to repair. A chunk with one such group at most
// is repaired here, without a thread, and one with none costs nothing.
class GroupRepairers {
 public:
  GroupRepairers(const Layout& l, const std::uint8_t* bits, std::uint64_t per_chunk)
      : l_(l),
        bits_(bits),
        most_(static_cast<std::size_t>(std::clamp<std::uint64_t>(std::thread::hardware_concurrency() / 2, 1,
                                                                 std::min<std::uint64_t>(kMaxWorkers, per_chunk)))),
        spaces_(most_),
        rebuilt_by_(most_, 0) {}

  // Repairs the n groups in buffer, the file's groups first on; false when
  // one of them cannot be.
  bool RepairChunk(std::uint8_t* buffer, std::uint64_t first, std::uint64_t n) {
    broken_.clear();
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!DataWhole(l_, bits_, (first + i) * l_.GroupPackets())) broken_.push_back(i);
    }
    if (broken_.empty()) return true;
    if (coding_.empty()) coding_ = CodingMatrix(l_);  // before any worker reads it
    const std::size_t workers = std::min(most_, broken_.size());
    const std::size_t share = (broken_.size() + workers - 1) / workers;
    std::vector<std::future<bool>> others;
    bool repaired = true;
    for (std::size_t w = 1; w < workers && w * share < broken_.size(); ++w) {
      const std::size_t from = w * share, to = std::min(broken_.size(), from + share);
      try {
        others.push_back(
            std::async(std::launch::async, &GroupRepairers::RepairShare, this, w, buffer, first, from, to));
      } catch (const std::system_error&) {  // no thread to be had: here, then
        repaired = RepairShare(w, buffer, first, from, to) && repaired;
      }
    }
    repaired = RepairShare(0, buffer, first, 0, std::min(broken_.size(), share)) && repaired;
    for (std::future<bool>& f : others) repaired = f.get() && repaired;
    return repaired;
  }

  // Whether any group so far had packets rebuilt.
  bool Rebuilt() const { return std::find(rebuilt_by_.begin(), rebuilt_by_.end(), 1) != rebuilt_by_.end(); }

 private:
  // The chunk's broken groups from..to (of broken_), by worker w.
  bool RepairShare(std::size_t w, std::uint8_t* buffer, std::uint64_t first, std::size_t from, std::size_t to) {
    if (!spaces_[w]) spaces_[w] = std::make_unique<Workspace>(l_, coding_);
    bool rebuilt_here = false;
    for (std::size_t b = from; b < to; ++b) {
      const std::uint64_t i = broken_[b];
      if (!RepairGroup(l_, *spaces_[w], buffer + i * l_.GroupBytes(), bits_, (first + i) * l_.GroupPackets(),
                       &rebuilt_here)) {
        return false;
      }
    }
    if (rebuilt_here) rebuilt_by_[w] = 1;
    return true;
  }

  const Layout& l_;
  const std::uint8_t* const bits_;
  const std::size_t most_;  // workers at most
  std::vector<std::uint8_t> coding_;  // made with the first group to repair
  std::vector<std::uint64_t> broken_;  // the chunk's groups with data missing, by index in the chunk
  std::vector<std::unique_ptr<Workspace>> spaces_;  // one a worker, each made by its worker
  std::vector<char> rebuilt_by_;  // one a worker: no two threads write one place
};

// Three chunks in turn: one is read while the one before is repaired and the
// one before that is written out, the reads and writes on helper threads.
class ChunkRing {
 public:
  struct Chunk {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::vector<iovec> pieces;
  };

  ChunkRing(const Layout& l, int in, int out, std::uint64_t groups, std::uint64_t per_chunk)
      : l_(l), in_(in), out_(out), groups_(groups), per_chunk_(per_chunk) {
    // As many buffers as the file has chunks, three at most.
    const std::uint64_t turns = (groups + per_chunk - 1) / per_chunk;
    for (std::uint64_t t = 0; t < std::min<std::uint64_t>(3, turns); ++t) {
      chunks_[t].bytes.reset(new std::uint8_t[per_chunk * l.GroupBytes()]);
      chunks_[t].pieces.resize(per_chunk);
    }
    posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);  // a wider read-ahead: the file is read once, in order
    // The first chunk is read when it is first waited for.
    reading_ = std::async(std::launch::deferred, &ChunkRing::ReadChunk, this, 0, 0);
  }
  ChunkRing(const ChunkRing&) = delete;
  ChunkRing& operator=(const ChunkRing&) = delete;

  Chunk& operator[](std::uint64_t turn) { return chunks_[turn % 3]; }

  // Waits for the chunk read last: false when its read failed.
  bool ReadIn() { return !reading_.valid() || reading_.get(); }

  // Starts reading the chunk of turn, the file's group g on.
  void StartRead(std::uint64_t g, std::uint64_t turn) {
    try {
      reading_ = std::async(std::launch::async, &ChunkRing::ReadChunk, this, g, turn);
    } catch (const std::system_error&) {  // no thread to be had: when it is needed, then
      reading_ = std::async(std::launch::deferred, &ChunkRing::ReadChunk, this, g, turn);
    }
  }

  // Starts writing the first count pieces of chunk at byte at of the output,
  // once the chunk before is out; false when that one or this one failed.
  // The last chunk is written here: nothing is left to do beside it.
  bool StartWrite(Chunk& chunk, int count, std::uint64_t at, bool last) {
    // The chunk before must be out before this one goes, and before its
    // buffer is read into again.
    if (!WrittenOut()) return false;
    const auto write_chunk = [out = out_, &chunk, count, at] {
      return WriteWholeGathered(out, chunk.pieces.data(), count, at);
    };
    if (last) return write_chunk();
    try {
      writing_ = std::async(std::launch::async, write_chunk);
    } catch (const std::system_error&) {  // no thread to be had: here, then
      return write_chunk();
    }
    return true;
  }

  // Waits for the chunk written last: false when its write failed.
  bool WrittenOut() { return !writing_.valid() || writing_.get(); }

  // Every early return waits for both helpers first: they use the chunks.
  int Stop(int result) {
    ReadIn();
    WrittenOut();
    return result;
  }

 private:
  bool ReadChunk(std::uint64_t g, std::uint64_t turn) {
    return ReadWhole(in_, chunks_[turn % 3].bytes.get(), std::min(per_chunk_, groups_ - g) * l_.GroupBytes(),
                     g * l_.GroupBytes());
  }

  const Layout& l_;
  const int in_, out_;
  const std::uint64_t groups_, per_chunk_;
  Chunk chunks_[3];
  std::future<bool> writing_, reading_;
};

// The header at the start of the repaired first group: kCodecOk with the
// sent file's size in *file_size when it is this form's and its size needs
// exactly the file's groups, and then the output's room is taken.
int TakeHeader(const Layout& l, const std::uint8_t* first_group, std::uint64_t groups, int out,
               std::uint64_t* file_size) {
  if (std::memcmp(first_group, kMagic, 4) != 0 || LoadU32(first_group + 4) != kVersion) return kCodecBadInput;
  const std::uint64_t size = LoadU64(first_group + 8);
  if (size > groups * l.GroupDataBytes() - kHeaderSize || l.GroupsFor(size) != groups) return kCodecBadInput;
  // The file's room is taken before its first byte goes out. Written
  // into blocks that were never reserved, the repaired data would be
  // placed by the journal when the file takes the received one's name,
  // and every sync of that file system (the receive log's commit among
  // them) would then wait for all of it to reach the disk.
  if (size > 0 && ::fallocate(out, 0, 0, static_cast<off_t>(size)) != 0 && errno == ENOSPC) return kCodecIoError;
  *file_size = size;
  return kCodecOk;
}

// Lays the n repaired groups of chunk out as the pieces to write: each
// group's data packets as they lie, the parity left behind, the header of
// the first chunk skipped, and cut to the left bytes the file still has (the
// last group's filling is not the file's). Answers how many pieces go out,
// with their bytes in *length.
int FilePieces(const Layout& l, ChunkRing::Chunk& chunk, std::uint64_t n, bool first_chunk, std::uint64_t left,
               std::uint64_t* length) {
  std::uint8_t* const buffer = chunk.bytes.get();
  std::uint64_t bytes = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    chunk.pieces[i] = {buffer + i * l.GroupBytes(), static_cast<std::size_t>(l.GroupDataBytes())};
    bytes += l.GroupDataBytes();
  }
  if (first_chunk) {
    chunk.pieces[0].iov_base = buffer + kHeaderSize;
    chunk.pieces[0].iov_len -= kHeaderSize;
    bytes -= kHeaderSize;
  }
  std::uint64_t excess = bytes - std::min(bytes, left);
  int count = static_cast<int>(n);
  for (; excess > 0 && count > 0; --count) {
    iovec& last = chunk.pieces[static_cast<std::size_t>(count - 1)];
    const std::uint64_t cut = std::min<std::uint64_t>(excess, last.iov_len);
    last.iov_len -= cut;
    excess -= cut;
    bytes -= cut;
    if (last.iov_len > 0) break;
  }
  *length = bytes;
  return count;
}

// Decodes the groups of the received file in into the file that was sent,
// written from the start of out: kCodecRebuilt when packets were rebuilt,
// kCodecOk when none was missing, negative as the repair answers.
int DecodeInto(const Layout& l, int in, std::uint64_t groups, const std::uint8_t* bits, int out) {
  // A file smaller than a chunk has buffers of its own size.
  const std::uint64_t per_chunk = std::clamp<std::uint64_t>(kChunkBytes / l.GroupBytes(), 1, groups);
  GroupRepairers repairers(l, bits, per_chunk);
  ChunkRing ring(l, in, out, groups, per_chunk);
  std::uint64_t file_size = 0;
  std::uint64_t written = 0;  // bytes of the file handed to the writer so far
  for (std::uint64_t g = 0, turn = 0; g < groups; g += per_chunk, ++turn) {
    ChunkRing::Chunk& chunk = ring[turn];
    const std::uint64_t n = std::min(per_chunk, groups - g);
    if (!ring.ReadIn()) return ring.Stop(kCodecIoError);
    if (g + n < groups) ring.StartRead(g + n, turn + 1);
    if (!repairers.RepairChunk(chunk.bytes.get(), g, n)) return ring.Stop(kCodecBadInput);
    if (g == 0) {
      const int header = TakeHeader(l, chunk.bytes.get(), groups, out, &file_size);
      if (header != kCodecOk) return ring.Stop(header);
    }
    std::uint64_t length = 0;
    const int count = FilePieces(l, chunk, n, g == 0, file_size - written, &length);
    if (!ring.StartWrite(chunk, count, written, g + n == groups)) return ring.Stop(kCodecIoError);
    written += length;
  }
  if (!ring.WrittenOut()) return kCodecIoError;
  return repairers.Rebuilt() ? kCodecRebuilt : kCodecOk;
}

// Whether copy_file_range's errno says that the kernel copies nothing
// between these two files (other file systems, a kernel or filter without
// the call), rather than that the copy failed.
bool CopyUnsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

// Not a codec answer: the file was not copied, and nothing but the room of
// the output was taken.
constexpr int kNotCopied = 1;

// The received file open at in, every data packet of which came: each
// group's data copied to out as it lies, the parity and the header left
// behind, by the kernel from file to file (nothing of it is read into this
// process, the parity not read at all). kCodecOk, kNotCopied when the
// kernel cannot copy between these files, negative as the repair answers.
int CopyInto(const Layout& l, int in, std::uint64_t groups, int out) {
  std::uint8_t header[kHeaderSize];
  if (!ReadWhole(in, header, kHeaderSize, 0)) return kCodecIoError;
  std::uint64_t size = 0;
  if (const int taken = TakeHeader(l, header, groups, out, &size); taken != kCodecOk) return taken;
  posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::uint64_t written = 0;
  for (std::uint64_t g = 0; written < size; ++g) {
    const std::uint64_t skip = g == 0 ? kHeaderSize : 0;
    auto from = static_cast<loff_t>(g * l.GroupBytes() + skip);
    auto to = static_cast<loff_t>(written);
    for (std::uint64_t left = std::min(l.GroupDataBytes() - skip, size - written); left > 0;) {
      const ssize_t n = ::copy_file_range(in, &from, out, &to, static_cast<std::size_t>(left), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && written == 0 && CopyUnsupported(errno)) return kNotCopied;
      if (n <= 0) return kCodecIoError;  // a write that fails, or a file cut short under us
      left -= static_cast<std::uint64_t>(n);
      written += static_cast<std::uint64_t>(n);
    }
  }
  return kCodecOk;
}

// The file that was sent from the received one, written from the start of
// out: copied when every data packet came (whole), else decoded.
int Rebuild(const Layout& l, int in, std::uint64_t groups, const std::uint8_t* bits, bool whole, int out) {
  if (whole) {
    const int copied = CopyInto(l, in, groups, out);
    if (copied != kNotCopied) return copied;
  }
  return DecodeInto(l, in, groups, bits, out);
}

// The received file open at in, its layout and bitmap: kCodecOk with its
// groups in *groups, and in *whole whether every data packet came, when it
// can be repaired; negative as the repair answers, before anything is
// written.
int CheckReceived(const Layout& l, int in, const std::uint8_t* bits, int bitmap_length, struct stat* st,
                  std::uint64_t* groups, bool* whole) {
  if (::fstat(in, st) != 0 || !S_ISREG(st->st_mode)) return kCodecIoError;
  const std::uint64_t size = static_cast<std::uint64_t>(st->st_size);
  if (size == 0 || size % l.GroupBytes() != 0) return kCodecBadInput;
  *groups = size / l.GroupBytes();
  const std::uint64_t packets = *groups * l.GroupPackets();
  if (static_cast<std::uint64_t>(bitmap_length) < (packets + 7) / 8) return kCodecBadInput;
  // Every group must be repairable before anything is changed, so that a
  // file that cannot be rebuilt stays as it was for a retransmission.
  *whole = true;
  for (std::uint64_t g = 0; g < *groups; ++g) {
    if (!GroupRebuildable(l, bits, g)) return kCodecBadInput;
    *whole = *whole && DataWhole(l, bits, g * l.GroupPackets());
  }
  return kCodecOk;
}

}  // namespace
}  // namespace tovra::fec

extern "C" int TovraFPavickFd(int in, int out, int code, std::uint32_t data_bytes_per_packet, const void* bitmap,
                              int bitmap_length) {
  using namespace tovra;
  using namespace tovra::fec;
  const std::optional<Layout> layout = LayoutOf(code, data_bytes_per_packet);
  if (in < 0 || out < 0 || !bitmap || bitmap_length < 0 || !layout) return kCodecBadInput;
  const auto* bits = static_cast<const std::uint8_t*>(bitmap);
  struct stat st;
  std::uint64_t groups = 0;
  bool whole = false;
  const int checked = CheckReceived(*layout, in, bits, bitmap_length, &st, &groups, &whole);
  return checked != kCodecOk ? checked : Rebuild(*layout, in, groups, bits, whole, out);
}

extern "C" int TovraFPavickFile(const char* path, int code, std::uint32_t data_bytes_per_packet, const void* bitmap,
                                int bitmap_length) {
  using namespace tovra;
  using namespace tovra::fec;
  const std::optional<Layout> layout = LayoutOf(code, data_bytes_per_packet);
  if (!path || !bitmap || bitmap_length < 0 || !layout) return kCodecBadInput;
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return kCodecIoError;
  const auto* bits = static_cast<const std::uint8_t*>(bitmap);
  struct stat st;
  std::uint64_t groups = 0;
  bool whole = false;
  const int checked = CheckReceived(*layout, fd.get(), bits, bitmap_length, &st, &groups, &whole);
  if (checked != kCodecOk) return checked;

  // The file that was sent is written beside the received one and put in its
  // place whole: a failure or a crash on the way leaves the received data as
  // it came, never half decoded.
  std::string temp;
  UniqueFd out(OpenUniqueFile(std::string(path) + ".repair-", UnguessableNumber(), "", 0600, temp));
  if (out.get() < 0) return kCodecIoError;
  const int r = Rebuild(*layout, fd.get(), groups, bits, whole, out.get());
  if (r >= 0 && (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::close(out.release()) != 0 ||
                 ::rename(temp.c_str(), path) != 0)) {
    ::unlink(temp.c_str());
    return kCodecIoError;
  }
  if (r < 0) ::unlink(temp.c_str());
  return r;
}
