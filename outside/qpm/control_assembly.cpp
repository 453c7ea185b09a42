#include "outside/qpm/control_assembly.h"

#include <algorithm>
#include <new>

namespace tovra::qpm {

void ControlAssembly::Drop(std::size_t index) {
  bytes_ -= partial_[index].bytes.size();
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
  if (d.kind != Kind::kControl || d.message_length == 0 || d.message_length > kMaxControlMessage ||
      d.fragment_size == 0) {
    return std::nullopt;
  }
  const std::size_t count = (static_cast<std::size_t>(d.message_length) + d.fragment_size - 1) / d.fragment_size;
  auto it = std::find_if(partial_.begin(), partial_.end(), [&](const Message& m) { return m.key == d.key; });
  if (it != partial_.end() && (it->bytes.size() != d.message_length || it->fragment_size != d.fragment_size)) {
    Drop(static_cast<std::size_t>(it - partial_.begin()));
    it = partial_.end();
  }
  if (it == partial_.end()) {
    while (!partial_.empty() && (partial_.size() >= kMaxPartial || bytes_ + d.message_length > kMaxBytes)) Drop(0);
    Message m;
    m.key = d.key;
    m.fragment_size = d.fragment_size;
    try {
      m.bytes.resize(d.message_length);
      m.have.assign(count, false);
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
    m.missing = count;
    bytes_ += m.bytes.size();
    partial_.push_back(std::move(m));
    it = partial_.end() - 1;
  }
  const std::size_t index = d.offset / d.fragment_size;
  if (index >= count || d.body.size() > it->bytes.size() - d.offset) return std::nullopt;
  if (!it->have[index]) {
    std::copy(d.body.begin(), d.body.end(), it->bytes.begin() + d.offset);
    it->have[index] = true;
    --it->missing;
  }
  if (it->missing != 0) return std::nullopt;
  bytes_ -= it->bytes.size();
  std::vector<std::uint8_t> whole = std::move(it->bytes);
  partial_.erase(it);
  return whole;
}

}  // namespace tovra::qpm
