// A throw-away PostgreSQL cluster for a test program: made with initdb in a
// temporary folder and served on a Unix socket in that folder only (no TCP),
// started once and stopped when the object goes. The server is a child of
// the test program that gets SIGQUIT when the program dies, so a crashed
// test leaves no server behind.
//
// Run as root (as in CI), the cluster belongs to the unprivileged user
// "nobody", since the server refuses to run as root.
#pragma once

#include <memory>
#include <string>

namespace tovra {
class ChildProcess;
}

namespace tovra::test {

class PostgresCluster {
 public:
  // The folder of initdb, pg_ctl and postgres; empty when none is installed.
  static std::string FindBinaries();

  PostgresCluster();
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  // Makes and starts the cluster; false with the reason in Error().
  bool Start(const std::string& bin_dir);
  const std::string& Error() const { return error_; }

  // The socket folder, port, user and database to connect with.
  const std::string& SocketDir() const { return folder_; }
  int Port() const { return 5432; }
  const char* User() const { return "tovra"; }
  const char* Database() const { return "postgres"; }

 private:
  std::string folder_;
  std::unique_ptr<ChildProcess> server_;
  std::string error_;
};

}  // namespace tovra::test
