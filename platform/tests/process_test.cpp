/*
 * Runs real child programs to check starting, waiting, exit codes and reaping, and the opening of
 * files through xdg-open. A child leaves its evidence in a file in a temporary folder, and a test
 * reads it once Wait() has returned true, because before that it may be incomplete. A failed start
 * is a null pointer; where the reason matters, errno is cleared first and compared afterwards.
 */
#include "platform/process.h"

#include <cerrno>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "platform/command_line.h"
#include "platform/shell_open.h"
#include "platform/tests/probe.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

namespace {

using tovra::test::ProbeProgram;
using tovra::test::ReadText;
using tovra::test::TempDir;
using tovra::test::WriteText;

TEST(Process, ArgumentsArriveExactlyAndNoShellSeesThem) {
  TempDir t;
  const std::string out = t / "args";
  const std::string marker = t / "pwned";
  // Quotes group words and a backslash keeps an inner quote; the rest of the line means something
  // to a shell alone. Had one read it, touch would have created the marker file and the star would
  // have become file names.
  const std::string line = "\"" + ProbeProgram() + "\" args \"" + out +
                           "\" \"two words\" \"say \\\"hi\\\"\" $(touch " + marker + ") `touch " + marker +
                           "` ;|&<> *";
  auto child = tovra::ChildProcess::Spawn(tovra::SplitCommandLine(line), {});
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->Wait());
  EXPECT_EQ(child->ExitCode(), 0u);
  EXPECT_EQ(tovra::test::RecordedArguments(out), (std::vector<std::string>{"two words", "say \"hi\"", "$(touch", marker + ")", "`touch",
                                                     marker + "`", ";|&<>", "*"}));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Process, ExitCodesAndMissingPrograms) {
  auto child = tovra::ChildProcess::Spawn({"sh", "-c", "exit 3"}, {});
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->Wait());
  EXPECT_EQ(child->ExitCode(), 3u);
  // $$ is the shell's own process id, so the child dies by signal 9. Its exit code follows the
  // shell convention of 128 plus the signal, here 137.
  auto killed = tovra::ChildProcess::Spawn({"sh", "-c", "kill -9 $$"}, {});
  ASSERT_TRUE(killed);
  ASSERT_TRUE(killed->Wait());
  EXPECT_EQ(killed->ExitCode(), 128u + 9u);

  errno = 0;
  // The missing program is reported by Spawn itself, not later as a child's exit code.
  EXPECT_EQ(tovra::ChildProcess::Spawn({"tovra-no-such-program"}, {}), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(tovra::ChildProcess::Spawn({}, {}), nullptr);
}

TEST(Process, AKilledRunsWaitReturnsAtOnce) {
  auto child = tovra::ChildProcess::Spawn({"sleep", "600"}, {});
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->Wait(0));
  tovra::KillFlag kill(true);
  tovra::ScopedKillFlag scope(&kill);
  // Set from a second thread, as this one is blocked in Wait. It may also come before Wait begins;
  // the result must be the same.
  std::thread killer([&] { kill.Set(); });
  // False means the wait was broken off. The child still sleeps, hence the SIGKILL below.
  EXPECT_FALSE(child->Wait());
  killer.join();
  ::kill(child->Pid(), SIGKILL);
}

TEST(Process, ChildrenNobodyWaitsForAreReaped) {
  pid_t pid;
  {
    auto child = tovra::ChildProcess::Spawn({"true"}, {});
    ASSERT_TRUE(child);
    // The id is all that outlives the block; the child object goes without a Wait.
    pid = child->Pid();
  }
  // A zombie keeps its /proc entry; the reaper's wait removes it.
  const std::string proc = "/proc/" + std::to_string(pid);
  // Reaping happens in the background, so this polls for up to 1000 times 10 ms, ten seconds.
  for (int i = 0; i < 1000 && std::filesystem::exists(proc); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(std::filesystem::exists(proc));
}

class ShellOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A stand-in for xdg-open that records what it was asked to open.
    const std::string fake = t_ / "bin/xdg-open";
    std::filesystem::create_directories(t_ / "bin");
    // printf repeats its format for each argument, giving the zero-ended form that
    // RecordedArguments splits. The redirection replaces the previous record, and exit code 4
    // marks this script as the one that ran.
    WriteText(fake, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + (t_ / "opened") + "\"\nexit 4\n");
    chmod(fake.c_str(), 0755);
    path_.Set(t_ / "bin:" + std::getenv("PATH"));
  }

  TempDir t_;
  tovra::test::ScopedEnv path_{"PATH"};
};

TEST_F(ShellOpenTest, ProgramsGetTheParametersDocumentsGoToXdgOpen) {
  // The probe takes the first two parameters for itself and records the other two.
  auto program = tovra::ShellOpen(ProbeProgram(), "args \"" + (t_ / "args") + "\" \"a b\" c", "open");
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->Wait());
  EXPECT_EQ(tovra::test::RecordedArguments(t_ / "args"), (std::vector<std::string>{"a b", "c"}));

  WriteText(t_ / "report.pdf", "%PDF");
  // A document's parameters are dropped: the record below holds the path alone.
  auto document = tovra::ShellOpen(t_ / "report.pdf", "ignored", "");
  ASSERT_TRUE(document);
  ASSERT_TRUE(document->Wait());
  EXPECT_EQ(document->ExitCode(), 4u);
  EXPECT_EQ(tovra::test::RecordedArguments(t_ / "opened"), std::vector<std::string>{t_ / "report.pdf"});

  // The verb is compared without case, and an empty one, as above, also opens.
  auto url = tovra::ShellOpen("https://example.org/x", "", "OPEN");
  ASSERT_TRUE(url);
  ASSERT_TRUE(url->Wait());
  EXPECT_EQ(tovra::test::RecordedArguments(t_ / "opened"), std::vector<std::string>{"https://example.org/x"});
}

TEST_F(ShellOpenTest, DocumentsAreNeverStartedAsPrograms) {
  // An executable received file still goes to xdg-open; a relative name is
  // never taken for an option.
  WriteText(t_ / "run.sh", "#!/bin/sh\ntouch \"" + (t_ / "ran") + "\"\n");
  chmod((t_ / "run.sh").c_str(), 0755);
  const struct {
    std::string path;
    // What xdg-open must receive. A relative name gets "./" in front; an absolute path goes
    // unchanged.
    std::string passed;
  } cases[] = {{t_ / "run.sh", t_ / "run.sh"}, {"--help", "./--help"}, {"a b.txt", "./a b.txt"}};
  for (const auto& c : cases) {
    auto opened = tovra::OpenDocument(c.path);
    ASSERT_TRUE(opened) << c.path;
    ASSERT_TRUE(opened->Wait());
    EXPECT_EQ(tovra::test::RecordedArguments(t_ / "opened"), std::vector<std::string>{c.passed});
  }
  EXPECT_FALSE(std::filesystem::exists(t_ / "ran"));
  EXPECT_EQ(tovra::OpenDocument(""), nullptr);
}

TEST_F(ShellOpenTest, Failures) {
  errno = 0;
  EXPECT_EQ(tovra::ShellOpen(t_ / "missing.txt", "", ""), nullptr);
  EXPECT_EQ(errno, ENOENT);
  WriteText(t_ / "doc.txt", "x");
  errno = 0;
  // The file exists, so the verb is what fails here.
  EXPECT_EQ(tovra::ShellOpen(t_ / "doc.txt", "", "print"), nullptr);
  EXPECT_EQ(errno, ENOTSUP);
  EXPECT_EQ(tovra::ShellOpen("", "", ""), nullptr);
}

}  // namespace

namespace {

TEST(Process, AModuleThatLeftAChildToTheReaperStaysLoaded) {
  const std::string path = tovra::test::BuiltFile("ReaperFixture.so");
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto leave = reinterpret_cast<int (*)()>(dlsym(module, "LeaveChildToReaper"));
  ASSERT_NE(leave, nullptr);
  EXPECT_EQ(leave(), 1);
  dlclose(module);
  // Unmapped, its reaper thread would run into freed code.
  void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD gives a handle only for a module that is still mapped. It also adds a reference,
  // which the dlclose below returns.
  EXPECT_NE(still, nullptr);
  if (still) dlclose(still);
}

}  // namespace
