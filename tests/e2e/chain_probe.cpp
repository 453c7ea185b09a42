// ChainProbe.so: a post-processing step for the end-to-end tests, listed as
// RSPPCID 9100. Each call appends what it sees of the tree to
// $TOVRA_HOME/probe/<transmission id>.txt:
//
//   file-step <index> transmission-status <status>          (per-file call)
//   transmission <id> status <status> files <n>              (transmission-wide call)
//   file <index> status <status> received <r> missing <m> temp <temporary data path>
//   end
#include "component/post_processor.h"
#include "component/transmission_info.h"
#include "platform/files.h"
#include "platform/home.h"
#include "plugin/class_id_list.h"
#include "plugin/module.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace tovra;

constexpr zqID kChainProbeClass = {0xE2E00001, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
constexpr int kChainProbeStep = 9100;

template <class T>
bool Record(ITransmissionInfo* info, TINode parent, std::uint32_t id, T* out) {
  std::int32_t length = 0;
  void* data = nullptr;
  if (info->GetRecord(parent, id, &length, &data, nullptr) != 0 || length < static_cast<std::int32_t>(sizeof *out)) {
    return false;
  }
  std::memcpy(out, data, sizeof *out);
  return true;
}

class ChainProbe final : public Component<ChainProbe, IPostProcessor> {
 public:
  int Process(ITransmissionInfo* info, TINode file, const void*, std::int32_t) override {
    TransmissionKeyRecord key{};
    TransmissionStatusRecord status{};
    if (!Record(info, nullptr, TI_TransmissionKey, &key) || !Record(info, nullptr, TI_TransmissionStatus, &status)) {
      return -1;
    }
    const std::string folder = HomeDir() + "/probe";
    const std::string path = folder + "/" + std::to_string(key.transmission_id) + ".txt";
    // The folder is made only when it is missing: the probe runs for each file.
    FILE* out = std::fopen(path.c_str(), "a");
    if (!out && errno == ENOENT && CreateDirectoryTree(folder)) out = std::fopen(path.c_str(), "a");
    if (!out) return -1;
    if (file) {
      std::uint32_t index = 0;
      info->GetNode(file, &index, nullptr, nullptr);
      std::fprintf(out, "file-step %u transmission-status %d\n", index, status.status);
    } else {
      std::fprintf(out, "transmission %u status %d files %u\n", key.transmission_id, status.status,
                   status.file_count);
      TINode list = nullptr;
      info->FindRecord(nullptr, TI_FileList, &list);
      for (std::uint32_t i = 0; i < status.file_count; ++i) {
        TINode node = nullptr;
        void* data = nullptr;
        if (info->FindRecord(list, i, &node) != 0 || info->GetNode(node, nullptr, nullptr, &data) != 0) break;
        const auto* r = static_cast<const ReceivedFileRecord*>(data);
        std::fprintf(out, "file %u status %d received %llu missing %llu temp %s\n", i, r->status,
                     static_cast<unsigned long long>(r->received), static_cast<unsigned long long>(r->missing),
                     r->temp_data_path ? r->temp_data_path : "");
      }
      std::fprintf(out, "end\n");
    }
    std::fclose(out);
    return 0;
  }
};

const ModuleClass kClasses[] = {{kChainProbeClass, &CreateModuleObject<ChainProbe>}};
const ModuleListEntry kLists[] = {{&RSPPCID, kChainProbeStep, kChainProbeClass}};

}  // namespace

const tovra::ModuleDefinition tovra::kThisModule = {kClasses, kLists};
