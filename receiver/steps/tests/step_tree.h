// A transmission as the closing steps meet it: a tree with its key, status
// record and file list, the file records' texts kept alive beside it.
#pragma once

#include "receiver/core/tests/tree_helpers.h"
#include "receiver/core/tree_records.h"

#include <deque>
#include <string>

namespace receivertest {

struct StepFile {
  std::int32_t status = tovra::RS_Complete;
  std::string local_path;
  std::string temp_path;
  std::uint32_t modification_time = 1600000000;
};

// What a received file carries besides: its sent size and records.
struct StepFileExtras {
  std::uint64_t transmission_size = 0;
  Bytes bitmap;  // TI_PacketBitmap, when not empty
  Bytes steps;   // the file's TI_StepList, when not empty
};

class StepTree {
 public:
  explicit StepTree(std::int32_t status, std::uint32_t id = 77) {
    tovra::TransmissionKeyRecord key{id, 0, 0, 0};
    tree_.Set(nullptr, tovra::TI_TransmissionKey, RecordBytes(key));
    status_.status = status;
    tree_.Set(nullptr, tovra::TI_TransmissionStatus, RecordBytes(status_));
    list_ = tree_.Set(nullptr, tovra::TI_FileList);
  }

  // Adds file n (the next id), as the receiver does: newest first.
  void Add(const StepFile& f, const StepFileExtras& extras = {}) {
    const std::string& local = texts_.emplace_back(f.local_path);
    const std::string& folder = texts_.emplace_back(local.substr(0, local.rfind('/')));
    const std::string& temp = texts_.emplace_back(f.temp_path);
    tovra::ReceivedFileRecord r{};
    r.status = f.status;
    r.local_path = local.c_str();
    r.local_folder = folder.c_str();
    r.temp_data_path = temp.c_str();
    r.modification_time = f.modification_time;
    r.transmission_size = extras.transmission_size;
    const tovra::TINode node = tree_.Set(list_, files_++, RecordBytes(r));
    if (!extras.bitmap.empty()) tree_.Set(node, tovra::TI_PacketBitmap, extras.bitmap);
    if (!extras.steps.empty()) tree_.Set(node, tovra::TI_StepList, extras.steps);
    status_.file_count = files_;
    tovra::StatusRecordOf(tree_.get())->file_count = files_;
  }

  std::int32_t Status() const { return tovra::StatusRecordOf(tree_.get())->status; }
  std::int32_t FileStatus(std::uint32_t n) { return tovra::FileRecordOf(tree_.get(), FileNode(n))->status; }
  Bytes FileBitmap(std::uint32_t n) {
    std::int32_t length = 0;
    void* data = nullptr;
    if (tree_->GetRecord(FileNode(n), tovra::TI_PacketBitmap, &length, &data, nullptr) != 0 || !data) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return Bytes(bytes, bytes + length);
  }
  // The paths under TI_ExtractedFiles, newest first.
  std::vector<std::string> Extracted() const {
    std::vector<std::string> out;
    tovra::TINode node = nullptr;
    if (tree_->FindRecord(nullptr, tovra::TI_ExtractedFiles, &node) != 0) return {"none"};
    for (tovra::TINode child : tovra::ChildrenOf(tree_.get(), node)) {
      void* data = nullptr;
      tree_->GetNode(child, nullptr, nullptr, &data);
      out.emplace_back(static_cast<const char*>(data));
    }
    return out;
  }
  std::string Text(std::uint32_t id) const { return tovra::TextRecord(tree_.get(), id).value_or("missing"); }

  Tree& tree() { return tree_; }
  tovra::ITransmissionInfo* get() const { return tree_.get(); }
  tovra::TINode FileNode(std::uint32_t n) {
    tovra::TINode node = nullptr;
    tree_->FindRecord(list_, n, &node);
    return node;
  }

 private:
  Tree tree_;
  tovra::TransmissionStatusRecord status_{};
  tovra::TINode list_ = nullptr;
  std::uint32_t files_ = 0;
  std::deque<std::string> texts_;
};

// Runs a step of type T once on the tree; its answer.
template <class T>
int RunStep(tovra::ITransmissionInfo* info, tovra::TINode file = nullptr, const void* data = nullptr,
            std::int32_t length = 0) {
  void* out = nullptr;
  EXPECT_EQ(tovra::CreateModuleObject<T>(tovra::IPostProcessor::IID, &out), 0);
  auto* step = static_cast<tovra::IPostProcessor*>(out);
  const int r = step->Process(info, file, data, length);
  step->Release();
  return r;
}

}  // namespace receivertest
