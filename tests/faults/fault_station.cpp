/*
 * Sets up the registry, a local UDP channel and a log file for each fault test, builds source
 * files in the sizes of the current parameter row, and runs the sender on them. SetUp stores the
 * channel's address in to_, which SendArgs later passes as the destination. Delivered then
 * compares the folders on disk with the sources, so tests can poll it until a transmission has
 * landed.
 */
#include "tests/faults/fault_station.h"

#include "platform/registry.h"
#include "test_support/run_program.h"
#include "test_support/text_files.h"
#include "tools/tovra-send/transmission_builder.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace faults {

namespace fs = std::filesystem;

// Each name becomes a test name suffix, so it must be unique and alphanumeric. The hostile sender
// tests recognise the high-speed row by "--type", "69" being its first two options, so keep them
// in front.
std::vector<TransmissionKind> TransmissionKinds() {
  // Sizes in the sender's packets: 301 and 200 of them.
  constexpr std::uint64_t kPacket = tovra::send::kBytesPerPacket;
  return {{"FileTransmission", {}, {300 * kPacket + 17, 200 * kPacket}, "QPM: transmission {id} refused by its receiver",
           false},
          // Addressed to stations 140 to 160; the station is 150.
          {"HighSpeed",
           {"--type", "69", "--stations", "100-200", "--addressed", "140-160"},
           {500 * 1024 + 5},
           "Velarin <{id}> Failed to open data file",
           true}};
}

void SetReceiveDword(const char* name, std::uint32_t value) {
  using namespace tovra;
  RegKey key;
  // A failed ASSERT returns from this function only; the calling test runs on unless it checks
  // HasFatalFailure.
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword(name, value), ERROR_SUCCESS);
}

void FaultStation::SetUp() {
  StationTest::SetUp();
  using namespace tovra;
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), ERROR_SUCCESS);
  key.SetString("LogFile", LogPath());
  key.SetDword("SecondStationID", 150);  // the high-speed receiver's address
  for (const char* module : {"DiagnosticLog.so", "Velarin.so"}) {
    const test::ProgramRun r = test::RunBuilt("zqreg", {test::BuiltFile(module)});
    ASSERT_EQ(r.exit, 0) << module << ": " << r.err;
  }
  // The same port goes into the channel and into to_, so what is sent arrives where the station
  // listens.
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
    // The index keeps names distinct: prefix "big-recv" gives big-recv-0.bin, a name the full disk
    // test expects in a log line.
    const std::string name = prefix + "-" + std::to_string(i) + ".bin";
    out.push_back({SourceFile(name, GetParam().file_sizes[i]), name});
  }
  return out;
}

std::vector<std::string> FaultStation::SendArgs(const std::vector<SentFile>& files,
                                                const std::vector<std::string>& more) const {
  std::vector<std::string> args = {tovra::test::BuiltFile("tovra-send"), "--to", to_, "--rate", "1000000"};
  args.insert(args.end(), GetParam().send_options.begin(), GetParam().send_options.end());
  // Extra options follow the defaults, so a caller's "--rate" comes after the 1000000 above; the
  // file paths go last.
  args.insert(args.end(), more.begin(), more.end());
  for (const SentFile& f : files) args.push_back(f.path);
  return args;
}

std::uint32_t FaultStation::SendFiles(const std::vector<SentFile>& files, const std::vector<std::string>& more) {
  return RunSend(SendArgs(files, more));
}

bool FaultStation::Delivered(std::uint32_t id, const std::vector<SentFile>& files) const {
  for (const SentFile& f : files) {
    const std::string landed = Folder() + "/recv/" + f.name;
    // The existence check comes first because a polled file may not have landed yet.
    if (!fs::exists(landed) || tovra::test::ReadText(landed) != tovra::test::ReadText(f.path)) return false;
  }
  if (fs::exists(ResumePath(id))) return false;
  // The dots on both sides keep ids apart: ".7.ZDT" does not match a file ending in ".17.ZDT".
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
  // With ec, a folder that cannot be opened yields an empty list instead of an exception.
  for (const auto& e : fs::recursive_directory_iterator(Folder() + "/temp", ec)) {
    if (e.is_regular_file()) out.push_back(e.path().string());
  }
  return out;
}

// Before the log file exists this is empty text, so callers can search it while waiting.
std::string FaultStation::LogText() const { return fs::exists(LogPath()) ? tovra::test::ReadText(LogPath()) : ""; }

}  // namespace faults
