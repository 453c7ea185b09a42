/*
 * Tests the service side of the platform code: the systemd unit and its installation, the
 * single-holder mutex, the readiness message and the detached start. The unit text is checked
 * against a table and, where installed, by systemd-analyze. The service manager works on a
 * temporary folder with a shell script in place of systemctl, whose record of calls shows what was
 * asked and in which order. The other tests use real system objects: a lock, a datagram socket and
 * a process that reports on itself through /proc.
 */
#include "platform/service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/files.h"
#include "platform/named_mutex.h"
#include "test_support/run_program.h"
#include "test_support/scoped_env.h"
#include "test_support/station_home.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

namespace tovra {
namespace {

struct UnitCase {
  const char* name;
  ServiceDefinition definition;
  std::vector<std::string> lines;  // each must stand in the unit as a whole line; none: no unit
};

const UnitCase kUnitCases[] = {
    {"plain",
     {"Tovra", "Tovra receiving station", "/opt/tovra/bin/TovraSrv", {}, {{"TOVRA_HOME", "/srv/tovra"}}},
     {"[Service]", "Type=notify", "ExecStart=\"/opt/tovra/bin/TovraSrv\"", "Environment=\"TOVRA_HOME=/srv/tovra\"",
      "Description=Tovra receiving station", "WantedBy=multi-user.target", "Restart=on-failure"}},
    {"signs systemd would read",
     {"Tovra", "100% sure", "/opt/a \"b\"/$x%i\\TovraSrv", {"-a b"}, {{"TOVRA_HOME", "/srv/$HOME/%h"}}},
     {"ExecStart=\"/opt/a \\\"b\\\"/$$x%%i\\\\TovraSrv\" \"-a b\"", "Environment=\"TOVRA_HOME=/srv/$$HOME/%%h\"",
      "Description=100%% sure"}},
    {"line end in a value", {"Tovra", "", "/opt/TovraSrv", {}, {{"TOVRA_HOME", "/a\n[Service]"}}}, {}},
    {"line end in the description", {"Tovra", "x\nExecStartPre=/bin/evil", "/opt/TovraSrv", {}, {}}, {}},
    {"relative program", {"Tovra", "", "TovraSrv", {}, {}}, {}},
    {"bad variable name", {"Tovra", "", "/opt/TovraSrv", {}, {{"A B", "1"}}}, {}},
};

TEST(SystemdUnit, Text) {
  for (const UnitCase& c : kUnitCases) {
    const std::string text = SystemdUnitText(c.definition);
    if (c.lines.empty()) {
      EXPECT_EQ(text, "") << c.name;
      continue;
    }
    // A line end is put before the text so that its first line can match too. With one on both
    // sides, only a whole line counts: "Type=notify" is not found inside a longer line.
    for (const std::string& line : c.lines)
      EXPECT_NE(("\n" + text).find("\n" + line + "\n"), std::string::npos) << c.name << ": " << line << "\n" << text;
  }
}

TEST(SystemdUnit, SystemdTakesIt) {
  if (!PathExists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  test::TempDir dir;
  const std::string unit = dir / "Tovra.service";
  // The program must exist, since verify also checks that the command can be run; /bin/true does
  // on usual systems.
  test::WriteText(unit, SystemdUnitText({"Tovra", "Tovra receiving station", "/bin/true", {}, {{"TOVRA_HOME", dir.path()}}}));
  const test::ProgramRun r = test::RunProgram({"/usr/bin/systemd-analyze", "verify", unit});
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  // verify can warn about a line it ignores and still exit with 0, so the error output must be
  // empty as well.
  EXPECT_EQ(r.err, "");
}

// A systemctl of the test's that writes down its arguments and answers
// with the code given.
std::string FakeSystemctl(const test::TempDir& dir, int code) {
  const std::string path = dir / "systemctl";
  // Each run adds one line with its arguments joined by spaces. is-active exits with 3,
  // systemctl's answer for a unit that is not active, whatever code was asked for; other commands
  // exit with code.
  test::WriteText(path, "#!/bin/sh\necho \"$*\" >> \"" + (dir / "calls") + "\"\ncase \"$1\" in is-active) exit 3;; esac\nexit " +
                            std::to_string(code) + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// Splits at line ends and drops a last piece that has none: "a\nb" gives only "a", and an empty
// text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

TEST(SystemdServiceManager, UnitFileAndSystemctlCalls) {
  test::TempDir dir;
  CreateDirectoryTree(dir / "units");
  SystemdServiceManager manager(dir / "units", FakeSystemctl(dir, 0), dir.path());  // systemd runs
  const ServiceDefinition definition{"Tovra", "Tovra receiving station", "/opt/tovra/bin/TovraSrv", {}, {{"TOVRA_HOME", "/srv"}}};
  EXPECT_TRUE(manager.Available(nullptr));
  EXPECT_FALSE(manager.IsInstalled("Tovra"));
  ASSERT_TRUE(manager.Install(definition, true));
  EXPECT_EQ(test::ReadText(dir / "units/Tovra.service"), SystemdUnitText(definition));
  EXPECT_TRUE(manager.IsInstalled("Tovra"));
  EXPECT_TRUE(manager.Start("Tovra"));
  EXPECT_TRUE(manager.Stop("Tovra"));
  // False although the script was made with code 0, because is-active has its own answer.
  EXPECT_FALSE(manager.IsActive("Tovra"));
  EXPECT_TRUE(manager.SetAutoStart("Tovra"));
  EXPECT_TRUE(manager.Uninstall("Tovra"));
  EXPECT_FALSE(PathExists(dir / "units/Tovra.service"));
  // The whole record is compared, so a manager call added above needs its lines here, in order.
  // Available and IsInstalled leave none: they do not ask systemctl. Uninstall accounts for the
  // last three.
  EXPECT_EQ(Lines(test::ReadText(dir / "calls")),
            (std::vector<std::string>{"daemon-reload", "enable --quiet Tovra.service", "start --no-block Tovra.service",
                                      "stop --no-block Tovra.service", "is-active --quiet Tovra.service",
                                      "enable --quiet Tovra.service", "stop --no-block Tovra.service",
                                      "disable --quiet Tovra.service", "daemon-reload"}));
}

// Without systemd a unit left behind is removed as a file, and that is a
// success: no systemctl is asked, which would fail.
TEST(SystemdServiceManager, WithoutSystemdOnlyTheFileGoes) {
  test::TempDir dir;
  CreateDirectoryTree(dir / "units");
  test::WriteText(dir / "not-a-folder", "");
  // The mark has to be a folder: a plain file in its place gives the same answer as nothing at
  // all.
  for (const std::string& mark : {dir / "missing", dir / "not-a-folder"}) {
    SystemdServiceManager manager(dir / "units", FakeSystemctl(dir, 1), mark);
    std::string why;
    EXPECT_FALSE(manager.Available(&why));
    EXPECT_EQ(why, "systemd does not run on this machine (" + mark + " is missing)");
    // Written anew on each pass, since Uninstall took the last one away.
    test::WriteText(dir / "units/Tovra.service", "[Unit]\n");
    EXPECT_TRUE(manager.Uninstall("Tovra"));
    EXPECT_FALSE(PathExists(dir / "units/Tovra.service"));
  }
  // The script makes this file on its first run, so its absence shows that neither pass ran it.
  EXPECT_FALSE(PathExists(dir / "calls"));
}

TEST(SystemdServiceManager, FailuresAreReported) {
  test::TempDir dir;
  CreateDirectoryTree(dir / "units");
  const ServiceDefinition definition{"Tovra", "", "/opt/TovraSrv", {}, {}};
  // This line and the next two break one thing each: systemctl answers 1, systemctl is not there,
  // the unit folder is not there.
  EXPECT_FALSE(SystemdServiceManager(dir / "units", FakeSystemctl(dir, 1)).Install(definition, false));
  EXPECT_FALSE(SystemdServiceManager(dir / "units", dir / "no-such-systemctl").Start("Tovra"));
  EXPECT_FALSE(SystemdServiceManager(dir / "missing", FakeSystemctl(dir, 0)).Install(definition, false));
  // Differs from the good definition only in its relative program, for which there is no unit text
  // to install; the folder and systemctl would both do.
  ServiceDefinition bad = definition;
  bad.program = "TovraSrv";
  EXPECT_FALSE(SystemdServiceManager(dir / "units", FakeSystemctl(dir, 0)).Install(bad, false));
}

TEST(NamedMutex, OneHolderAtATime) {
  test::StationHome home;
  std::unique_ptr<NamedMutex> held = NamedMutex::CreateOwned("TovraTestMutex");
  ASSERT_TRUE(held);
  EXPECT_TRUE(NamedMutexExists("TovraTestMutex"));
  EXPECT_TRUE(NamedMutexExists("Global\\TovraTestMutex"));
  EXPECT_FALSE(NamedMutex::CreateOwned("Global\\TovraTestMutex"));
  EXPECT_FALSE(NamedMutexExists("TovraOtherMutex"));
  held.reset();
  EXPECT_FALSE(NamedMutexExists("TovraTestMutex"));
  // The mutex made here is a temporary and is let go at the end of the statement.
  EXPECT_TRUE(NamedMutex::CreateOwned("TovraTestMutex"));
  // "Global\" is bad because nothing is left once the prefix is gone.
  for (const char* bad : {"", "..", "a/b", "a\\b", "Global\\"}) EXPECT_FALSE(NamedMutex::CreateOwned(bad)) << bad;
}

TEST(NotifyServiceManager, DatagramToTheSocket) {
  const std::string name = "tovra-notify-test-" + std::to_string(getpid());
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  // The name starts at the second byte; the zero before it marks a Linux abstract socket, which
  // leaves no file behind.
  std::memcpy(at.sun_path + 1, name.data(), name.size());
  // The exact length matters: in an abstract name trailing zero bytes count, so binding with the
  // full structure size would make a different address.
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&at),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
            0);
  test::ScopedEnv env("NOTIFY_SOCKET");
  env.Unset();
  EXPECT_FALSE(NotifyServiceManager("READY=1"));
  // The @ stands for the leading zero byte, as systemd writes abstract addresses in this variable.
  env.Set("@" + name);
  ASSERT_TRUE(NotifyServiceManager("READY=1"));
  char buffer[64];
  // Would wait for ever if nothing had been sent, which is why the call above is an ASSERT.
  const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "READY=1");
  // 201 characters do not fit into sun_path, which holds 108 bytes on Linux, so the call has to
  // fail.
  env.Set("/" + std::string(200, 'x'));
  EXPECT_FALSE(NotifyServiceManager("READY=1"));
  close(fd);
}

TEST(StartDetached, NobodysChildInASessionOfItsOwn) {
  test::TempDir dir;
  const std::string script = dir / "detached.sh";
  const std::string out = dir / "out";
  // Fields 4 and 6 of stat are the parent and the session. cut counts spaces, and field 2 is the
  // script's name, so that name must not contain one. The result is renamed into place when
  // complete, so the wait below never finds half of it.
  test::WriteText(script, "#!/bin/sh\n{ readlink /proc/$$/fd/0; cut -d' ' -f4,6 /proc/$$/stat; } > \"" + out +
                              ".part\"\nmv \"" + out + ".part\" \"" + out + "\"\n");
  chmod(script.c_str(), 0755);
  ASSERT_TRUE(StartDetached(script));
  // Waits at most 500 times 10 ms, about five seconds.
  for (int i = 0; i < 500 && !PathExists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::vector<std::string> lines = Lines(test::ReadText(out));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "/dev/null");
  // stol stops at the space: "1 4242" gives parent 1 here and session 4242 on the next line.
  const long parent = std::stol(lines[1]);
  const long session = std::stol(lines[1].substr(lines[1].find(' ') + 1));
  // Not compared with 1, because an orphan may also be handed to a subreaper instead of init.
  EXPECT_NE(parent, static_cast<long>(getpid()));
  EXPECT_NE(session, static_cast<long>(getsid(0)));
}

}  // namespace
}  // namespace tovra
