/*
 * Takes one high-speed transmission from its first control packet to its end. OnControlPacket
 * checks that packet and starts the state machine; OnDataPacket then feeds every readable packet
 * either to HandleControl, while the station's address bit and the extra block are still awaited,
 * or to WriteData once SetUp has succeeded. The bitmap records which data packets are held, so
 * repeated packets are skipped and missing ones can be filled in by a later pass. A failed set-up
 * or write moves the state to kFailed, in which packets are still counted and the end still
 * recognized, but nothing more is written.
 */
#include "hsreceiver/high_speed_receiver.h"

#include "component/repository.h"
#include "component/system_info.h"
#include "receiver/core/receive_directory_map.h"
#include "receiver/core/resume_file.h"
#include "script/builtins/script_time.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tovra {
namespace {

// Gives 0 when there is no info object or it does not know the key.
std::uint32_t SiteValue(ISystemInfo2* info, std::uint32_t key) {
  int value = 0;
  return info && info->GetValue(kStationIdTag, key, &value) == REP_OK ? static_cast<std::uint32_t>(value) : 0;
}

}  // namespace

HighSpeedReceiver::HighSpeedReceiver() : HighSpeedReceiver(ModuleReceiveDirectories(), ModuleResumeFolder()) {}

HighSpeedReceiver::HighSpeedReceiver(ReceiveDirectoryMap& directories, std::string resume_folder)
    : directories_(directories), resume_folder_(std::move(resume_folder)) {
  void* out = nullptr;
  if (Repository::CreateInstance(CLSID_DiagnosticLog, nullptr, IDiagnosticLog::IID, &out) == REP_OK && out) {
    log_ = static_cast<IDiagnosticLog*>(out);
  }
  // Cleared so that the log's pointer cannot be taken for the system info if this second call
  // leaves out alone.
  out = nullptr;
  if (Repository::CreateInstance(CLSID_SystemInfo, nullptr, ISystemInfo2::IID, &out) == REP_OK && out) {
    auto* info = static_cast<ISystemInfo2*>(out);
    site_value_ = SiteValue(info, 0);
    station_id_ = SiteValue(info, kSecondStationKey);
    info->Release();
  }
  creation_ = reception_start_ = static_cast<std::uint64_t>(CurrentFileTime());
}

// The log goes last: closing the data file can still report packets that were not written.
HighSpeedReceiver::~HighSpeedReceiver() {
  CloseDataFile();
  CloseResumeFile();
  if (log_) log_->Release();
}

// A line longer than 1023 characters is cut. The finished line is passed as an argument of "%s",
// so a percent sign in a file name is not read as a format again.
void HighSpeedReceiver::Log(const char* format, ...) {
  if (!log_) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log_->Log(100, "%s", line);
}

// Gives RCV_E_FAIL with or without a log, so that callers can log and return in one statement.
int HighSpeedReceiver::Refused(const char* format, ...) {
  if (log_) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log_->Log(100, "%s", line);
  }
  return RCV_E_FAIL;
}

int HighSpeedReceiver::RefusePostProcess() {
  // Without a destination there is nothing the chain could be given: the
  // station was not addressed, or the control packets or the set-up failed
  // before the directory mapping.
  return Refused("Velarin <%d> Post Processing refused: %s", static_cast<int>(id_),
                 post_processed_ ? "already post-processed" : "the file's destination was never worked out");
}

int HighSpeedReceiver::OnControlPacket(std::uint32_t, ISupport* object, std::int32_t) {
  void* out = nullptr;
  if (!object || object->QueryInterface(IControlPacket::IID, &out) != REP_OK || !out) {
    return Refused("Velarin Initialization refused: %s",
                   object ? "the object serves no control packet" : "no control packet");
  }
  auto* control = static_cast<IControlPacket*>(out);
  const std::optional<hs::Packet> packet = hs::ReadPacket(control->GetData(), control->GetSize());
  // The checks sit in a lambda so that each of their returns still reaches the one Release below.
  const int answer = [&] {
    if (!packet) {
      return Refused("Velarin Initialization refused: %d bytes, shorter than a packet's header or its stated payload",
                     control->GetData() ? static_cast<int>(control->GetSize()) : 0);
    }
    const int tid = static_cast<int>(packet->transmission_id);
    Log("Velarin Initialization <%d> (%d,%d)", tid, static_cast<int>(packet->number), static_cast<int>(packet->sender));
    // A refusal further down leaves the state at kNew, so another first control packet may still
    // begin the reception.
    if (state_ != kNew) return Refused("Velarin <%d> Initialization refused: the receiver has already begun", tid);
    if (!hs::IsFirstPacket(*packet)) {
      return Refused("Velarin <%d> Initialization refused: packet %d is not the first control packet", tid,
                     static_cast<int>(packet->number));
    }
    const hs::ControlRead read = hs::ReadControlHeader(packet->payload);
    if (!read.header) return Refused("Velarin <%d> Initialization refused: %s", tid, hs::RefusalText(read.refusal));
    // The marker is there: this station answers to its second identifier.
    if (!hs::StationInRange(*read.header, station_id_)) {
      return Refused("Velarin <%d> Initialization refused: station <%u> outside the addressed stations <%u> to <%u>",
                     tid, station_id_, read.header->lowest, read.header->highest);
    }
    id_ = packet->transmission_id;
    sender_ = packet->sender;
    header_ = *read.header;
    station_bit_ = hs::LocateStationBit(header_, station_id_);
    if (header_.addressed && !station_bit_) {
      Log("Velarin <%d> Not addressed: the byte of station <%u> lies past the addressing bitmap", tid, station_id_);
    }
    if (header_.extra_length > 0) extra_.assign(header_.extra_length, 0);
    // Set before HandleControl, which may already move on to kReceiving or kFailed from this very
    // packet; set afterwards, it would undo that.
    state_ = kReadingControl;
    HandleControl(*packet);
    Log("Velarin TID<%d> Ctrl pkt<%d> Data pkt<%d> Last pkt<%d> pkt count<%lld>", static_cast<int>(id_),
        static_cast<int>(header_.control_packets), static_cast<int>(header_.data_packets),
        static_cast<int>(header_.last_packet), static_cast<long long>(header_.packet_total));
    return RCV_OK;
  }();
  control->Release();
  return answer;
}

// Passes three gates in order: the address bit, the complete extra block, the set-up. An early
// return means waiting for the next packet, and nothing of the extra block is collected before the
// station is authorized.
void HighSpeedReceiver::HandleControl(const hs::Packet& packet) {
  if (header_.addressed && !authorized_) {
    // A station whose byte lies past the bitmap is not addressed.
    if (!station_bit_) return;
    if (packet.number != station_bit_->place.packet) return;
    const std::uint32_t at = station_bit_->place.offset;
    if (at >= packet.payload.size() || !(packet.payload[at] & station_bit_->mask)) {
      // A clear bit (or a packet that does not hold the byte): this station
      // is not addressed and stays here for good.
      station_bit_.reset();
      Log("Velarin <%d> Not addressed: the bit of station <%u> is clear", static_cast<int>(id_), station_id_);
      return;
    }
    authorized_ = true;
    Log("Velarin <%d> Authorized Transmission", static_cast<int>(id_));
  }
  if (!extra_.empty() && !extra_complete_) {
    // The block runs from its start to the stream's end, in packets start to
    // C (at most start + 3, hs_packet.h): complete once each has been seen.
    const std::uint64_t first = header_.extra_start.packet;
    if (packet.number >= first && packet.number <= header_.control_packets) {
      const std::uint64_t p = header_.payload_size;
      const std::uint64_t from = packet.number == first ? header_.extra_start.offset : 0;
      // Where this packet's part belongs in the block. With payloads of 1000, a start offset of
      // 300 and a block of 2500 bytes, the first packet gives 700 bytes at 0, the second 1000 at
      // 700 and the third the remaining 800 at 1700.
      const std::uint64_t at = packet.number == first ? 0 : (p - header_.extra_start.offset) + (packet.number - first - 1) * p;
      if (at < extra_.size()) {
        const std::uint64_t n = std::min<std::uint64_t>(p - from, extra_.size() - at);
        // A packet too short for its part is not marked as seen, so a later copy can still supply
        // it.
        if (from + n <= packet.payload.size()) {
          std::memcpy(extra_.data() + at, packet.payload.data() + from, n);
          extra_seen_ |= static_cast<std::uint8_t>(1u << (packet.number - first));
        }
      }
      // One bit for each packet of the block: with two packets after the first, (2 << 2) - 1 = 7.
      const auto all = static_cast<std::uint8_t>((2u << (header_.control_packets - first)) - 1);
      extra_complete_ = extra_seen_ == all;
    }
    if (!extra_complete_) return;
  }
  if (header_.addressed && !authorized_) return;
  // Reached once at most: either outcome leaves kReadingControl, the only state in which
  // HandleControl is called.
  if (SetUp() == 0) {
    state_ = kReceiving;
    return;
  }
  // A reception that failed to set up leaves the resume file as it found it.
  state_ = kFailed;
  CloseResumeFile();
}

// Answers RCV_MORE until the end of the transmission. Unreadable packets count as arrived too.
int HighSpeedReceiver::OnDataPacket(const void* buffer, std::int32_t length) {
  ++arrived_;
  const std::optional<hs::Packet> packet = hs::ReadPacket(buffer, length);
  if (!packet) return RCV_MORE;  // not a packet: nothing in it to go by
  sender_ = packet->sender;
  if (state_ == kReadingControl) {
    HandleControl(*packet);
  } else if (state_ == kReceiving) {
    WriteData(*packet);
  }
  // The end is an empty payload, or the last packet in its last copy of the last pass; the last
  // packet of an earlier pass does not end it.
  if (!packet->payload.empty() &&
      !(packet->number == header_.last_packet && packet->pass == header_.passes && packet->copy == header_.data_copies)) {
    return RCV_MORE;
  }
  reception_stop_ = static_cast<std::uint64_t>(CurrentFileTime());
  // Flushes now, so that packets whose bytes cannot be written are back among the missing before
  // the chain runs.
  CloseDataFile();
  Log("Velarin End of Transmission <%d>", static_cast<int>(id_));
  return RCV_OK;
}

void HighSpeedReceiver::WriteData(const hs::Packet& packet) {
  if (packet.number <= header_.control_packets || packet.number > header_.last_packet ||
      packet.payload.size() > header_.payload_size) {
    return;
  }
  // Data packets are numbered on from the control packets: after 3 of those, packet 6 has index 2
  // and, with payloads of 1000, starts at byte 2000.
  const std::uint64_t index = packet.number - header_.control_packets - 1;
  // Already held, from an earlier copy or pass or from the resume file.
  if (bitmap_.IsSet(index)) return;
  // Bytes past the data's end belong to nothing: they are left out.
  const std::uint64_t offset = index * header_.payload_size;
  // The inner min keeps the subtraction from wrapping below zero. Of 2500 bytes in all, a packet
  // at 2000 keeps 500, and one at 3000 keeps none.
  const std::size_t length = static_cast<std::size_t>(
      std::min<std::uint64_t>(packet.payload.size(), transmission_size_ - std::min<std::uint64_t>(offset, transmission_size_)));
  if (!data_.IsOpen() || data_.WriteAt(offset, packet.payload.data(), length) != RCV_OK) [[unlikely]] {
    // An error can also concern packets accepted earlier; their bits are cleared so that they
    // count as missing again.
    ForgetLost(errno);
    // Once: nothing is written after it.
    Log("Velarin <%d> Data packet <%d> not written (%s): receiving stops", static_cast<int>(id_),
        static_cast<int>(packet.number),
        !data_.IsOpen()   ? "no data file"
        : data_.NoRoom() ? data_.NoRoomCause()
                         : "the write failed or would pass the file's end");
    state_ = kFailed;
    return;
  }
  // Set only after the write was accepted, so a packet that failed stays missing.
  bitmap_.Set(index);
}

}  // namespace tovra
