/*
 * Rebuilds control messages from fragments. Add checks a fragment's shape, expires idle partial
 * messages and looks among the kept whole ones before it finds or starts a partial message for the
 * fragment. The last fragment to come takes its message off the partial list; the pieces are then
 * joined and, for a digested message, checked and copied to the kept list. bytes_ has to stay the
 * sum of held over partial_, and kept_bytes_ the sum of the kept sizes, so every insertion and
 * removal adjusts its total. Nothing here locks, so callers must not use one object from two
 * threads at once.
 */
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
  bytes_ -= partial_[index].held;
  partial_.erase(partial_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool ControlAssembly::Assembling(const SendingKey& key) const {
  return std::any_of(partial_.begin(), partial_.end(), [&](const Message& m) { return m.key == key; });
}

void ControlAssembly::Forget(const SendingKey& key) {
  // Goes backwards because Drop shifts the later entries down; the indexes still to be visited
  // stay right.
  for (std::size_t i = partial_.size(); i-- > 0;) {
    if (partial_[i].key == key) Drop(i);
  }
}

void ControlAssembly::Expire(Clock::time_point now) {
  for (std::size_t i = partial_.size(); i-- > 0;) {
    if (now - partial_[i].last >= kPartialIdle) Drop(i);
  }
}

std::optional<std::vector<std::uint8_t>> ControlAssembly::FromKept(const Datagram& d, Clock::time_point now) {
  // The size must match as well as the digest: Add has checked the fragment against
  // message_length, so equal sizes keep the memcmp below inside the kept bytes.
  auto it = std::find_if(kept_.begin(), kept_.end(), [&](const Whole& w) {
    return w.transmission_id == d.key.transmission_id && w.digest == d.digest && w.bytes.size() == d.message_length &&
           w.fragment_size == d.fragment_size;
  });
  if (it == kept_.end()) return std::nullopt;
  // A fragment that disagrees with the message it names starts nothing.
  if (std::memcmp(it->bytes.data() + d.offset, d.body.data(), d.body.size()) != 0) return std::nullopt;
  // handed is empty for a message just completed, so the next matching fragment gets it at once;
  // after that, kKeptPause must pass between two handings.
  if (it->handed && now - *it->handed < kKeptPause) return std::nullopt;
  it->handed = now;
  // Copied before the rotate, after which the iterator stands for another entry unless this was
  // already the newest.
  std::vector<std::uint8_t> whole = it->bytes;
  std::rotate(it, it + 1, kept_.end());  // the newest now
  return whole;
}

void ControlAssembly::Keep(Whole w) {
  // Ends with room at the latest when the list is empty, since kMaxKeptBytes is no less than the
  // largest message.
  while (!kept_.empty() && (kept_.size() >= kMaxKept || kept_bytes_ + w.bytes.size() > kMaxKeptBytes)) {
    kept_bytes_ -= kept_.front().bytes.size();
    kept_.erase(kept_.begin());
  }
  kept_bytes_ += w.bytes.size();
  kept_.push_back(std::move(w));
}

std::optional<std::vector<std::uint8_t>> ControlAssembly::Add(const Datagram& d, Clock::time_point now,
                                                             Refusal* why) {
  if (why) *why = Refusal::kNone;
  // Each fragment fills its whole share, so a message whose every fragment
  // came has every byte.
  if (d.kind != Kind::kControl || d.message_length == 0 || d.message_length > kMaxControlMessage ||
      d.fragment_size == 0 || d.offset >= d.message_length || d.offset % d.fragment_size != 0 ||
      d.body.size() != std::min<std::uint64_t>(d.fragment_size, d.message_length - d.offset)) {
    if (why) *why = Refusal::kShape;
    return std::nullopt;
  }
  // Rounds up for a short last fragment: 1000 bytes in fragments of 400 give (1000 + 399) / 400 =
  // 3, with bodies of 400, 400 and 200 bytes.
  const std::size_t count = (static_cast<std::size_t>(d.message_length) + d.fragment_size - 1) / d.fragment_size;
  if (count > kMaxFragments) {
    if (why) *why = Refusal::kTooManyFragments;
    return std::nullopt;
  }
  Expire(now);
  if (d.digested) {
    if (auto whole = FromKept(d, now)) return whole;
  }
  auto it = std::find_if(partial_.begin(), partial_.end(), [&](const Message& m) { return Names(m, d); });
  // Only messages without a digest can differ here, as Names already compares both values for
  // digested ones.
  if (it != partial_.end() && (it->length != d.message_length || it->fragment_size != d.fragment_size)) {
    Drop(static_cast<std::size_t>(it - partial_.begin()));
    it = partial_.end();
  }
  const std::uint32_t index = d.offset / d.fragment_size;
  if (it != partial_.end() && it->fragments.count(index) != 0) {
    // The first copy of the bytes stays, but the repeat still moves the message to its sending,
    // which Forget and Assembling go by, and puts off its expiry.
    it->key = d.key;
    it->last = now;
    return std::nullopt;  // a repeat
  }
  const std::size_t cost = d.body.size() + kFragmentCost;
  if (it == partial_.end()) {
    while (!partial_.empty() && partial_.size() >= kMaxPartial) Drop(0);
    Message m;
    m.digested = d.digested;
    m.digest = d.digest;
    m.fragment_size = d.fragment_size;
    m.length = d.message_length;
    m.count = count;
    partial_.push_back(std::move(m));
    it = partial_.end() - 1;
  }
  // Room for the fragment: the oldest other messages give way.
  while (bytes_ + cost > kMaxBytes && partial_.size() > 1) {
    // The message being filled must not be dropped. At index 3, dropping entry 0 moves it to index
    // 2, so the iterator steps back; at index 0, entry 1 goes and it stays put. The loop stops at
    // one message, which fits by the assertion on kMaxBytes.
    const std::size_t oldest = it == partial_.begin() ? 1 : 0;
    const bool before = static_cast<std::size_t>(it - partial_.begin()) > oldest;
    Drop(oldest);
    if (before) --it;
  }
  try {
    it->fragments.emplace(index, std::vector<std::uint8_t>(d.body.begin(), d.body.end()));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  // Counted only once the fragment is stored, so a failed allocation leaves the totals right.
  it->held += cost;
  bytes_ += cost;
  it->key = d.key;
  it->last = now;
  if (it->fragments.size() != it->count) return std::nullopt;
  // Taken off the list before joining: if memory runs out or the digest is wrong, later fragments
  // start afresh.
  Message m = std::move(*it);
  bytes_ -= m.held;
  partial_.erase(it);
  std::vector<std::uint8_t> whole;
  try {
    whole.reserve(m.length);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  // The map runs in index order, so the order of arrival does not matter.
  for (auto& [i, bytes] : m.fragments) {
    whole.insert(whole.end(), bytes.begin(), bytes.end());
    std::vector<std::uint8_t>().swap(bytes);  // given back as it is copied
  }
  if (m.digested && MessageDigest(whole) != m.digest) return std::nullopt;
  if (m.digested) Keep(Whole{m.key.transmission_id, m.digest, m.fragment_size, whole, std::nullopt});
  return whole;
}

}  // namespace tovra::qpm
