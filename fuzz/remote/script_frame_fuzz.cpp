// A frame's payload as the service reads it from a peer, and as the client
// reads a reply: either refused whole, or taken, and then it is exactly the
// encoding of what was taken (nothing skipped, nothing read past the end).
#include "remote/script_protocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> payload(data, size);
  if (const auto request = tovra::DecodeRequest(payload)) {
    if (request->arguments.size() > tovra::kMaxArguments) std::abort();
    const std::vector<std::uint8_t> again = tovra::EncodeRequest(*request);
    if (!std::equal(again.begin(), again.end(), payload.begin(), payload.end())) std::abort();
  }
  if (const auto reply = tovra::DecodeReply(payload)) {
    const std::vector<std::uint8_t> again = tovra::EncodeReply(*reply);
    if (!std::equal(again.begin(), again.end(), payload.begin(), payload.end())) std::abort();
  }
  return 0;
}
