// The fixture of the end-to-end tests: a station home of its own with the
// receive folders, the resume folder, a receive channel and the modules
// registered (Receiver, Qpm, and ChainProbe, the step that writes down what
// the chain is given); the station started and stopped; tovra-send run.
//
// The station is the service program TovraSrv, started as a plain process
// by StationCommand().
#pragma once

#include "tests/e2e/station_process.h"
#include "test_support/station_home.h"

#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// The program that runs the station, with its arguments.
std::vector<std::string> StationCommand();

// What the chain probe wrote for one transmission.
struct ChainReport {
  int status = -1;  // the transmission's
  std::vector<int> file_statuses;
  std::vector<std::string> temp_paths;
  std::vector<int> file_step_statuses;  // the transmission status each per-file step saw
};

class StationTest : public ::testing::Test {
 protected:
  StationTest();
  void SetUp() override;
  void TearDown() override;

  // A receive channel (multicast group or loopback address) under key n.
  void AddChannel(const std::string& n, const std::string& address, unsigned port);
  void RemoveChannel(const std::string& n);
  void StartStation();
  // A file of the test's with `size` bytes that no other file shares.
  std::string SourceFile(const std::string& name, std::size_t size);
  // Runs tovra-send to `to` with the chain probe's steps and these options;
  // the transmission id it names.
  std::uint32_t Send(const std::string& to, const std::vector<std::string>& options,
                     const std::vector<std::string>& files);
  // Runs a whole tovra-send command; the transmission id it names.
  static std::uint32_t RunSend(const std::vector<std::string>& args);
  // The arguments of such a run, for starting it in the background.
  std::vector<std::string> SendCommand(const std::string& to, const std::vector<std::string>& options,
                                       const std::vector<std::string>& files);
  // Waits for the chain probe's report of the nth run of the chain on the
  // transmission (the first is 1).
  ChainReport WaitForChain(std::uint32_t id, int run = 1, std::chrono::seconds limit = std::chrono::seconds(30));
  // Waits until the predicate holds; false after the limit.
  static bool WaitUntil(const std::function<bool()>& holds, std::chrono::seconds limit = std::chrono::seconds(30));

  std::string Folder() const { return home_.folder().path(); }
  std::string ResumePath(std::uint32_t id) const { return Folder() + "/resume/" + std::to_string(id) + ".ZTI"; }
  // A UDP port of 127.0.0.1 that nothing uses now.
  static unsigned FreeUdpPort();
  // Whether a receiver holds the resume file (its lock).
  static bool Held(const std::string& path);
  std::string StationLog() const { return Folder() + "/station.log"; }

  tovra::test::StationHome home_;
  Station station_;
};

// A station that keeps the receive log (the ReceptionLog and DiagnosticLog
// modules registered) and receives on a loopback channel at to_.
class LoggingStationTest : public StationTest {
 protected:
  void SetUp() override;
  // The first column of the first row of a query on the receive database.
  std::string Query(const std::string& sql) const;
  // The same for a wait: nothing, with no failure, while the database or its
  // tables are not made yet (the station makes them at its first row).
  std::string PollQuery(const std::string& sql) const;

  std::string to_;
};

}  // namespace e2e
