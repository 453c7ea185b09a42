#include "outside/qpm/control_assembly.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tovra::qpm {

bool ControlAssembly::Names(const Message& m, const Datagram& d) {
  if (m.digested != d.digested) return false;
  if (!d.digested) return m.key == d.key;
  return m.key.transmission_id == d.key.transmission_id && m.digest == d.digest && m.length == d.message_length &&
         m.fragment_size == d.fragment_size;
}

void ControlAssembly::Drop(std::size_t index) {
  bytes_ -= partial_[index].length;
  partial_.erase(partial_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ControlAssembly::Forget(const SendingKey& key) {
  for (std::size_t i = partial_.size(); i-- > 0;) {
    if (partial_[i].key == key) Drop(i);
  }
}

std::optional<std::vector<std::uint8_t>> ControlAssembly::FromKept(const Datagram& d) {
  auto it = std::find_if(kept_.begin(), kept_.end(), [&](const Message& m) { return Names(m, d); });
  if (it == kept_.end()) return std::nullopt;
  // A fragment that disagrees with the message it names starts nothing.
  if (std::memcmp(it->bytes.get() + d.offset, d.body.data(), d.body.size()) != 0) return std::nullopt;
  std::vector<std::uint8_t> whole(it->bytes.get(), it->bytes.get() + it->length);
  std::rotate(it, it + 1, kept_.end());  // the newest now
  return whole;
}

void ControlAssembly::Keep(Message m) {
  while (!kept_.empty() && (kept_.size() >= kMaxKept || kept_bytes_ + m.length > kMaxKeptBytes)) {
    kept_bytes_ -= kept_.front().length;
    kept_.erase(kept_.begin());
  }
  m.have.clear();
  m.have.shrink_to_fit();
  kept_bytes_ += m.length;
  kept_.push_back(std::move(m));
}

std::optional<std::vector<std::uint8_t>> ControlAssembly::Add(const Datagram& d) {
  // Each fragment fills its whole share, so a message whose every fragment
  // came has every byte written.
  if (d.kind != Kind::kControl || d.message_length == 0 || d.message_length > kMaxControlMessage ||
      d.fragment_size == 0 || d.offset >= d.message_length || d.offset % d.fragment_size != 0 ||
      d.body.size() != std::min<std::uint64_t>(d.fragment_size, d.message_length - d.offset)) {
    return std::nullopt;
  }
  if (d.digested) {
    if (auto whole = FromKept(d)) return whole;
  }
  const std::size_t count = (static_cast<std::size_t>(d.message_length) + d.fragment_size - 1) / d.fragment_size;
  auto it = std::find_if(partial_.begin(), partial_.end(), [&](const Message& m) { return Names(m, d); });
  if (it != partial_.end() && (it->length != d.message_length || it->fragment_size != d.fragment_size)) {
    Drop(static_cast<std::size_t>(it - partial_.begin()));
    it = partial_.end();
  }
  if (it == partial_.end()) {
    while (!partial_.empty() && (partial_.size() >= kMaxPartial || bytes_ + d.message_length > kMaxBytes)) Drop(0);
    Message m;
    m.digested = d.digested;
    m.digest = d.digest;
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
  it->key = d.key;
  const std::size_t index = d.offset / d.fragment_size;
  if (!it->have[index]) {
    std::copy(d.body.begin(), d.body.end(), it->bytes.get() + d.offset);
    it->have[index] = true;
    --it->missing;
  }
  if (it->missing != 0) return std::nullopt;
  Message m = std::move(*it);
  bytes_ -= m.length;
  partial_.erase(it);
  if (m.digested && MessageDigest({m.bytes.get(), m.length}) != m.digest) return std::nullopt;
  std::vector<std::uint8_t> whole(m.bytes.get(), m.bytes.get() + m.length);
  if (m.digested) Keep(std::move(m));
  return whole;
}

}  // namespace tovra::qpm
