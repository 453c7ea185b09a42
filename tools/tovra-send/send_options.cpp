/*
 * Turns the command line of tovra-send into a SendOptions, or into one line of error.
 * ParseToolArguments splits the words into options and operands; small readers then check each
 * value as it is stored. Rules between options are tested only after the last value is in, since
 * options may come in any order. The first problem found ends the parse.
 */
#include "tools/tovra-send/send_options.h"

#include "component/post_processor.h"
#include "codec/pavick/fec_layout.h"
#include "hsreceiver/hs_packet.h"
#include "platform/tool_options.h"
#include "tools/tovra-send/packet_order.h"
#include "tools/tovra-send/transmission_builder.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <string_view>

namespace tovra::send {
namespace {

// The number must take up the whole text: "12x", an empty text and a value too large for T all
// fail.
template <class T>
bool Number(std::string_view text, T* out) {
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && at == end && !text.empty();
}

bool Destination(const std::string& text, sockaddr_in* out) {
  // The port is what follows the last colon, and 0 is refused. inet_pton takes numeric IPv4
  // addresses only, so a host name fails.
  const std::size_t colon = text.rfind(':');
  std::uint16_t port = 0;
  if (colon == std::string::npos || !Number(std::string_view(text).substr(colon + 1), &port) || port == 0) return false;
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  return inet_pton(AF_INET, text.substr(0, colon).c_str(), &out->sin_addr) == 1;
}

// Reads numbers and ranges with both ends included: "3,7-9" gives 3 to 3 and 7 to 9. An empty
// text, a trailing comma and a range that runs downwards fail. Ranges are added to those already
// in out, so an option given twice adds up.
bool Ranges(std::string_view text, std::vector<PacketRange>* out) {
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    PacketRange r;
    // Without a dash, substr up to npos is the whole item, which then is a range of one packet.
    if (!Number(item.substr(0, dash), &r.first)) return false;
    r.last = r.first;
    if (dash != std::string_view::npos && (!Number(item.substr(dash + 1), &r.last) || r.last < r.first)) return false;
    out->push_back(r);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (text.empty()) return false;
  }
  return !out->empty();
}

// Bytes from pairs of hexadecimal digits.
bool HexBytes(std::string_view text, std::string* out) {
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t b = 0;
    const auto [at, ec] = std::from_chars(text.data() + i, text.data() + i + 2, b, 16);
    // The end is checked too, because from_chars would accept "1g" after reading only the 1.
    if (ec != std::errc() || at != text.data() + i + 2) return false;
    out->push_back(static_cast<char>(b));
  }
  return true;
}

bool Steps(std::string_view text, std::vector<StepEntry>* out) {
  bool any_data = false;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // The first mark decides how the data is read, and later ones belong to it: "5=a:b" is step 5
    // with the text a:b, while "5:4142" is step 5 with the two bytes 0x41 and 0x42. Text after "="
    // cannot hold a comma, which ends the item; the hexadecimal form can carry one as 2c.
    const std::size_t mark = item.find_first_of("=:");
    StepEntry e;
    if (!Number(item.substr(0, mark), &e.id) || e.id == 0) return false;
    if (mark != std::string_view::npos && item[mark] == '=') e.data = std::string(item.substr(mark + 1));
    if (mark != std::string_view::npos && item[mark] == ':' && !HexBytes(item.substr(mark + 1), &e.data)) return false;
    if (e.data.size() > 0xFFFF) return false;
    any_data = any_data || !e.data.empty();
    out->push_back(e);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // The station runs a step list only when some step carries data.
  return any_data;
}

// A code the repair step takes: one of the error-correction library, or one
// above 20100 that is one once 20100 is taken off.
bool FecCodeValid(std::uint32_t code) {
  // Only codes strictly above the base are reduced, so the base itself is looked up as it stands.
  const std::uint32_t fec = code > kCompressedCodeBase ? code - kCompressedCodeBase : code;
  return fec::LayoutOf(static_cast<int>(fec), kBytesPerPacket).has_value();
}

// "always", "incomplete" or both, comma-separated.
bool AckFlags(std::string_view text, std::uint16_t* out) {
  *out = 0;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view word = text.substr(0, comma);
    if (word == "always") {
      *out |= hs::kFlagAckAlways;
    } else if (word == "incomplete") {
      *out |= hs::kFlagAckIncomplete;
    } else {
      // One unknown word refuses the whole value, even when a known one came before it.
      return false;
    }
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return *out != 0;
}

// Each name needs its branch in ParseSendOptions, which compares it with "--" in front. A name
// without a branch would be accepted and have no effect.
constexpr ToolOption kSendOptions[] = {
    {"to", 0, true},     {"loss", 0, true},       {"seed", 0, true},  {"drop", 0, true},     {"repeat", 0, true},
    {"steps", 0, true},  {"file-steps", 0, true}, {"type", 0, true},  {"stations", 0, true}, {"addressed", 0, true},
    {"rate", 0, true},   {"fec", 0, true},        {"ack", 0, true},   {"interleave", 0, true},
};

}  // namespace

std::optional<SendOptions> ParseSendOptions(const std::vector<std::string>& args, std::string* error) {
  SendOptions o;
  Destination("127.0.0.1:8000", &o.to);
  ToolArguments parsed;
  if (!ParseToolArguments(args, kSendOptions, ToolOrder::kPermute, parsed, *error)) return std::nullopt;
  // Help returns before any other check, so it needs no file and no valid values beside it.
  if (parsed.help) {
    o.help = true;
    return o;
  }
  o.files = parsed.operands;
  // These record that an option was given, which its value cannot always tell: --loss 0 leaves no
  // loss, yet still allows --seed and rules out --drop.
  bool loss = false, seed = false, drop = false, steps = false, addressed = false;
  for (const ToolOptionValue& given : parsed.options) {
    const std::string a = "--" + std::string(given.option->name);
    const std::string& v = given.value;
    bool ok = true;
    if (a == "--to") {
      ok = Destination(v, &o.to);
    } else if (a == "--loss") {
      // The result goes into both flags at once. from_chars also reads "inf" and "nan", which
      // isfinite refuses.
      ok = loss = Number(v, &o.loss) && std::isfinite(o.loss) && o.loss >= 0 && o.loss <= 1;
    } else if (a == "--seed") {
      ok = seed = Number(v, &o.seed);
    } else if (a == "--drop") {
      ok = drop = Ranges(v, &o.drop);
    } else if (a == "--repeat") {
      ok = Number(v, &o.repeat) && o.repeat > 0;
    } else if (a == "--steps") {
      ok = steps = Steps(v, &o.steps);
    } else if (a == "--file-steps") {
      // Either kind of step list sets the same flag, as a high-speed transmission refuses both.
      ok = steps = Steps(v, &o.file_steps);
    } else if (a == "--type") {
      ok = Number(v, &o.type) && (o.type == 2 || o.type == 69);
    } else if (a == "--stations") {
      std::vector<PacketRange> range;
      // Exactly one range is taken, and its end must fit 32 bits so that the casts below lose
      // nothing. A single number such as 7 makes a range of one station.
      ok = o.stations = Ranges(v, &range) && range.size() == 1 && range[0].last <= UINT32_MAX;
      if (ok) {
        o.lowest = static_cast<std::uint32_t>(range[0].first);
        o.highest = static_cast<std::uint32_t>(range[0].last);
      }
    } else if (a == "--addressed") {
      ok = addressed = Ranges(v, &o.addressed);
    } else if (a == "--rate") {
      ok = Number(v, &o.rate);
    } else if (a == "--fec") {
      ok = Number(v, &o.fec) && FecCodeValid(o.fec);
    } else if (a == "--interleave") {
      // A given 0 is refused, because 0 in o.interleave means that the option was not given.
      ok = Number(v, &o.interleave) && o.interleave >= 1 && o.interleave <= kMaxInterleave;
    } else if (a == "--ack") {
      ok = AckFlags(v, &o.ack_flags);
    }
    if (!ok) {
      *error = "bad value for " + a + ": " + v;
      return std::nullopt;
    }
  }
  if (drop && (loss || seed)) {
    *error = "--drop goes without --loss and --seed";
    return std::nullopt;
  }
  if (seed && !loss) {
    *error = "--seed goes with --loss";
    return std::nullopt;
  }
  if (o.type == 69 && steps) {
    *error = "a high-speed transmission carries no step lists";
    return std::nullopt;
  }
  if (o.type == 69 && o.fec > kCompressedCodeBase) {
    *error = "a high-speed transmission takes no compressed --fec code";
    return std::nullopt;
  }
  if (o.interleave != 0 && o.fec == 0) {
    *error = "--interleave goes with --fec";
    return std::nullopt;
  }
  if (o.ack_flags != 0 && o.type != 69) {
    *error = "--ack goes with --type 69";
    return std::nullopt;
  }
  // The high-speed header holds the number of passes in one byte.
  if (o.type == 69 && o.repeat > 255) {
    *error = "a high-speed transmission has at most 255 passes";
    return std::nullopt;
  }
  if ((o.stations || addressed) && o.type != 69) {
    *error = "--stations and --addressed go with --type 69";
    return std::nullopt;
  }
  if (addressed && !o.stations) {
    *error = "--addressed goes with --stations";
    return std::nullopt;
  }
  // This comes before the test for no files, so a high-speed command line without a file gets this
  // message.
  if (o.type == 69 && o.files.size() != 1) {
    *error = "a high-speed transmission carries one file";
    return std::nullopt;
  }
  if (o.files.empty()) {
    *error = "no file to send";
    return std::nullopt;
  }
  return o;
}

}  // namespace tovra::send
