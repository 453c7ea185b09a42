// The Script Folders page's model over a registry of the test's own, with a
// host that writes down what reaches outside the registry.
#include "confpages/model/script_folders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <map>

#include "confpages/framework/tests/page_home.h"
#include "confpages/model/tests/script_folder_store.h"
#include "confpages/model/script_folder_text.h"
#include "platform/home.h"
#include "platform/registry.h"
#include "test_support/refusing_registry.h"

namespace tovra {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Entry = FolderTable::Entry;

// Everything the model asks of the page, in order, as "verb: argument".
class RecordingHost final : public ScriptFoldersHost {
 public:
  void ShowMessage(const std::string& text) override { calls.push_back("message: " + text); }
  void Broadcast(const std::string& message) override { calls.push_back("broadcast: " + message); }
  void SignalEvent(const std::string& event) override { calls.push_back("event: " + event); }
  void Open(const std::string& path) override { calls.push_back("open: " + path); }
  // One list for all kinds of call lets the tests check the order between them, such as save
  // errors before the broadcast and the broadcast before the event.
  std::vector<std::string> calls;
};

// The entries RecordingHost writes for the calls a save makes; their prefixes must match the ones
// in that class.
const std::string kBroadcast = std::string("broadcast: ") + kScriptFoldersRefreshMessage;
const std::string kSignal = std::string("event: ") + kResetScriptFoldersEvent;
const std::string kSaveError = std::string("message: ") + kScriptFoldersSaveError;

class ScriptFolders : public test::PageHome {
 protected:

  // Declared before model_ because members are built in this order and the model is given the host
  // when it is built.
  RecordingHost host_;
  ScriptFoldersModel model_{host_};
};

TEST_F(ScriptFolders, EveryStringValueLoadsWholeHoweverLong) {
  // The name has 305 characters and the text 294, more than a buffer of 256 would hold. An entry
  // cut short would not match the row expected below.
  const std::string long_folder = "/srv/" + std::string(300, 'n');
  const std::string long_text = std::string(280, 's') + ".tvr | $x = 1;";
  test::StoreFolder("/srv/first", "a.tvr");
  test::StoreFolder(long_folder, long_text);
  test::StoreFolder("/srv/after", "b.tvr  |  $y = 2;");
  {
    // A number among the strings has to be passed over. The inner block ends this key object
    // before the model reads the store.
    RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kScriptFoldersPath), ERROR_SUCCESS);
    key.SetDword("/srv/number", 7);
  }
  model_.Reload();
  EXPECT_THAT(model_.Rows(), UnorderedElementsAre(Entry{"/srv/first", "a.tvr"}, Entry{long_folder, long_text},
                                                  Entry{"/srv/after", "b.tvr  |  $y = 2;"}));
  // Loading fills the rows only; pending holds edits that a save has yet to write.
  EXPECT_TRUE(model_.pending().Empty());
}

// The service skips a name that no path can have; the page lists what the
// service watches, so it skips it too, and the folders after it are listed.
TEST_F(ScriptFolders, ANameTooLongForAPathIsNotListedAndTheFoldersAfterItAre) {
  test::StoreFolder("/srv/first", "a.tvr");
  // Five characters more than PATH_MAX, which already counts the closing NUL of a path.
  test::StoreFolder("/srv/" + std::string(PATH_MAX, 'n'), "long.tvr");
  test::StoreFolder("/srv/after", "b.tvr");
  model_.Reload();
  EXPECT_THAT(model_.Rows(), UnorderedElementsAre(Entry{"/srv/first", "a.tvr"}, Entry{"/srv/after", "b.tvr"}));
}

TEST_F(ScriptFolders, AMissingKeyIsMadeAndListsNothing) {
  // Reload creates the key as a side effect, which the Open at the end relies on: nothing else in
  // this test touches the store.
  model_.Reload();
  EXPECT_THAT(model_.Rows(), IsEmpty());
  RegKey key;
  EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, kScriptFoldersPath), ERROR_SUCCESS);
}

TEST_F(ScriptFolders, AListedFolderAddedAgainReplacesItsRowAndPendingEdit) {
  test::StoreFolder("/srv/drop", "old.tvr");
  model_.Reload();
  // Add tells whether it replaced a listed row: false for this new folder, true for /srv/DROP
  // below, which is the same folder as the listed /srv/drop.
  EXPECT_FALSE(model_.Add("/srv/new", "n.tvr"));
  EXPECT_FALSE(model_.Edit("/srv/none", "x.tvr")) << "only listed folders are edited";
  EXPECT_TRUE(model_.Edit("/srv/drop", "edited.tvr"));
  EXPECT_TRUE(model_.Add("/srv/DROP", "again.tvr")) << "the registry's spelling rules: one folder";
  EXPECT_THAT(model_.Rows(), UnorderedElementsAre(Entry{"/srv/DROP", "again.tvr"}, Entry{"/srv/new", "n.tvr"}));
  EXPECT_THAT(model_.pending().Entries(),
              UnorderedElementsAre(Entry{"/srv/DROP", "again.tvr"}, Entry{"/srv/new", "n.tvr"}));
  model_.Save();
  // The value keeps its old spelling /srv/drop, though the row and the pending edit say /srv/DROP:
  // writing to an existing value under another case changes its data and not its name.
  EXPECT_EQ(test::StoredFolders(), (std::map<std::string, std::string>{{"/srv/drop", "again.tvr"}, {"/srv/new", "n.tvr"}}));
  // One broadcast and one signal for the whole save, not one for each edit.
  EXPECT_THAT(host_.calls, ElementsAre(kBroadcast, kSignal));
}

TEST_F(ScriptFolders, DeleteThenAddBeforeSavingWritesTheNewValue) {
  test::StoreFolder("/srv/drop", "old.tvr");
  model_.Reload();
  model_.Delete("/srv/drop");
  EXPECT_THAT(model_.Rows(), IsEmpty());
  // False because the deletion has already taken the row away. The new text also has to replace
  // the pending deletion, or the save would remove the value instead of writing it.
  EXPECT_FALSE(model_.Add("/srv/drop", "new.tvr"));
  model_.Save();
  EXPECT_EQ(test::StoredFolders(), (std::map<std::string, std::string>{{"/srv/drop", "new.tvr"}}));
  EXPECT_TRUE(model_.pending().Empty());
}

TEST_F(ScriptFolders, DeletingOneSpellingRemovesTheValueTheRowShows) {
  test::StoreFolder("/srv/Drop", "a.tvr");
  test::StoreFolder("/srv/keep", "k.tvr");
  model_.Reload();
  // Stored as /srv/Drop and deleted as /srv/drop: the row, and later the stored value, must be
  // found without regard to case, or the save would leave the folder behind.
  model_.Delete("/srv/drop");
  EXPECT_THAT(model_.Rows(), ElementsAre(Entry{"/srv/keep", "k.tvr"}));
  model_.Save();
  EXPECT_EQ(test::StoredFolders(), (std::map<std::string, std::string>{{"/srv/keep", "k.tvr"}}));
  EXPECT_THAT(host_.calls, ElementsAre(kBroadcast, kSignal));
}

TEST_F(ScriptFolders, AnUnchangedEditIsNoEdit) {
  test::StoreFolder("/srv/drop", "a.tvr | $x = 1;");
  model_.Reload();
  EXPECT_FALSE(model_.Edit("/srv/drop", "a.tvr | $x = 1;"));
  EXPECT_TRUE(model_.pending().Empty());
  EXPECT_TRUE(model_.Edit("/srv/drop", "A.tvr | $x = 1;")) << "texts compare exactly";
  EXPECT_THAT(model_.pending().Entries(), ElementsAre(Entry{"/srv/drop", "A.tvr | $x = 1;"}));
}

TEST_F(ScriptFolders, ASaveWithNothingPendingOnlyPostsAndSignals) {
  test::StoreFolder("/srv/drop", "a.tvr");
  model_.Reload();
  model_.Save();
  EXPECT_THAT(host_.calls, ElementsAre(kBroadcast, kSignal));
  EXPECT_EQ(test::StoredFolders(), (std::map<std::string, std::string>{{"/srv/drop", "a.tvr"}}));
}

TEST_F(ScriptFolders, AFolderAddedAndDeletedBeforeTheSaveIsNoSaveError) {
  model_.Reload();
  model_.Add("/srv/brief", "a.tvr");
  // The save now meets a deletion of a value that was never stored. It must take the missing value
  // as done; an error would put a message before the broadcast.
  model_.Delete("/srv/brief");
  model_.Save();
  EXPECT_THAT(host_.calls, ElementsAre(kBroadcast, kSignal));
  EXPECT_THAT(test::StoredFolders(), IsEmpty());
}

TEST_F(ScriptFolders, AStoreThatCannotBeWrittenGivesTheSaveErrorOncePerPendingEntry) {
  // A folder where the store's file should be: the key neither opens nor can be made.
  std::filesystem::create_directories(MachineRegistryPath());
  // Reload keeps quiet about the key it cannot open: the calls checked below begin with the errors
  // of the save.
  model_.Reload();
  EXPECT_THAT(model_.Rows(), IsEmpty());
  model_.Add("/srv/one", "a.tvr");
  model_.Add("/srv/two", "b.tvr");
  // This folder is not listed, yet its deletion becomes a pending entry and so the third save
  // error. In pending an empty text stands for a deletion.
  model_.Delete("/srv/three");
  EXPECT_FALSE(model_.Save());
  // The broadcast and the signal follow even when no edit could be written.
  EXPECT_THAT(host_.calls, ElementsAre(kSaveError, kSaveError, kSaveError, kBroadcast, kSignal));
  EXPECT_THAT(model_.pending().Entries(), UnorderedElementsAre(Entry{"/srv/one", "a.tvr"}, Entry{"/srv/two", "b.tvr"},
                                                               Entry{"/srv/three", ""}))
      << "an edit that was not written stays for the next save";
}

// The key opens but its values cannot be written: the edits that failed stay
// pending with the operator's texts, and a save once the store takes writes
// again stores them.
TEST_F(ScriptFolders, AFailedSaveKeepsItsEditsForTheNextSave) {
  test::StoreFolder("/srv/old", "old.tvr");
  test::StoreFolder("/srv/gone", "gone.tvr");
  model_.Reload();
  // The three edits cover the three things a save can do to the store: make a value, change one
  // and remove one.
  model_.Add("/srv/new", "new.tvr | $x = 1;");
  model_.Edit("/srv/old", "changed.tvr");
  model_.Delete("/srv/gone");
  {
    // Writes are refused while this object lives, so the block's end lets the second save through.
    // The first save must fail on every edit and leave the store as it was.
    test::RefuseValueWrites refuse(MachineRegistryPath());
    EXPECT_FALSE(model_.Save());
  }
  EXPECT_THAT(host_.calls, ElementsAre(kSaveError, kSaveError, kSaveError, kBroadcast, kSignal));
  EXPECT_EQ(test::StoredFolders(),
            (std::map<std::string, std::string>{{"/srv/old", "old.tvr"}, {"/srv/gone", "gone.tvr"}}));
  EXPECT_THAT(model_.pending().Entries(),
              UnorderedElementsAre(Entry{"/srv/new", "new.tvr | $x = 1;"}, Entry{"/srv/old", "changed.tvr"},
                                   Entry{"/srv/gone", ""}));
  // Cleared so that the calls of the second save are checked by themselves.
  host_.calls.clear();
  EXPECT_TRUE(model_.Save());
  EXPECT_THAT(host_.calls, ElementsAre(kBroadcast, kSignal));
  EXPECT_EQ(test::StoredFolders(),
            (std::map<std::string, std::string>{{"/srv/old", "changed.tvr"}, {"/srv/new", "new.tvr | $x = 1;"}}));
  EXPECT_TRUE(model_.pending().Empty());
}

TEST(FolderTable, WalksChainsInOrderEachFromItsNewestFolder) {
  // "a" and "r" share chain 12 (97 and 114 mod 17), "b" is alone in chain 13.
  ASSERT_EQ(FolderTable::Hash("a") % FolderTable::kBuckets, 12u);
  ASSERT_EQ(FolderTable::Hash("r") % FolderTable::kBuckets, 12u);
  FolderTable table;
  table.Set("b", "1");
  table.Set("a", "2");
  table.Set("r", "3");
  // Chain 12 comes before chain 13 although "b" was set first. Within chain 12 "r" precedes "a",
  // because a new folder goes to the front.
  EXPECT_THAT(table.Entries(), ElementsAre(Entry{"r", "3"}, Entry{"a", "2"}, Entry{"b", "1"}));
  // "A" names the folder held as "a", so its text and its spelling are replaced in place instead
  // of a fourth entry being made.
  table.Set("A", "4");
  EXPECT_THAT(table.Entries(), ElementsAre(Entry{"r", "3"}, Entry{"A", "4"}, Entry{"b", "1"}))
      << "a folder held keeps its place";
  EXPECT_EQ(FolderTable::Hash("/Srv/Drop"), FolderTable::Hash("/srv/drop"));
  // Takes the front entry of chain 12 away; "a" behind it must still be found afterwards.
  EXPECT_TRUE(table.Remove("R"));
  EXPECT_FALSE(table.Remove("r"));
  ASSERT_NE(table.Find("a"), nullptr);
  EXPECT_EQ(*table.Find("a"), "4");
}

TEST(StoredText, SplitAndJoin) {
  // Blanks before the initialization are dropped, and when nothing is left of it the bar is left
  // out too: three blanks and a tab give plain "a.tvr".
  const struct {
    std::string script, init, joined;
  } joins[] = {
      {"a.tvr", "  $x=1;", "a.tvr | $x=1;"},
      {"a.tvr", "", "a.tvr"},
      {"a.tvr", "   \t", "a.tvr"},
  };
  for (const auto& c : joins) EXPECT_EQ(JoinStoredText(c.script, c.init), c.joined) << c.script << "|" << c.init;

  // Only the first bar splits, so "b | c" stays whole. Blanks around that bar are dropped, while a
  // text without a bar is all script and keeps its blanks.
  const struct {
    std::string text, script, init;
  } splits[] = {
      {"a.tvr   |  b | c", "a.tvr", "b | c"},
      {"a.tvr", "a.tvr", ""},
      {"a.tvr |", "a.tvr", ""},
      {"  a.tvr  ", "  a.tvr  ", ""},
      {"| $x=1;", "", "$x=1;"},
  };
  for (const auto& c : splits) {
    const StoredText split = SplitStoredText(c.text);
    EXPECT_EQ(split.script, c.script) << c.text;
    EXPECT_EQ(split.initialization, c.init) << c.text;
  }
  // What the dialog opens and stores again without a change.
  const StoredText opened = SplitStoredText("a.tvr   |  b | c");
  // The result is not the text that went in: the uneven blanks around the first bar have become
  // one on each side. Since texts compare exactly, Edit would count this as a change.
  EXPECT_EQ(JoinStoredText(opened.script, opened.initialization), "a.tvr | b | c");
}

class OpenScript : public test::PageHome {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(first_);
    std::filesystem::create_directories(second_ + "/sub");
    // The script exists under second_ only, so finding it shows that the search went on past
    // first_.
    test::WriteText(second_ + "/sub/run.tvr", "");
  }
  static void SetScriptPaths(const std::string& paths) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("ScriptPaths", paths), ERROR_SUCCESS);
  }

  RecordingHost host_;
  // Both paths are built from dir_, so the base class must have set it by the time these members
  // are built, which is before SetUp runs.
  const std::string first_ = dir_ / "first";
  const std::string second_ = dir_ / "second";
};

TEST_F(OpenScript, ResolvesAlongTheSearchListAsTheEngineDoes) {
  const std::string found = second_ + "/sub/run.tvr";
  // The list is split at commas, entries are trimmed and empty ones skipped, and a closing slash
  // is not doubled. A relative name found nowhere gives an empty path, as an empty name does. An
  // absolute name comes back unchanged, whether the file exists or not.
  const struct {
    std::string script, search, path;
  } cases[] = {
      {"sub/run.tvr", first_ + "," + second_ + "/", found},
      {"sub/run.tvr", " , " + first_ + " ,, " + second_ + " ", found},
      {"sub/run.tvr", first_, ""},
      {found, first_, found},
      {"/no/such/script.tvr", first_ + "," + second_, "/no/such/script.tvr"},
      {"", second_, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveScriptPath(c.script, c.search), c.path) << c.script << " in " << c.search;
}

TEST_F(OpenScript, OpensTheScriptOfTheStoredTextThatTheServiceWouldRun) {
  ScriptFoldersModel model(host_);
  model.OpenScript("sub/run.tvr | $x = 1;");  // no ScriptPaths: as it stands
  SetScriptPaths(first_ + "," + second_ + "/");
  // The same model now gives the full path, so the search list is read when a script is opened and
  // not when the model is built.
  model.OpenScript("sub/run.tvr   | $x = 1;");
  model.OpenScript("sub/none.tvr");
  model.OpenScript(" | $x = 1;");
  // Four calls but two opens: a script that is not found and a text without a script name open
  // nothing, and neither brings up a message.
  EXPECT_THAT(host_.calls, ElementsAre("open: sub/run.tvr", "open: " + second_ + "/sub/run.tvr"));
}

}  // namespace
}  // namespace tovra
