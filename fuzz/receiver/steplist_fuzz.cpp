// Feeds arbitrary bytes as step lists, tagged lists and code lists to their
// readers and to the chain. Beyond crashes and sanitizer reports it checks
// that every entry read lies inside the list and that the entries fill it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin/class_id_list.h"
#include "receiver/core/code_list.h"
#include "plugin/module.h"
#include "receiver/core/post_processing_chain.h"
#include "receiver/core/tagged_list.h"
#include "receiver/core/transmission_info.h"

const tovra::ModuleDefinition tovra::kThisModule = {};

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "steplist fuzz: %s\n", what);
    std::abort();
  }
}

// Step lookups go to a station home of this run, which lists no step.
void UseOwnHome() {
  static const bool done = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovra-steplist-fuzz-XXXXXX").string();
    Check(::mkdtemp(tmpl.data()) != nullptr, "no temporary folder");
    ::setenv("TOVRA_HOME", tmpl.c_str(), 1);
    static std::string home = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(home, ec);
    });
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UseOwnHome();
  std::vector<tovra::TaggedEntry> entries;
  if (tovra::ReadTaggedList(data, size, entries)) {
    std::uint64_t sum = tovra::TaggedListHeaderSize(entries.size());
    for (const auto& e : entries) {
      Check(e.data.empty() || (e.data.data() >= data && e.data.data() + e.data.size() <= data + size),
            "an entry outside its list");
      sum += e.data.size();
    }
    Check(sum == size, "entries that do not fill their list");
  }

  tovra::CodeListReader codes(data, size);
  tovra::CodeItem item;
  std::size_t seen = 0;
  while (codes.Next(item)) {
    Check(item.value.empty() || (item.value.data() >= data && item.value.data() + item.value.size() <= data + size),
          "a code item outside its list");
    Check(++seen <= size, "more code items than bytes");
  }

  static tovra::ClassIdList steps(tovra::HKEY_LOCAL_MACHINE, "Software\\Fuzz\\RSPPCID");
  static tovra::ClassIdList closing(tovra::HKEY_LOCAL_MACHINE, "Software\\Fuzz\\RSLPPCID");
  const tovra::ChainLists lists{steps, closing};
  void* out = nullptr;
  if (tovra::CreateModuleObject<tovra::TransmissionInfo>(tovra::ITransmissionInfo::IID, &out) != 0) return 0;
  auto* tree = static_cast<tovra::ITransmissionInfo*>(out);
  const auto length = static_cast<std::int32_t>(size);
  tovra::RunStepList(data, length, tree, nullptr, lists);
  // The same bytes as a whole tree's records: status, one file and both lists.
  tree->SetRecord(nullptr, tovra::TI_TransmissionStatus, length < 80 ? length : 80, data, nullptr);
  tovra::TINode files = nullptr, file = nullptr;
  tree->SetRecord(nullptr, tovra::TI_FileList, 0, nullptr, &files);
  tree->SetRecord(files, 0, length < 4 ? length : 4, data, &file);
  tree->SetRecord(file, tovra::TI_StepList, length, data, nullptr);
  tree->SetRecord(nullptr, tovra::TI_StepList, length, data, nullptr);
  tovra::RunPostProcessors(tree, lists);
  tree->Release();
  return 0;
}
