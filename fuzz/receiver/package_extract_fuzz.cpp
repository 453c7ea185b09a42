// Feeds arbitrary bytes to the package-extraction step as a received ".qpk"
// file. Beyond crashes and sanitizer reports it checks that nothing is
// written outside the file's receive folder and the temporary folder,
// whatever names and part numbers the package claims.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugin/module.h"
#include "receiver/steps/post_processing_steps.h"
#include "receiver/core/transmission_info.h"
#include "fuzz/fuzz_home.h"

const tovra::ModuleDefinition tovra::kThisModule = {};

namespace {

namespace fs = std::filesystem;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "package extract fuzz: %s\n", what.c_str());
    std::abort();
  }
}

// A folder of this run: <root>/recv/in receives, <root>/temp holds the data.
const std::string& Root() {
  // The initialiser runs once per process, on the first call, so TOVRA_HOME is set before the
  // first tree or step is created.
  static const std::string root = [] {
    const std::string& tmpl = fuzzhome::FuzzHome("tovra-extract-fuzz");
    ::setenv("TOVRA_HOME", (tmpl + "/home").c_str(), 1);
    return tmpl;
  }();
  return root;
}

// Compares normalised text only, so links are not followed. The added slash keeps "/r/recv/in2"
// from counting as inside "/r/recv/in"; it also means a folder is not inside itself, which is why
// callers test equality separately.
bool Inside(const fs::path& path, const fs::path& folder) {
  const std::string p = path.lexically_normal().string(), f = folder.lexically_normal().string() + "/";
  return p.compare(0, f.size(), f) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovra;
  const fs::path root = Root();
  const fs::path recv = root / "recv/in", temp = root / "temp";
  fs::create_directories(recv);
  fs::create_directories(temp);
  const std::string temp_path = (temp / "p.qpk.9.ZDT").string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the step runs.
  std::ofstream(temp_path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const std::string local_path = (recv / "p.qpk").string(), local_folder = recv.string();

  void* out = nullptr;
  if (CreateModuleObject<TransmissionInfo>(ITransmissionInfo::IID, &out) != 0) return 0;
  auto* tree = static_cast<ITransmissionInfo*>(out);
  TransmissionStatusRecord status{};
  status.status = RS_Complete;
  status.file_count = 1;
  tree->SetRecord(nullptr, TI_TransmissionStatus, sizeof status, &status, nullptr);
  TINode files = nullptr;
  tree->SetRecord(nullptr, TI_FileList, 0, nullptr, &files);
  ReceivedFileRecord r{};
  r.status = RS_Complete;
  // The record holds bare pointers into the strings above, so those must outlive the step's run.
  r.local_path = local_path.c_str();
  r.local_folder = local_folder.c_str();
  r.temp_data_path = temp_path.c_str();
  tree->SetRecord(files, 0, sizeof r, &r, nullptr);
  if (CreateModuleObject<PackageExtractStep>(IPostProcessor::IID, &out) == 0) {
    auto* step = static_cast<IPostProcessor*>(out);
    // The result is ignored because refusing a package is as valid as extracting it; only what is
    // on disk afterwards is judged.
    step->Process(tree, nullptr, nullptr, 0);
    step->Release();
  }
  tree->Release();

  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    Check(Inside(p, root / "recv") || Inside(p, temp) || p == root / "recv" || p == temp || p == root / "home" ||
              Inside(p, root / "home"),
          "written outside its folders: " + p.string());
    // Narrower than the check before: root/recv/x passes that one but fails here, since only
    // recv/in may receive files.
    Check(!Inside(p, root / "recv") || p == recv || Inside(p, recv), "written beside its receive folder: " + p.string());
  }
  // Emptied after each input so that leftovers of one package cannot affect the next run or be
  // blamed on it.
  fs::remove_all(recv, ec);
  fs::remove_all(temp, ec);
  return 0;
}
