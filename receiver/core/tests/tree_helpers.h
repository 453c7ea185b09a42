// Trees for the receiver core tests: a TransmissionInfo made directly, and
// the records a receiver writes.
#pragma once

#include "component/transmission_info.h"
#include "receiver/core/transmission_info.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace receivertest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One reference to a new tree, given back at the end of the scope.
class Tree {
 public:
  Tree() {
    void* out = nullptr;
    EXPECT_EQ(tovra::CreateModuleObject<tovra::TransmissionInfo>(tovra::ITransmissionInfo::IID, &out), 0);
    info_ = static_cast<tovra::ITransmissionInfo*>(out);
  }
  ~Tree() { info_->Release(); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  tovra::ITransmissionInfo* operator->() const { return info_; }
  tovra::ITransmissionInfo* get() const { return info_; }

  tovra::TINode Set(tovra::TINode parent, std::uint32_t id, const Bytes& data = {}) {
    tovra::TINode node = nullptr;
    EXPECT_EQ(info_->SetRecord(parent, id, static_cast<std::int32_t>(data.size()), data.data(), &node), 0);
    return node;
  }
  // The record's bytes; "missing" when there is none.
  Bytes Get(tovra::TINode parent, std::uint32_t id) const {
    std::int32_t length = 0;
    void* data = nullptr;
    if (info_->GetRecord(parent, id, &length, &data, nullptr) != 0) return B("missing");
    const auto* p = static_cast<const std::uint8_t*>(data);
    return Bytes(p, p + length);
  }
  // Ids of the node's children (null: the root's) in walk order.
  std::vector<std::uint32_t> Children(tovra::TINode parent) const {
    std::vector<std::uint32_t> ids;
    tovra::TINode node = parent;
    std::uint32_t id = 0;
    for (int r = info_->FirstChild(&node, &id, nullptr, nullptr); r == 0 && node;
         r = info_->NextSibling(&node, &id, nullptr, nullptr)) {
      ids.push_back(id);
    }
    return ids;
  }

 private:
  tovra::ITransmissionInfo* info_ = nullptr;
};

template <class T>
Bytes RecordBytes(const T& record) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
  return Bytes(p, p + sizeof record);
}

}  // namespace receivertest
