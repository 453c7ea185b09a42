// Feeds arbitrary bytes as acknowledgement step data and as the records the
// reception-script variables are read from (the root's code list and user
// data). Beyond crashes and sanitizer reports it checks that every text
// taken from the step data lies inside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "receiver/steps/ack_report.h"
#include "plugin/module.h"
#include "receiver/steps/receive_variables.h"
#include "receiver/core/transmission_info.h"

const tovra::ModuleDefinition tovra::kThisModule = {};

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "ack data fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tovra::AckParameters parameters;
  if (tovra::ReadAckParameters(data, size, parameters) && parameters.destination) {
    const std::string& server = parameters.destination->server;
    const std::string& options = parameters.destination->options;
    Check(server.size() + options.size() + 2 <= size, "destination texts longer than the data");
    Check(server.find('\0') == std::string::npos && options.find('\0') == std::string::npos,
          "a destination text past its NUL");
  }

  void* out = nullptr;
  if (tovra::CreateModuleObject<tovra::TransmissionInfo>(tovra::ITransmissionInfo::IID, &out) != 0) return 0;
  auto* tree = static_cast<tovra::ITransmissionInfo*>(out);
  const auto length = static_cast<std::int32_t>(size);
  tree->SetRecord(nullptr, tovra::TI_Codes, length, data, nullptr);
  tree->SetRecord(nullptr, tovra::TI_UserData, length, data, nullptr);
  tree->SetRecord(nullptr, tovra::TI_AutoScriptPath, length, data, nullptr);
  tovra::TransmissionKeyRecord key{1, 2, 3, 4};
  tree->SetRecord(nullptr, tovra::TI_TransmissionKey, sizeof key, &key, nullptr);
  tovra::TransmissionStatusRecord status{};
  status.status = 2;
  status.file_count = 1;
  tree->SetRecord(nullptr, tovra::TI_TransmissionStatus, sizeof status, &status, nullptr);
  tovra::ScriptVariable* list = nullptr;
  Check(tovra::BuildReceiveVariables(tree, &list) == 0, "no variables for a whole key and status");
  tovra::FreeReceiveVariables(list);
  tree->Release();
  return 0;
}
