// TransmissionInfo: the component that serves ITransmissionInfo (contract in
// component/transmission_info.h). Nodes form a linked tree with the newest
// child first; a child is found by its parent and id through an index, so
// that the file list of a large transmission is not walked for each file.
// The tree belongs to one thread and takes no lock.
#pragma once

#include "component/transmission_info.h"
#include "plugin/module.h"

#include <cstddef>
#include <unordered_map>
#include <utility>

namespace tovra {

class TransmissionInfo final : public Component<TransmissionInfo, ITransmissionInfo> {
 public:
  TransmissionInfo();
  ~TransmissionInfo();
  TransmissionInfo(const TransmissionInfo&) = delete;
  TransmissionInfo& operator=(const TransmissionInfo&) = delete;

  int CopyFrom(ITransmissionInfo* source) override;
  int SetNodeData(TINode node, std::int32_t length, const void* data) override;
  int GetNode(TINode node, std::uint32_t* id, std::int32_t* length, void** data) override;
  int Reserved6(void*, void*, void*) override { return -1; }
  int SetRecord(TINode parent, std::uint32_t id, std::int32_t length, const void* data, TINode* out) override;
  int Reserved8(void*, void*, void*) override { return -1; }
  int GetRecord(TINode parent, std::uint32_t id, std::int32_t* length, void** data, TINode* out) override;
  int Reserved10(void*) override { return -1; }
  int DeleteRecord(TINode parent, std::uint32_t id) override;
  int FindRecord(TINode parent, std::uint32_t id, TINode* out) override;
  int NextSibling(TINode* in_out, std::uint32_t* id, std::int32_t* length, void** data) override;
  int FirstChild(TINode* in_out, std::uint32_t* id, std::int32_t* length, void** data) override;

 private:
  using Key = std::pair<const TransmissionNode*, std::uint32_t>;  // parent, id
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };

  TINode Resolve(TINode node) { return node ? node : root_; }
  TransmissionNode* ChildWithId(TransmissionNode* parent, std::uint32_t id) const;
  void FreeChildren(TransmissionNode* node);

  TINode root_;
  std::unordered_map<Key, TransmissionNode*, KeyHash> index_;
};

}  // namespace tovra
