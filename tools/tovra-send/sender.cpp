#include "tools/tovra-send/sender.h"

#include "component/receiver.h"
#include "outside/qpm/wire_format.h"
#include "platform/little_endian.h"
#include "platform/whole_io.h"
#include "tools/tovra-send/packet_order.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <span>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace tovra::send {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint16_t kFileType = 2;
// The end goes kEnds times after the last data, the first at once and each
// later one twice as long after the one before it as that one came after
// its own (the second kFirstEndGap after the first): 0, 10, 30, 70, 150,
// 310 and 630 ms. A receiver whose socket is full when the last data comes
// loses the copies that come while it drains; the first copy after that
// ends the sending, within 0.63 s of the first however long it drains, and
// a sender without a return channel has no other way to be heard.
constexpr int kEnds = 7;
constexpr std::chrono::milliseconds kFirstEndGap{10};
// Each cycle opens with its control message this many times, and one of its
// fragments follows every kControlEvery data packets, so that a message of
// many fragments comes whole early at a loss of a tenth or more. A receiver
// holds only so much of the data of a sending whose control message it has
// not had whole, so over a cycle's first kControlEvery data packets per
// fragment of the message a fragment follows every kEarlyControlEvery: a
// run of lost datagrams that takes the opening copies then costs at most
// the data of the run and a few packets more, not the first 256 (a group's
// parity is often less).
constexpr int kControlCopies = 3;
constexpr std::uint64_t kControlEvery = 256;
constexpr std::uint64_t kEarlyControlEvery = 16;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Datagrams go out in batches (sendmmsg), those of one size as messages the
// kernel cuts into them (Gather), at the rate asked, so that the sender is
// never what limits a receiver on the same machine.
class Paced {
 public:
  Paced(int fd, const sockaddr_in& to, std::uint64_t rate)
      : fd_(fd),
        to_(to),
        rate_(rate),
        start_(Clock::now()),
        slots_(kBatch),
        lengths_(kBatch),
        pieces_(kBatch),
        messages_(kBatch) {}

  bool Send(const std::vector<std::uint8_t>& d, std::string* error) { return Send({std::span(d)}, error); }

  // A datagram of these parts, joined in its slot: a packet's bytes are
  // copied once on their way out, and a slot keeps its room.
  bool Send(std::initializer_list<std::span<const std::uint8_t>> parts, std::string* error) {
    std::size_t size = 0;
    for (const auto& part : parts) size += part.size();
    if (rate_ > 0) {
      const auto due = start_ + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(static_cast<double>(bytes_) / rate_));
      // Ahead by less than a moment: the batch goes on filling.
      if (due > Clock::now() + kSlack) {
        if (!Flush(error)) return false;
        std::this_thread::sleep_until(due);
      }
    }
    bytes_ += size;
    std::vector<std::uint8_t>& slot = slots_[pending_];
    if (slot.size() < size) slot.resize(size);
    std::uint8_t* at = slot.data();
    for (const auto& part : parts) {
      if (!part.empty()) std::memcpy(at, part.data(), part.size());
      at += part.size();
    }
    lengths_[pending_++] = size;
    return pending_ < kBatch || Flush(error);
  }

  // Sends what waits.
  bool Flush(std::string* error) {
    for (int i = 0; i < pending_; ++i) pieces_[i] = {slots_[i].data(), lengths_[i]};
    int done = 0;  // datagrams out
    for (int tries = 0; done < pending_;) {
      const int messages = Gather(done);
      const int n = sendmmsg(fd_, messages_.data(), static_cast<unsigned>(messages), 0);
      if (n > 0) {
        done = firsts_[n - 1] + static_cast<int>(messages_[n - 1].msg_hdr.msg_iovlen);
        continue;
      }
      // Nobody listening yet (an earlier datagram came back refused): go on.
      if (errno == ECONNREFUSED) {
        done += static_cast<int>(messages_[0].msg_hdr.msg_iovlen);
        continue;
      }
      // A system or a path that cannot cut a message into datagrams: one each.
      if (gso_ && messages_[0].msg_hdr.msg_iovlen > 1 &&
          (errno == EIO || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOPROTOOPT)) {
        gso_ = false;
        continue;
      }
      if ((errno == ENOBUFS || errno == EAGAIN || errno == EINTR) && ++tries < 1000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      *error = std::string("sending: ") + std::strerror(errno);
      return false;
    }
    pending_ = 0;
    return true;
  }

 private:
  // Consecutive datagrams of one size (the last of them may be shorter) go
  // as one message that the kernel cuts into them (UDP_SEGMENT), so that
  // the sender pays per message, not per datagram; a receiver gets the
  // datagrams as if each had been sent alone. The messages from datagram
  // `from` on; how many.
  int Gather(int from) {
    int m = 0;
    for (int i = from; i < pending_; ++m) {
      const std::size_t size = lengths_[i];
      int k = 1;
      std::size_t total = size;
      while (gso_ && i + k < pending_ && k < kMostSegments && lengths_[i + k] <= size &&
             total + lengths_[i + k] <= kMostMessageBytes) {
        total += lengths_[i + k];
        if (lengths_[i + k++] < size) break;  // a shorter one ends the message
      }
      mmsghdr& h = messages_[m];
      h = {};
      h.msg_hdr.msg_name = &to_;
      h.msg_hdr.msg_namelen = sizeof to_;
      h.msg_hdr.msg_iov = &pieces_[i];
      h.msg_hdr.msg_iovlen = static_cast<std::size_t>(k);
      if (k > 1) {
        h.msg_hdr.msg_control = controls_[m].bytes;
        h.msg_hdr.msg_controllen = sizeof controls_[m].bytes;
        cmsghdr* c = CMSG_FIRSTHDR(&h.msg_hdr);
        c->cmsg_level = SOL_UDP;
        c->cmsg_type = UDP_SEGMENT;
        c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
        const auto segment = static_cast<std::uint16_t>(size);
        std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
      }
      firsts_[m] = i;
      i += k;
    }
    return m;
  }

  static constexpr int kBatch = 64;
  // What one message may carry: the kernel's most segments, and what fits
  // one UDP datagram over IPv4.
  static constexpr int kMostSegments = 64;
  static constexpr std::size_t kMostMessageBytes = 65000;
  static constexpr std::chrono::microseconds kSlack{200};
  struct Control {
    alignas(cmsghdr) unsigned char bytes[CMSG_SPACE(sizeof(std::uint16_t))];
  };
  int fd_;
  sockaddr_in to_;
  std::uint64_t rate_;
  Clock::time_point start_;
  std::uint64_t bytes_ = 0;
  std::vector<std::vector<std::uint8_t>> slots_;
  std::vector<std::size_t> lengths_;  // of the datagram in each slot
  std::vector<iovec> pieces_;         // a datagram each
  std::vector<mmsghdr> messages_;
  std::vector<Control> controls_ = std::vector<Control>(kBatch);
  std::vector<int> firsts_ = std::vector<int>(kBatch);  // each message's first datagram
  bool gso_ = true;
  int pending_ = 0;
};

bool SendEnds(Paced& out, std::uint16_t type, qpm::SendingKey key, const std::function<void()>& data_out,
              std::string* error) {
  if (!out.Flush(error)) return false;
  if (data_out) data_out();
  const std::vector<std::uint8_t> end = qpm::EndDatagram(type, key);
  std::chrono::milliseconds gap = kFirstEndGap;
  for (int i = 0; i < kEnds; ++i) {
    if (i > 0) {
      std::this_thread::sleep_for(gap);
      gap *= 2;
    }
    if (!out.Send(end, error) || !out.Flush(error)) return false;
  }
  return true;
}

bool OpenSocket(const SendOptions& o, Fd& s, std::string* error) {
  s.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s.fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  if (IN_MULTICAST(ntohl(o.to.sin_addr.s_addr))) {
    const unsigned char ttl = 1, loop = 1;  // the local network, and this machine too
    setsockopt(s.fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    setsockopt(s.fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
  }
  return true;
}

// The order of a cycle's files. Without groups any window is the plain
// order: a file is then read up to 256 packets at a time, not one packet at
// a time. Data first for a file transmission only: a high-speed receiver
// takes its file's groups as they come, window after window.
CycleOrder OrderOf(const Transmission& t, std::uint32_t packet_bytes, bool data_first) {
  std::vector<std::uint64_t> packets;
  for (const SendFile& f : t.files) packets.push_back(f.packets);
  return CycleOrder(packets, t.group_packets, t.group_packets > 1 ? t.interleave : DefaultInterleave(packet_bytes),
                    data_first ? t.data_packets : 0);
}

// Calls each(p, bytes, length) for the packets of the files of `run` (p
// counted from the cycle's start) that `pass` of `cycle` sends, in its order, each window read
// at once, from the files of fds as far as it holds each, into `window`
// (which keeps its room from one window to the next); false with the reason
// in *error when a file cannot be read whole or each() fails.
template <class Each>
bool ForEachInOrder(const std::vector<SendFile>& files, const std::vector<int>& fds, const FileRun& run,
                    std::uint32_t packet_bytes, const CycleOrder& cycle, int pass, std::vector<std::uint8_t>& window,
                    std::string* error, Each each) {
  const PacketOrder order = cycle.OrderOf(run);
  // A file's part of the window: packets [first, end) of it, its bytes up
  // to `bytes` (the last packet of a file may be short).
  struct Part {
    std::uint64_t end;
    std::uint64_t bytes;
  };
  std::vector<Part> parts;
  for (std::uint64_t w = 0; w < order.Windows(); ++w) {
    const std::uint64_t first = order.WindowFirst(w), end = first + order.WindowSize(w);
    window.resize(std::max<std::size_t>(window.size(), order.WindowSize(w) * packet_bytes));
    parts.clear();
    for (std::size_t i = run.first_file; i < run.first_file + run.files; ++i) {
      const SendFile& f = files[i];
      const std::uint64_t from = f.first_packet - run.first_packet, to = from + f.packets;
      if (to <= first || from >= end) continue;
      const std::uint64_t at = (std::max(from, first) - from) * packet_bytes;
      const std::uint64_t length = std::min((std::min(to, end) - from) * packet_bytes, f.transmission_size) - at;
      const std::uint64_t into = (std::max(from, first) - first) * packet_bytes;
      errno = 0;
      if (!ReadWhole(fds[i], window.data() + into, static_cast<std::size_t>(length), at)) {
        *error = f.path + ": " + (errno != 0 ? std::strerror(errno) : "changed while it was sent");
        return false;
      }
      parts.push_back({std::min(to, end) - first, into + length});
    }
    // A data-first pass sends some of the rounds of the window's whole groups.
    std::uint64_t q = 0, q_end = order.WindowSize(w);
    if (cycle.DataFirst()) {
      const std::uint64_t groups = order.WindowSize(w) / cycle.Group();
      q = groups * cycle.PassFirstRound(pass);
      q_end = groups * cycle.PassEndRound(pass);
    }
    for (; q < q_end; ++q) {
      const std::uint64_t p = order.InWindow(w, q);
      const Part* part = parts.data();
      while (p >= part->end) ++part;
      const std::uint64_t from = p * packet_bytes;
      const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(packet_bytes, part->bytes - from));
      if (!each(run.first_packet + first + p, window.data() + from, bytes)) return false;
    }
  }
  return true;
}

// Each pass: the control packets, then the data packets that the loss rule
// keeps (by data packet index); then the end, spread out (SendEnds).
bool SendHighSpeed(const Transmission& t, const SendOptions& o, std::uint32_t sending, const Progress& progress,
                   SendCounts* counts, std::string* error, const std::function<void()>& data_out) {
  const SendFile& f = t.files.front();
  Fd file;
  file.fd = open(f.data_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) {
    *error = f.path + ": " + std::strerror(errno);
    return false;
  }
  Fd s;
  if (!OpenSocket(o, s, error)) return false;
  Paced out(s.fd, o.to, o.rate);
  const qpm::SendingKey key{t.id, sending};
  const HighSpeedFields& h = t.high_speed;
  const std::uint32_t payload_size = PayloadSize(h);
  const std::optional<std::vector<std::uint8_t>> stream = HighSpeedControlStream(h, error);
  if (!stream) return false;
  const PacketLoss loss(o);
  const CycleOrder order = OrderOf(t, payload_size, false);
  const FileRun& run = order.Runs().front();  // the one file
  const std::vector<int> fds = {file.fd};
  std::vector<std::uint8_t> window;
  std::uint64_t done = 0;
  for (std::uint8_t pass = 1; pass <= h.passes; ++pass) {
    const auto control = HighSpeedControlPackets(*stream, payload_size, 0, t.id, pass, 1);
    for (const auto& c : control) {
      if (!out.Send(qpm::DataDatagram(kHighSpeedTransmissionType, key, c), error)) return false;
    }
    const bool sent = ForEachInOrder(
        t.files, fds, run, payload_size, order, 0, window, error,
        [&](std::uint64_t i, const std::uint8_t* data, std::size_t length) {
          ++done;
          if (loss.Drops(i)) {
            ++counts->dropped;
          } else {
            const auto number = static_cast<std::uint32_t>(control.size() + 1 + i);
            const auto packet = HighSpeedPacket(0, t.id, number, pass, 1, data, length);
            if (!out.Send(qpm::DataDatagram(kHighSpeedTransmissionType, key, packet), error)) return false;
            ++counts->sent;
          }
          if (progress) progress(done, t.packets);
          return true;
        });
    if (!sent) return false;
  }
  return SendEnds(out, kHighSpeedTransmissionType, key, data_out, error);
}

}  // namespace

bool SendTransmission(const Transmission& t, const SendOptions& o, std::uint32_t sending, const Progress& progress,
                      SendCounts* counts, std::string* error, const std::function<void()>& data_out) {
  if (t.type == kHighSpeedTransmissionType) return SendHighSpeed(t, o, sending, progress, counts, error, data_out);
  std::vector<std::unique_ptr<Fd>> files;
  std::vector<int> fds;
  for (const SendFile& f : t.files) {
    files.push_back(std::make_unique<Fd>());
    files.back()->fd = open(f.data_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (files.back()->fd < 0) {
      *error = f.path + ": " + std::strerror(errno);
      return false;
    }
    fds.push_back(files.back()->fd);
  }
  Fd s;
  if (!OpenSocket(o, s, error)) return false;
  Paced out(s.fd, o.to, o.rate);
  const qpm::SendingKey key{t.id, sending};
  const std::vector<std::uint8_t> message = qpm::ControlMessageBytes({}, t.record);
  const PacketLoss loss(o);
  const std::vector<std::uint8_t> head = qpm::DataDatagram(kFileType, key, {});
  std::uint8_t number[8];
  const CycleOrder order = OrderOf(t, kBytesPerPacket, true);
  std::vector<std::uint8_t> window;
  const auto control = qpm::ControlDatagrams(kFileType, key, message, kControlFragmentBytes);
  std::size_t next_fragment = 0;
  std::uint64_t done = 0;
  const std::uint64_t early = kControlEvery * control.size();
  for (std::uint32_t cycle = 0; cycle < o.repeat; ++cycle) {
    for (int copy = 0; copy < kControlCopies; ++copy) {
      for (const auto& d : control) {
        if (!out.Send(d, error)) return false;
      }
    }
    std::uint64_t in_cycle = 0;  // data packets handled in this cycle
    const auto each = [&](std::uint64_t p, const std::uint8_t* data, std::size_t length) {
      const std::uint64_t n = cycle * t.cycle_packets + p;
      ++done;
      if (loss.Drops(n)) {
        ++counts->dropped;
      } else {
        StoreU64(number, n);
        if (!out.Send({head, number, {data, length}}, error)) return false;
        ++counts->sent;
      }
      ++in_cycle;
      if (in_cycle % (in_cycle <= early ? kEarlyControlEvery : kControlEvery) == 0) {
        if (!out.Send(control[next_fragment], error)) return false;
        next_fragment = (next_fragment + 1) % control.size();
      }
      if (progress) progress(done, t.packets);
      return true;
    };
    // The data of every window first, where the order says so, then the parity.
    for (int pass = 0; pass < order.Passes(); ++pass) {
      for (const FileRun& run : order.Runs()) {
        if (!ForEachInOrder(t.files, fds, run, kBytesPerPacket, order, pass, window, error, each)) return false;
      }
    }
  }
  return SendEnds(out, kFileType, key, data_out, error);
}

}  // namespace tovra::send
