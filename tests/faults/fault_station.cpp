#include "tests/faults/fault_station.h"

#include "platform/registry.h"
#include "test_support/run_program.h"
#include "test_support/text_files.h"

#include <filesystem>
#include <iostream>

namespace faults {

namespace fs = std::filesystem;

std::vector<TransmissionKind> TransmissionKinds() {
  return {{"FileTransmission", {}, {300 * 1024 + 17, 200 * 1024}}};
}

void FaultStation::SetUp() {
  StationTest::SetUp();
  using namespace tovra;
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), ERROR_SUCCESS);
  key.SetString("LogFile", LogPath());
  const test::ProgramRun r = test::RunBuilt("zqreg", {test::BuiltFile("DiagnosticLog.so")});
  ASSERT_EQ(r.exit, 0) << r.err;
  const unsigned port = FreeUdpPort();
  AddChannel("1", "127.0.0.1", port);
  to_ = "127.0.0.1:" + std::to_string(port);
}

void FaultStation::TearDown() {
  if (HasFailure()) std::cerr << "log file:\n" << LogText();
  StationTest::TearDown();
}

std::vector<SentFile> FaultStation::MakeFiles(const std::string& prefix) {
  std::vector<SentFile> out;
  for (std::size_t i = 0; i < GetParam().file_sizes.size(); ++i) {
    const std::string name = prefix + "-" + std::to_string(i) + ".bin";
    out.push_back({SourceFile(name, GetParam().file_sizes[i]), name});
  }
  return out;
}

std::vector<std::string> FaultStation::Paths(const std::vector<SentFile>& files) {
  std::vector<std::string> out;
  for (const SentFile& f : files) out.push_back(f.path);
  return out;
}

std::vector<std::string> FaultStation::Options(std::vector<std::string> more) const {
  more.insert(more.begin(), GetParam().send_options.begin(), GetParam().send_options.end());
  return more;
}

std::uint32_t FaultStation::SendFiles(const std::vector<SentFile>& files, const std::vector<std::string>& more) {
  return Send(to_, Options(more), Paths(files));
}

bool FaultStation::Delivered(std::uint32_t id, const std::vector<SentFile>& files) const {
  for (const SentFile& f : files) {
    const std::string landed = Folder() + "/recv/" + f.name;
    if (!fs::exists(landed) || tovra::test::ReadText(landed) != tovra::test::ReadText(f.path)) return false;
  }
  if (fs::exists(ResumePath(id))) return false;
  std::string mark = ".";
  mark += std::to_string(id);
  mark += ".ZDT";
  for (const std::string& t : TemporaryFiles()) {
    if (t.find(mark) != std::string::npos) return false;
  }
  return true;
}

std::vector<std::string> FaultStation::TemporaryFiles() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(Folder() + "/temp", ec)) {
    if (e.is_regular_file()) out.push_back(e.path().string());
  }
  return out;
}

std::string FaultStation::LogText() const { return fs::exists(LogPath()) ? tovra::test::ReadText(LogPath()) : ""; }

}  // namespace faults
