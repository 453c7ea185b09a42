// TransmissionInfo: the component that serves ITransmissionInfo (contract in
// component/transmission_info.h). Nodes form a linked tree with the newest
// child first; the tree belongs to one thread and takes no lock.
#pragma once

#include "component/transmission_info.h"
#include "plugin/module.h"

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
  TINode Resolve(TINode node) { return node ? node : root_; }

  TINode root_;
};

}  // namespace tovra
