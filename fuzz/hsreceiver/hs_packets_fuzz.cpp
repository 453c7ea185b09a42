// Feeds arbitrary packets to a high-speed receiver: the input is a run of
// packets, each a uint16 length and that many bytes. The first goes to
// OnControlPacket, the others to OnDataPacket, then PostProcess and Close,
// as the protocol manager calls them. Beyond crashes it checks that the
// received-packet bitmap never claims more than the data packets and that a
// data file, once made, has exactly the size sent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "component/repository.h"
#include "fuzz/fuzz_home.h"
#include "component/system_info.h"
#include "hsreceiver/high_speed_receiver.h"
#include "hsreceiver/tests/raw_packet.h"
#include "platform/registry.h"
#include "receiver/core/receive_directory_map.h"
#include "receiver/core/transmission_info.h"

namespace fs = std::filesystem;

const tovra::ModuleDefinition tovra::kThisModule = {};

namespace {

// The data files are made on disk in full: inputs that claim more are left.
constexpr std::uint32_t kMaxDataSize = 1u << 20;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "high-speed packets fuzz: %s\n", what);
    std::abort();
  }
}

class Station final : public tovra::ISystemInfo2 {
 public:
  int QueryInterface(const tovra::zqID& iid, void** out) override {
    *out = iid == tovra::ISupport::IID || iid == tovra::ISystemInfo2::IID ? this : nullptr;
    return *out ? tovra::REP_OK : tovra::REP_E_NOINTERFACE;
  }
  int AddRef() override { return 1; }
  int Release() override { return 0; }
  int GetValue(std::uint32_t, std::uint32_t, int* out) override {
    *out = 150;
    return tovra::REP_OK;
  }
};
Station gStation;

int MakeStation(tovra::ISupport*, const tovra::zqID&, const tovra::zqID& iid, void** out) {
  return gStation.QueryInterface(iid, out);
}
int MakeTree(tovra::ISupport*, const tovra::zqID&, const tovra::zqID& iid, void** out) {
  return tovra::CreateModuleObject<tovra::TransmissionInfo>(iid, out);
}

struct World {
  std::string home;
  tovra::ReceiveDirectoryMap* map = nullptr;
};

World& TheWorld() {
  static World* w = [] {
    auto* made = new World;
    made->home = fuzzhome::FuzzHome("tovra-hs-fuzz");
    const std::string& tmpl = made->home;
    tovra::RegKey v, t;
    if (v.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive\\VirtualDir") == tovra::ERROR_SUCCESS)
      v.SetString("\\", tmpl + "/recv");
    if (t.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive\\TempStorage") == tovra::ERROR_SUCCESS)
      t.SetString("DefaultTemp", tmpl + "/temp");
    tovra::Repository::Initialize();
    tovra::Repository::RegisterFactoryDirect(tovra::CLSID_SystemInfo, "fuzz", &MakeStation, true, true);
    tovra::Repository::RegisterFactoryDirect(tovra::kTransmissionInfoClass, "fuzz", &MakeTree, true, true);
    made->map = new tovra::ReceiveDirectoryMap("FuzzHighSpeed");
    return made;
  }();
  return *w;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = TheWorld();
  std::vector<std::vector<std::uint8_t>> packets;
  for (size_t at = 0; at + 2 <= size;) {
    const size_t n = data[at] | data[at + 1] << 8;
    at += 2;
    const size_t take = std::min(n, size - at);
    packets.emplace_back(data + at, data + at + take);
    at += take;
  }
  if (packets.empty()) return 0;
  if (packets[0].size() >= 16 + 156) {
    const std::uint8_t* s = packets[0].data() + 16 + 152;  // the size sent
    if ((s[0] | s[1] << 8 | s[2] << 16 | static_cast<std::uint32_t>(s[3]) << 24) > kMaxDataSize) return 0;
  }
  {
    auto* r = new tovra::HighSpeedReceiver(*w.map, w.home + "/resume");
    r->AddRef();
    hstest::RawPacket first(packets[0]);
    r->OnControlPacket(0, &first, 0);
    for (size_t i = 1; i < packets.size(); ++i) {
      r->OnDataPacket(packets[i].data(), static_cast<std::int32_t>(packets[i].size()));
    }
    Check(r->Bitmap().CountSet() <= r->Header().data_packets, "bits past the data packets");
    struct stat st;
    if (!r->TempDataPath().empty() && stat(r->TempDataPath().c_str(), &st) == 0) {
      Check(static_cast<std::uint64_t>(st.st_size) == r->Header().data_size, "a data file of another size");
    }
    r->PostProcess();
    r->Close();
    r->Release();
  }
  std::error_code ec;
  for (const char* folder : {"/recv", "/temp", "/resume"}) fs::remove_all(w.home + folder, ec);
  return 0;
}
