// Feeds arbitrary bytes as a resume file: to its reader, and as the file a
// retransmission of a fixed two-file transmission finds. Beyond crashes it
// checks that a file not taken is emptied and restores nothing, that a
// restored bitmap never claims packets past a file's count, and that a file
// taken as kept from an earlier sending is complete or repaired with every
// packet, while every other file's data is sized for its reception.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "component/transmission_info.h"
#include "fuzz/fuzz_home.h"
#include "platform/registry.h"
#include "receiver/core/control_record.h"
#include "receiver/core/receive_directory_map.h"
#include "receiver/core/receive_state.h"
#include "receiver/core/resume_file.h"

namespace fs = std::filesystem;

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "resume fuzz: %s\n", what);
    std::abort();
  }
}

void U32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void U64(std::vector<uint8_t>& b, uint64_t v) {
  U32(b, static_cast<uint32_t>(v));
  U32(b, static_cast<uint32_t>(v >> 32));
}

// The control record of the fixed transmission: "News", 1024 bytes per
// packet, files "a.bin" of 9 packets and "b.bin" of 3.
std::vector<uint8_t> ControlPart() {
  std::vector<uint8_t> part;
  U32(part, 0);
  U32(part, 0);
  U32(part, 0);
  U32(part, 1024);
  U32(part, 0);
  U64(part, 12);
  U64(part, 12);
  U32(part, 2);
  for (char c : std::string("News")) part.push_back(static_cast<uint8_t>(c));
  part.push_back(0);
  for (auto [name, packets] : {std::pair<const char*, uint64_t>{"a.bin", 9}, {"b.bin", 3}}) {
    std::vector<uint8_t> e;
    U32(e, 0);
    U32(e, 0);
    U32(e, 0);
    U64(e, packets);
    U32(e, 0);
    U32(e, 1000);
    U32(e, 0x20);
    U64(e, packets * 1024);
    U64(e, packets * 1024);
    for (const char* c = name; *c; ++c) e.push_back(static_cast<uint8_t>(*c));
    e.push_back(0);
    e[0] = static_cast<uint8_t>(e.size());
    part.insert(part.end(), e.begin(), e.end());
  }
  part[0] = static_cast<uint8_t>(part.size());
  return part;
}

struct World {
  std::string home;
  std::vector<uint8_t> part;
  tovra::ControlTransmission control;
  tovra::ReceiveDirectoryMap* map = nullptr;
};

World& TheWorld() {
  static World* w = [] {
    auto* made = new World;
    made->home = fuzzhome::FuzzHome("tovra-resume-fuzz");
    const std::string& tmpl = made->home;
    tovra::RegKey k;
    if (k.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Setup") == tovra::ERROR_SUCCESS)
      k.SetString("InstallBase", tmpl);
    made->part = ControlPart();
    Check(tovra::ReadTransmissionPart(made->part.data(), made->part.size(), made->control), "the fixed record");
    made->map = new tovra::ReceiveDirectoryMap("FuzzResume");
    return made;
  }();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = TheWorld();
  tovra::ResumeHeader header;
  std::vector<tovra::ResumeEntry> entries;
  if (tovra::ReadResumeFile({data, size}, header, entries)) {
    for (const auto& e : entries) {
      Check(e.path.empty() || (reinterpret_cast<const uint8_t*>(e.path.data()) >= data &&
                               reinterpret_cast<const uint8_t*>(e.path.data()) + e.path.size() <= data + size),
            "a path outside the file");
      Check(e.bitmap.empty() || (e.bitmap.data() >= data && e.bitmap.data() + e.bitmap.size() <= data + size),
            "a bitmap outside the file");
    }
  }

  const std::string folder = w.home + "/resume";
  fs::create_directories(folder);
  const std::string path = tovra::ResumeFilePath(folder, 5);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  tovra::TransmissionReceiveState state(*w.map, folder);
  Check(state.Setup(5, &w.control) == 0, "the set-up failed");
  bool restored = false;
  for (auto& f : state.Files()) {
    Check(f.Bitmap().CountSet() <= f.Bitmap().Bits(), "bits past the count");
    restored = restored || f.Restored();
    if (f.Kept()) {
      Check(f.Status() == tovra::RS_Complete || f.Status() == tovra::RS_Repaired, "kept but not complete");
      Check(f.Bitmap().CountSet() == f.Bitmap().Bits(), "kept with packets missing");
    } else {
      Check(fs::file_size(f.TempDataPath()) == f.Entry().transmission_size, "data not sized for its reception");
    }
  }
  if (state.NewResumeFile()) {
    Check(!restored, "a bitmap from a file not taken");
    Check(fs::file_size(path) == 0, "a file not taken was kept");
  }
  return 0;
}
