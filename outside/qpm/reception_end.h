// What became of a reception, in the one line the protocol manager logs at
// its end:
//
//   transmission 7 complete: "news", type 2, 1024 of 1024 packets
//   transmission 7 incomplete, 305 packets missing: "news", type 2, 719 of 1024 packets
//   transmission 7 refused by its receiver (-15 RCV_E_BADCONTROL): "news", type 2, 1024 packets announced
//   transmission 7 had nothing to receive (its files are there already): "news", type 2
//   transmission 7 stopped with the station, kept for a retransmission: "news", type 2, 500 of 1024 packets
//   transmission 7 refused: no receiver is registered for type 5 (RTTCID)
//   transmission 9 ended: "video.ts", type 69, 512 packets taken by its receiver
//
// The packets counted are the distinct ones that the receiver took (a
// repeat in a later cycle counts once); a transmission whose announced
// count the protocol manager cannot read, or whose count is too large to
// tally, gives the packets taken, repeats and all, and no verdict: its
// receiver's own lines tell.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovra::qpm {

// The head of a file transmission's control record (record type 2, then
// the transmission part's length, ..., the packets of one cycle at 28 and
// the name at 40 of that part): its name and the packets of one cycle, read from a whole control message; nothing when
// the message or the head does not hold together.
struct ControlHead {
  std::string name;
  std::uint64_t cycle_packets = 0;
};
std::optional<ControlHead> ReadControlHead(std::span<const std::uint8_t> message);

// The distinct packets of a file transmission that its receiver took, by
// packet number within the cycle.
class PacketTally {
 public:
  // The most packets tallied one by one: a bitmap of 8 MiB.
  static constexpr std::uint64_t kMaxTallied = std::uint64_t{1} << 26;

  // announced: the packets of one cycle, 0 when unknown.
  explicit PacketTally(std::uint64_t announced = 0);
  // A data packet of a file transmission that the receiver took.
  void Took(std::span<const std::uint8_t> packet);
  bool Tallied() const { return !seen_.empty(); }
  std::uint64_t Announced() const { return announced_; }
  // The distinct packets when Tallied(), otherwise every packet taken.
  std::uint64_t Count() const { return Tallied() ? distinct_ : taken_; }

 private:
  std::uint64_t announced_ = 0;
  std::vector<bool> seen_;
  std::uint64_t distinct_ = 0;
  std::uint64_t taken_ = 0;
};

struct ReceptionEnd {
  // kHadAll: ended before the sending's end, its receiver having all it needed.
  enum class Outcome { kEnded, kHadAll, kRefused, kNoReceiver, kNothingToReceive, kStopped };
  std::uint32_t id = 0;
  std::uint16_t type = 0;
  std::optional<std::string> name;  // none: not read
  std::uint64_t announced = 0;      // packets of one cycle; 0: not read
  Outcome outcome = Outcome::kEnded;
  int answer = 0;  // the receiver's, for kRefused
  const PacketTally* tally = nullptr;
  // The transmission's status as its receiver tells it after the chain
  // (IReceptionOutcome: RS_Complete, RS_Repaired, ...); 0 when not told, and
  // the packets counted give the verdict.
  std::int32_t status = 0;
};

// The line (without "QPM: "), the event-log type and level it is logged at,
// and the cause it is limited under.
struct ReceptionLine {
  std::string text;
  int type = 0;
  int level = 0;
  std::string cause;
};
ReceptionLine DescribeReceptionEnd(const ReceptionEnd& end);

}  // namespace tovra::qpm
