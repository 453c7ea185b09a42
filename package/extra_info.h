// Extra information attached to entries and trailers: a list of records
// {id, data}, one node per id, the newest first.
#pragma once

#include <cstdint>

struct ExtraInfoNode {
  ExtraInfoNode* next;
  uint8_t* data;
  uint32_t id;      // written as u16
  uint32_t length;  // written as u16
};

class ExtraInfoList {
 public:
  ExtraInfoList() = default;
  ExtraInfoList(const ExtraInfoList&) = delete;
  ExtraInfoList& operator=(const ExtraInfoList&) = delete;
  ~ExtraInfoList();

  ExtraInfoNode* GetHead() const { return head_; }
  void RemoveAll();
  // Replaces any node of the id. 1, or 0 when no memory is left.
  int Add(uint32_t id, const void* data, uint32_t length);
  // The data of the node with the id, or none with length 0.
  const uint8_t* Find(uint32_t id, uint32_t* length) const;
  void Remove(uint32_t id);
  // Empties the list and adds every record {u16 id, u16 length, data} of the
  // bytes. 1 when every record fitted and was added, else 0.
  int Parse(const uint8_t* bytes, uint32_t length);

 private:
  ExtraInfoNode* head_ = nullptr;
};
