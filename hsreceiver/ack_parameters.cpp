/*
 * Turns a transmission's acknowledgement flags and the return link's registry settings into the
 * bytes of a tagged list. The flags alone decide whether there is a list at all. Session and
 * destination are optional: a setting that is absent or does not qualify leaves its entry out
 * without failing the rest.
 */
#include "hsreceiver/ack_parameters.h"

#include "component/zqid.h"
#include "hsreceiver/hs_packet.h"
#include "receiver/steps/ack_report.h"
#include "platform/little_endian.h"
#include "plugin/registry_read.h"
#include "receiver/core/tagged_list.h"

#include <cstring>
#include <string>

namespace tovra::hs {
namespace {

constexpr int kSessionTextSize = 64;
constexpr std::size_t kDestinationTexts = 1018;

// The view is good only while v lives. A temporary from Words lasts to the end of the statement
// that passes it to Add.
std::span<const std::uint8_t> Of(const std::vector<std::uint8_t>& v) { return {v.data(), v.size()}; }

// Four bytes a word, without a count: three words make 12 bytes.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words) {
  std::vector<std::uint8_t> out(4 * words.size());
  std::size_t at = 0;
  for (std::uint32_t w : words) StoreU32(out.data() + 4 * at++, w);
  return out;
}

// A REG_SZ value that fits a buffer of size bytes with its NUL.
bool Text(const char* name, std::string* out, int size) {
  std::string buffer(static_cast<std::size_t>(size), '\0');
  // On failure out is left as it was, and the caller drops the entry.
  if (!ReadRegistryString(HKEY_LOCAL_MACHINE, kDefaultReturnLinkKey, name, buffer.data(), size)) return false;
  *out = buffer.c_str();
  return true;
}

}  // namespace

std::vector<std::uint8_t> AcknowledgementParameters(std::uint16_t flags) {
  // Flags 0x0024 hold both bits and give 1 | 2 = 3.
  const std::uint32_t when = ((flags & kFlagAckAlways) ? 1u : 0u) | ((flags & kFlagAckIncomplete) ? 2u : 0u);
  if (when == 0) return {};
  TaggedListWriter list;
  int delay = 60, interval = 180;
  ReadRegistryDword(HKEY_LOCAL_MACHINE, kDefaultReturnLinkKey, "Delay", &delay);
  ReadRegistryDword(HKEY_LOCAL_MACHINE, kDefaultReturnLinkKey, "Interval", &interval);
  list.Add(ACK_When, Of(Words({when})));
  list.Add(ACK_Timing, Of(Words({1, static_cast<std::uint32_t>(delay), static_cast<std::uint32_t>(interval)})));

  std::string session;
  zqID id{};
  if (Text("SessionID", &session, kSessionTextSize) && zqIDFromText(session.c_str(), &id)) {
    list.Add(ACK_Session, {reinterpret_cast<const std::uint8_t*>(&id), sizeof id});
  }

  std::string server, options;
  // The limit counts both NULs but neither the flags word nor the last zero byte: texts of 500 and
  // 516 characters make 500 + 1 + 516 + 1 = 1018 and just fit.
  if (Text("Server", &server, static_cast<int>(kDestinationTexts)) &&
      Text("Options", &options, static_cast<int>(kDestinationTexts)) &&
      server.size() + 1 + options.size() + 1 <= kDestinationTexts) {
    std::vector<std::uint8_t> destination = Words({3});
    destination.insert(destination.end(), server.begin(), server.end());
    destination.push_back(0);
    destination.insert(destination.end(), options.begin(), options.end());
    destination.push_back(0);
    destination.push_back(0);
    list.Add(ACK_Destination, Of(destination));
  }
  return list.Bytes();
}

}  // namespace tovra::hs
