/*
 * Reads the name and the packet count out of a file transmission's control message, counts the
 * packets a receiver took, and words the closing log line from these. The tally keeps one bit a
 * packet number when the announced count allows it, and a plain count otherwise; only the first
 * kind can say complete or incomplete by itself. The line is settled by the outcome first, then by
 * the receiver's status, and by the tally last. ReceptionEnd only points at its tally, which must
 * live through the call.
 */
#include "outside/qpm/reception_end.h"

#include "component/logger.h"
#include "component/receive_results.h"
#include "component/transmission_info.h"
#include "component/transmission_part.h"
#include "outside/qpm/wire_format.h"
#include "platform/little_endian.h"

#include <cstring>

namespace tovra::qpm {
namespace {

constexpr std::size_t kRecordTypeSize = 4;
// Names are shown, not kept: a sender's longer one is cut.
constexpr std::size_t kMaxShownName = 200;

// The level a default LoggingLevel shows beside errors: the station's
// account of what it received.
constexpr int kReportLevel = 20;

// Control bytes and quotes become '?', so that a sender's name can neither break the log line nor
// end its own quotes. The cast matters where char is signed: bytes from 0x80 up would count as
// negative, thus below 0x20, and be replaced too.
std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (const char c : name) out += static_cast<unsigned char>(c) < 0x20 || c == '"' ? '?' : c;
  return out + "\"";
}

}  // namespace

std::optional<ControlHead> ReadControlHead(std::span<const std::uint8_t> message) {
  const std::optional<ControlMessage> m = ReadControlMessage(message);
  // The size is tested before the type is loaded, so a record shorter than four bytes is never
  // read.
  if (!m || m->record.size() < kRecordTypeSize || LoadU32(m->record.data()) != kFileTransmissionRecordType)
    return std::nullopt;
  const std::uint8_t* p = m->record.data() + kRecordTypeSize;
  TransmissionPartHead part;
  if (!ReadTransmissionPartHead(p, m->record.size() - kRecordTypeSize, part)) return std::nullopt;
  // The name must end in a zero inside the part; without one the whole head is refused. The length
  // relies on a head that was read having at least kTransmissionPartFixed bytes, as a smaller one
  // would wrap.
  const void* nul = std::memchr(p + kTransmissionPartFixed, 0, part.length - kTransmissionPartFixed);
  if (!nul) return std::nullopt;
  ControlHead head;
  const std::size_t name_length = static_cast<const std::uint8_t*>(nul) - (p + kTransmissionPartFixed);
  head.name.assign(reinterpret_cast<const char*>(p + kTransmissionPartFixed), std::min(name_length, kMaxShownName));
  head.cycle_packets = part.cycle_packets;
  return head;
}

PacketTally::PacketTally(std::uint64_t announced) : announced_(announced) {
  // An unknown (0) or too large count leaves seen_ empty, which is what Tallied() tests. The bound
  // is checked before the cast and the allocation.
  if (announced > 0 && announced <= kMaxTallied) seen_.assign(static_cast<std::size_t>(announced), false);
}

void PacketTally::Took(std::span<const std::uint8_t> packet) {
  ++taken_;
  if (seen_.empty() || packet.size() < 8) return;
  // Numbers wrap at the cycle: with 1024 announced, packets 6 and 1030 both mark bit 6, and the
  // second does not raise distinct_. The test for an empty seen_ above also keeps this from
  // dividing by zero.
  const std::uint64_t n = LoadU64(packet.data()) % announced_;
  if (!seen_[n]) {
    seen_[n] = true;
    ++distinct_;
  }
}

ReceptionLine DescribeReceptionEnd(const ReceptionEnd& end) {
  using Outcome = ReceptionEnd::Outcome;
  ReceptionLine line{"transmission " + std::to_string(end.id), EVENTLOG_INFORMATION_TYPE, kReportLevel, ""};
  std::string about = ": " + (end.name ? Quoted(*end.name) + ", " : std::string()) + "type " + std::to_string(end.type);
  const PacketTally* t = end.tally;
  const bool verdict = t && t->Tallied();
  std::string packets;
  if (verdict) {
    packets = ", " + std::to_string(t->Count()) + " of " + std::to_string(t->Announced()) + " packets";
  } else if (t) {
    packets = ", " + std::to_string(t->Count()) + " packets taken by its receiver";
    if (end.announced > 0) packets += " (" + std::to_string(end.announced) + " announced)";
  }
  // Only kEnded and kHadAll go on past the switch; the other outcomes are settled without asking
  // the status or the tally for a verdict.
  switch (end.outcome) {
    case Outcome::kNoReceiver:
      line.text += " refused: no receiver is registered for type " + std::to_string(end.type) + " (RTTCID)";
      line.type = EVENTLOG_ERROR_TYPE;
      line.level = kLogLevelError;
      line.cause = "no receiver";
      return line;
    case Outcome::kRefused:
      line.text += " refused by its receiver (" + std::to_string(end.answer) + " " + ReceiverResultName(end.answer) +
                   ")" + about;
      if (end.announced > 0) line.text += ", " + std::to_string(end.announced) + " packets announced";
      line.type = EVENTLOG_ERROR_TYPE;
      line.level = kLogLevelError;
      line.cause = "refused " + std::to_string(end.answer);
      return line;
    case Outcome::kNothingToReceive:
      line.text += " had nothing to receive (its files are there already)" + about;
      line.cause = "nothing to receive";
      return line;
    case Outcome::kStopped:
      line.text += " stopped with the station, kept for a retransmission" + about + packets;
      line.cause = "stopped";
      return line;
    case Outcome::kEnded:
    case Outcome::kHadAll:
      break;
  }
  // The receiver's own verdict, where it gives one, is the truth: a file
  // repaired from its parity is complete with packets missing. One that
  // ended early did not wait for the rest.
  const bool early = end.outcome == Outcome::kHadAll;
  // 1024 announced and 719 taken give 305. Without a tally it stays 0, so that no missing packets
  // are claimed from a count that holds repeats.
  const std::uint64_t short_by = verdict && t->Count() < t->Announced() ? t->Announced() - t->Count() : 0;
  const std::string missing =
      short_by == 0 ? ""
      : early       ? ", ended once it had all it needed, " + std::to_string(short_by) + " packets not waited for"
                    : ", " + std::to_string(short_by) + " packets missing";
  if (end.status == RS_Complete || end.status == RS_Repaired) {
    line.text += std::string(end.status == RS_Repaired ? " complete, repaired" : " complete") + missing + about + packets;
    line.cause = "complete";
  } else if (end.status == RS_AlreadyPresent) {
    line.text += " complete, its files there already" + about + packets;
    line.cause = "complete";
  } else if (end.status == RS_Incomplete) {
    line.text += " incomplete" + missing + about + packets;
    line.type = EVENTLOG_WARNING_TYPE;
    line.cause = "incomplete";
  } else if (!verdict) {
    line.text += " ended" + about + packets;
    line.cause = "ended";
  } else if (t->Count() == t->Announced()) {
    // The tally has one bit for each announced packet, so Count() cannot pass Announced() and the
    // subtraction in the last branch cannot wrap.
    line.text += " complete" + about + packets;
    line.cause = "complete";
  } else {
    line.text += " incomplete, " + std::to_string(t->Announced() - t->Count()) + " packets missing" + about + packets;
    line.type = EVENTLOG_WARNING_TYPE;
    line.cause = "incomplete";
  }
  return line;
}

}  // namespace tovra::qpm
