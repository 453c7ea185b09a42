// What the fault tests share: the kinds of transmission they put through
// the station (a parameter, one row a receiver type), the station of the
// end-to-end tests with its log file, and the check that a transmission
// was delivered whole: every file in the receive folder as its source, byte
// for byte, no resume file and no temporary data left.
#pragma once

#include "tests/e2e/e2e_station.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace faults {

struct TransmissionKind {
  const char* name;
  std::vector<std::string> send_options;  // what tovra-send needs to send it
  std::vector<std::size_t> file_sizes;    // bytes of each file sent
  // What a temporary folder without room logs ({id}: the transmission id),
  // in the diagnostic log or else in the log file.
  const char* no_room_logged;
  bool no_room_diagnostic;
};

inline std::ostream& operator<<(std::ostream& out, const TransmissionKind& k) { return out << k.name; }

std::vector<TransmissionKind> TransmissionKinds();

// A REG_DWORD under the receivers' key "Software\Vequor\Tovra\Receive".
void SetReceiveDword(const char* name, std::uint32_t value);

struct SentFile {
  std::string path;  // the source
  std::string name;  // its name in the receive folder
};

class FaultStation : public e2e::StationTest, public ::testing::WithParamInterface<TransmissionKind> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Files of the parameter's sizes whose names begin with prefix.
  std::vector<SentFile> MakeFiles(const std::string& prefix);
  // tovra-send with the parameter's options, these and the files.
  std::vector<std::string> SendArgs(const std::vector<SentFile>& files, const std::vector<std::string>& more) const;
  // Sends the files as a transmission of the parameter's kind; its id.
  std::uint32_t SendFiles(const std::vector<SentFile>& files, const std::vector<std::string>& more = {});
  // Every file landed as its source; the transmission left nothing behind.
  bool Delivered(std::uint32_t id, const std::vector<SentFile>& files) const;
  // Regular files anywhere under the temporary folder.
  std::vector<std::string> TemporaryFiles() const;
  std::string LogText() const;
  std::string LogPath() const { return Folder() + "/tovra.log"; }

  std::string to_;
};

}  // namespace faults
