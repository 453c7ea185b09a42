/*
 * Checks that a named lock lets one viewer run at a time and that a second start can reach the
 * running one. The lock file lies in the folder XDG_RUNTIME_DIR names, or in the station's run
 * folder when that is empty or does not exist. The last test finds the viewer's window by title
 * and reads the restore message from it.
 */
#include "viewer/model/single_instance.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/window_bus.h"
#include "test_support/scoped_env.h"
#include "test_support/station_test.h"
#include "test_support/temp_dir.h"

namespace {

using namespace tovra;
using namespace tovra::viewer;

class SingleInstanceTest : public test::StationTest {
 protected:
  // Declared before xdg_, which reads its path while being built; swapping the two would use a
  // folder object not yet constructed.
  test::TempDir runtime_;
  test::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.path()};
};

TEST_F(SingleInstanceTest, TheUsersRuntimeFolderHoldsOneViewer) {
  EXPECT_EQ(SingleInstancePath(), runtime_.path() + "/TovraVeskalSingleInstanceMutex.lock");
  std::unique_ptr<NamedMutex> first = TakeSingleInstance();
  ASSERT_TRUE(first);
  struct stat info {};
  ASSERT_EQ(stat(SingleInstancePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the user's own";
  EXPECT_FALSE(TakeSingleInstance());
  // The holder must let go first: while first lives, a second take returns null, even within the
  // same process.
  first.reset();
  EXPECT_TRUE(TakeSingleInstance()) << "the lock goes with its holder";
}

TEST_F(SingleInstanceTest, WithoutTheRuntimeFolderTheRunFolderHoldsIt) {
  for (const char* runtime : {"", "/nonexistent-runtime-folder"}) {
    // Overrides the fixture's value for one round of the loop and puts it back at the end.
    test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(SingleInstancePath(), NamedMutexPath("TovraVeskalSingleInstanceMutex")) << runtime;
    std::unique_ptr<NamedMutex> first = TakeSingleInstance();
    ASSERT_TRUE(first) << runtime;
    EXPECT_FALSE(TakeSingleInstance());
  }
}

TEST_F(SingleInstanceTest, ASecondStartAsksTheViewerByItsTitle) {
  EXPECT_FALSE(RaiseRunningViewer("Tovra Receive Log")) << "no viewer runs";
  auto other = MessageWindow::Create("Other", "Something Else", [](const WindowMessage&) { return 0u; });
  auto viewer = MessageWindow::Create("VeskalFrame", "Tovra Receive Log", [](const WindowMessage&) { return 0u; });
  ASSERT_TRUE(other && viewer);
  EXPECT_TRUE(RaiseRunningViewer("Tovra Receive Log"));
  WindowMessage m;
  ASSERT_TRUE(viewer->GetMessage(m, 5000));
  EXPECT_EQ(m.message, RegisterWindowMessage(kRestoreMessageName));
  // A zero timeout is enough here, as the viewer's message has already arrived by then.
  EXPECT_FALSE(other->GetMessage(m, 0));
}

}  // namespace
