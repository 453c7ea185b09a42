#include "outside/qpm/control_assembly.h"

#include <algorithm>
#include <new>

namespace tovra::qpm {

void ControlAssembly::Drop(std::size_t index) {
  bytes_ -= partial_[index].length;
  partial_.erase(partial_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ControlAssembly::Forget(const SendingKey& key) {
  for (std::size_t i = 0; i < partial_.size(); ++i) {
    if (partial_[i].key == key) {
      Drop(i);
      return;
    }
  }
}

std::optional<std::vector<std::uint8_t>> ControlAssembly::Add(const Datagram& d) {
  // Each fragment fills its whole share, so a message whose every fragment
  // came has every byte written.
  if (d.kind != Kind::kControl || d.message_length == 0 || d.message_length > kMaxControlMessage ||
      d.fragment_size == 0 || d.offset >= d.message_length || d.offset % d.fragment_size != 0 ||
      d.body.size() != std::min<std::uint64_t>(d.fragment_size, d.message_length - d.offset)) {
    return std::nullopt;
  }
  const std::size_t count = (static_cast<std::size_t>(d.message_length) + d.fragment_size - 1) / d.fragment_size;
  auto it = std::find_if(partial_.begin(), partial_.end(), [&](const Message& m) { return m.key == d.key; });
  if (it != partial_.end() && (it->length != d.message_length || it->fragment_size != d.fragment_size)) {
    Drop(static_cast<std::size_t>(it - partial_.begin()));
    it = partial_.end();
  }
  if (it == partial_.end()) {
    while (!partial_.empty() && (partial_.size() >= kMaxPartial || bytes_ + d.message_length > kMaxBytes)) Drop(0);
    Message m;
    m.key = d.key;
    m.fragment_size = d.fragment_size;
    try {
      m.bytes.reset(new std::uint8_t[d.message_length]);
      m.have.assign(count, false);
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
    m.length = d.message_length;
    m.missing = count;
    bytes_ += m.length;
    partial_.push_back(std::move(m));
    it = partial_.end() - 1;
  }
  const std::size_t index = d.offset / d.fragment_size;
  if (!it->have[index]) {
    std::copy(d.body.begin(), d.body.end(), it->bytes.get() + d.offset);
    it->have[index] = true;
    --it->missing;
  }
  if (it->missing != 0) return std::nullopt;
  std::vector<std::uint8_t> whole(it->bytes.get(), it->bytes.get() + it->length);
  Drop(static_cast<std::size_t>(it - partial_.begin()));
  return whole;
}

}  // namespace tovra::qpm
