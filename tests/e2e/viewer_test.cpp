// The viewer over what the station received: two files sent with tovra-send
// are listed under their receive folder, their transmission as Complete,
// and deleting one with Yes removes the file and its row.
#include "tests/e2e/e2e_station.h"

#include <QApplication>
#include <QItemSelectionModel>

#include <filesystem>
#include <memory>

#include "gui/message_box_type.h"
#include "gui/tests/recorded_boxes.h"
#include "gui/tests/test_application.h"
#include "viewer/model/frame_commands.h"
#include "viewer/model/tree_build.h"
#include "viewer/ui/list_pane.h"
#include "viewer/ui/main_frame.h"
#include "viewer/ui/tree_pane.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// Runs the real main frame inside the test process, over the files and database rows that a
// station has just produced.
class Viewer : public LoggingStationTest {
 protected:
  void TearDown() override {
    // The frame goes first, while the station's surroundings that it reads from are still set up.
    frame_.reset();
    LoggingStationTest::TearDown();
  }
  // Waits for the document's work first, then handles events several times, as handling one can
  // queue another. Needed after each action before a list is read.
  void Settle() {
    frame_->document().WaitUntilIdle();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  // The texts as the list's model shows them, from the top row down, so comparisons also check the
  // order.
  static std::vector<std::string> Column(tovra::viewer::CListPane& pane, int column) {
    std::vector<std::string> out;
    for (int r = 0; r < pane.model()->rowCount(); ++r)
      out.push_back(pane.model()->index(r, column).data().toString().toStdString());
    return out;
  }

  // Declared before frame_ and so destroyed after it: widgets must not outlive the QApplication.
  tovra::gui::test::WithApplication app_;
  std::unique_ptr<tovra::viewer::CMainFrame> frame_;
};

TEST_F(Viewer, ListsWhatTheStationReceivedAndDeletesAFileWithItsRow) {
  using namespace tovra::viewer;
  StartStation();
  const std::vector<std::string> files = {SourceFile("a.bin", 30 * 1024), SourceFile("b.bin", 20 * 1024)};
  const std::uint32_t id = Send(to_, {}, files);
  EXPECT_EQ(WaitForChain(id).status, 2);
  const std::string folder = Folder() + "/recv";
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder + "/a.bin") && fs::exists(folder + "/b.bin"); }));
  // The id is unsigned here but compared as a signed 32-bit number: 4294967295 would be looked up
  // as -1.
  const std::string row = "TransID = " + std::to_string(static_cast<std::int32_t>(id));
  // The files can be on disk before their rows are written, so both rows and the transmission's
  // status are awaited before the viewer opens and reads them.
  ASSERT_TRUE(WaitUntil([&] { return PollQuery("SELECT COUNT(*) FROM ReceivedFiles WHERE " + row) == "2"; }));
  ASSERT_TRUE(WaitUntil([&] { return PollQuery("SELECT Status FROM Transmissions WHERE " + row) == "2"; }));

  frame_ = std::make_unique<CMainFrame>();
  frame_->ActivateFrame();
  Settle();
  CTreePane& tree = frame_->tree();
  const PathNode* node = FindDirectory(tree.top(), folder);
  ASSERT_NE(node, nullptr) << folder;
  // Selecting the folder in the tree is what fills the file list, hence the second Settle.
  tree.setCurrentItem(tree.ItemOf(node));
  Settle();
  ExploreFilesListPane& list = frame_->files();
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"Complete", "Complete"}));

  frame_->SwitchToTab(1);
  Settle();
  TransmissionListPane& transmissions = frame_->transmissions();
  EXPECT_EQ(Column(transmissions, 1), std::vector<std::string>{"Complete"});

  // Back to the files, so that the delete command meets the file list and not the transmissions.
  frame_->SwitchToTab(0);
  Settle();
  // Row 0 is a.bin, as the comparison of column 0 above made sure.
  list.selectionModel()->select(list.model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  tovra::gui::test::RecordedBoxes boxes;
  // The answer must be in place before the command runs, since the question is asked within it.
  boxes.answers = {tovra::gui::IDYES};
  EXPECT_TRUE(frame_->Command(ID_DELETE));
  Settle();
  // Exactly one question for the one file selected.
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_FALSE(fs::exists(folder + "/a.bin"));
  EXPECT_TRUE(fs::exists(folder + "/b.bin"));
  // The database is asked as well as the list, so a row that was only hidden from view would fail
  // here.
  EXPECT_EQ(Query("SELECT FilePath FROM ReceivedFiles WHERE " + row), folder + "/b.bin");
  EXPECT_EQ(Column(list, 0), std::vector<std::string>{"b.bin"});
}

}  // namespace
