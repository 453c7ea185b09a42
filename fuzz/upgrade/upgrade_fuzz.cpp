// Feeds arbitrary bytes as a received upgrade: to the signature-text and
// trailer readers, and as the received file of a complete transmission to
// the upgrade step, with a key set. Beyond crashes and sanitizer reports it
// checks that the step claims the transmission and leaves neither the file
// (no such input is signed) nor its ".sig" file behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <cryptopp/gfpcrypt.h>
#include <cryptopp/osrng.h>

#include "platform/registry.h"
#include "plugin/module.h"
#include "receiver/core/transmission_info.h"
#include "upgrade/upgrade_launch.h"
#include "upgrade/upgrade_signature.h"
#include "upgrade/upgrade_step.h"
#include "fuzz/fuzz_home.h"

const tovra::ModuleDefinition tovra::kThisModule = {};

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "upgrade fuzz: %s\n", what);
    std::abort();
  }
}

std::string HexOf(const CryptoPP::Integer& n) {
  std::string out;
  for (std::size_t i = n.ByteCount(); i-- > 0;) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", n.GetByte(i));
    out += b;
  }
  return out;
}

// A station home of this run, with a key of the signature's size set.
const std::string& Home() {
  static const std::string home = [] {
    const std::string& tmpl = fuzzhome::FuzzHome("tovra-upgrade-fuzz");
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::DL_GroupParameters_GFP_DefaultSafePrime group;
    group.GenerateRandomWithKeySize(rng, 480);
    const CryptoPP::Integer y = a_exp_b_mod_c(group.GetGenerator(), CryptoPP::Integer(rng, 1, group.GetSubgroupOrder() - 1),
                                              group.GetModulus());
    tovra::RegKey key;
    Check(key.Create(tovra::HKEY_LOCAL_MACHINE, tovra::kUpgradeKeyPath) == tovra::ERROR_SUCCESS, "no registry");
    key.SetString(tovra::kUpgradeKeyP, HexOf(group.GetModulus()));
    key.SetString(tovra::kUpgradeKeyQ, HexOf(group.GetSubgroupOrder()));
    key.SetString(tovra::kUpgradeKeyG, HexOf(group.GetGenerator()));
    key.SetString(tovra::kUpgradeKeyY, HexOf(y));
    return tmpl;
  }();
  return home;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& home = Home();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (tovra::ParseSignatureText(text)) {
    Check(size >= 240 && text.substr(0, 240).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos,
          "a signature from a text that is not 240 digits");
  }
  if (const auto trailer = tovra::ReadUpgradeTrailer(data, size)) {
    Check(std::string_view(trailer->magic, 4) == "PUqz", "a trailer without its magic");
  }

  const std::string received = home + "/upgrade.ZDT";
  const std::string destination = home + "/setup";
  {
    std::FILE* f = std::fopen(received.c_str(), "wb");
    Check(f && std::fwrite(data, 1, size, f) == size && std::fclose(f) == 0, "the input cannot be written");
  }
  void* out = nullptr;
  Check(tovra::CreateModuleObject<tovra::TransmissionInfo>(tovra::ITransmissionInfo::IID, &out) == 0, "no tree");
  auto* tree = static_cast<tovra::ITransmissionInfo*>(out);
  tovra::TransmissionStatusRecord status{};
  status.status = tovra::RS_Complete;
  status.file_count = 1;
  tree->SetRecord(nullptr, tovra::TI_TransmissionStatus, sizeof status, &status, nullptr);
  tovra::TINode files = nullptr, file = nullptr;
  tree->SetRecord(nullptr, tovra::TI_FileList, 0, nullptr, &files);
  tovra::ReceivedFileRecord r{};
  r.status = tovra::RS_Complete;
  r.local_path = destination.c_str();
  r.temp_data_path = received.c_str();
  tree->SetRecord(files, 0, sizeof r, &r, &file);
  // The input's first byte picks the upgrade type.
  const std::uint8_t step_data[12] = {0, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(size > 0 ? data[0] % 4 : 3)};
  Check(tovra::CreateModuleObject<tovra::UpgradeStep>(tovra::IPostProcessor::IID, &out) == 0, "no step");
  auto* step = static_cast<tovra::IPostProcessor*>(out);
  step->Process(tree, file, step_data, sizeof step_data);
  step->Release();
  tovra::TINode claimed = nullptr;
  Check(tree->FindRecord(nullptr, tovra::TI_Claimed, &claimed) == 0, "the transmission was not claimed");
  tree->Release();
  Check(!std::filesystem::exists(received), "a refused upgrade was left");
  Check(!std::filesystem::exists(received + ".sig"), "a signature file was left");
  Check(!std::filesystem::exists(destination + ".exe"), "an unsigned upgrade took its program name");
  return 0;
}
