/*
 * Runs a private PostgreSQL server for a test program. The constructor makes the temporary folder,
 * Start fills it with initdb and spawns the server on it, and the destructor stops the server
 * before it removes the folder. Both initdb and the server go through the same setpriv prefix, so
 * the data files belong to the user that serves them. Start leaves its reason in error_ whenever
 * it answers false.
 */
#include "receive_db/tests/postgres_cluster.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/process.h"
#include "test_support/run_program.h"
#include "test_support/temp_dir.h"

namespace tovra::test {
namespace {

namespace fs = std::filesystem;

// Start gives the folder to this id as user and as group, so it must stay equal to the ids written
// out in AsOwner.
constexpr uid_t kNobody = 65534;

// The prefix that runs a program as the cluster's owner, with SIGQUIT
// when this program dies.
std::vector<std::string> AsOwner() {
  std::vector<std::string> prefix = {"setpriv", "--pdeathsig", "SIGQUIT"};
  if (geteuid() == 0) {
    for (const char* a : {"--reuid=65534", "--regid=65534", "--clear-groups"}) prefix.push_back(a);
  }
  // Ends setpriv's own options, so that those of the program, such as -D, are passed on to it.
  prefix.push_back("--");
  return prefix;
}

}  // namespace

std::string PostgresCluster::FindBinaries() {
  // Debian keeps the server programs out of PATH, one folder per version;
  // the newest wins.
  std::string best;
  // With an error code a missing folder gives an empty walk instead of an exception, and the
  // answer is then empty.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const fs::path bin = entry.path() / "bin";
    if (fs::exists(bin / "initdb") && fs::exists(bin / "postgres") && (best.empty() || bin.string() > best))
      best = bin.string();
  }
  return best;
}

PostgresCluster::PostgresCluster() {
  std::string pattern = TempRoot() + "/tovra-pg-XXXXXX";
  // mkdtemp writes the final name over the X's in place. On failure folder_ stays empty, which
  // Start reports.
  if (mkdtemp(pattern.data())) folder_ = pattern;
}

PostgresCluster::~PostgresCluster() {
  if (server_) {
    // SIGINT makes the server drop open sessions; with SIGTERM it would wait for the clients to
    // leave.
    kill(server_->Pid(), SIGINT);  // fast shutdown
    if (!server_->Wait(10000)) {
      kill(server_->Pid(), SIGKILL);
      server_->Wait(5000);
    }
  }
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

bool PostgresCluster::Start(const std::string& bin_dir) {
  if (folder_.empty()) {
    error_ = "no temporary folder for the cluster";
    return false;
  }
  // The owner must reach the folder; everyone else may only pass through.
  if (geteuid() == 0 && (chown(folder_.c_str(), kNobody, kNobody) != 0 || chmod(folder_.c_str(), 0711) != 0)) {
    error_ = "the cluster folder cannot be given to nobody";
    return false;
  }
  const std::string data = folder_ + "/data";
  std::vector<std::string> initdb = AsOwner();
  for (const std::string& a : {bin_dir + "/initdb", std::string("-D"), data, std::string("-U"), std::string(User()),
                               std::string("-A"), std::string("trust"), std::string("-E"), std::string("UTF8"),
                               std::string("--locale=C"), std::string("--no-sync")})
    initdb.push_back(a);
  const ProgramRun made = RunProgram(initdb);
  if (made.exit != 0) {
    error_ = "initdb failed: " + made.out + made.err;
    return false;
  }
  std::vector<std::string> server = AsOwner();
  for (const std::string& a :
       {bin_dir + "/postgres", std::string("-D"), data, std::string("-k"), folder_, std::string("-p"),
        std::to_string(Port()), std::string("-c"), std::string("listen_addresses="), std::string("-F")})
    server.push_back(a);
  SpawnOptions options;
  options.new_process_group = false;
  server_ = ChildProcess::Spawn(server, options);
  if (!server_) {
    error_ = "the server cannot be started";
    return false;
  }
  // Ready once it takes queries, which is some time after its socket opens.
  const std::vector<std::string> ready = {bin_dir + "/pg_isready", "-q", "-h", folder_, "-p", std::to_string(Port())};
  // 300 rounds with a 50 ms pause give the server at least 15 seconds.
  for (int i = 0; i < 300; ++i) {
    if (RunProgram(ready).exit == 0) return true;
    if (server_->Wait(0)) {
      error_ = "the server ended at start (exit " + std::to_string(server_->ExitCode()) + ")";
      // The process has already ended, so the destructor must not signal its old pid.
      server_.reset();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "the server did not open its socket";
  return false;
}

}  // namespace tovra::test
