/*
 * Checks the rules for deleting and opening rows of the log lists, without any window. The delete
 * functions ask one question through a Prompt and then call the given function for the rows to
 * remove, with the key and whether the file goes too. ScriptedPrompt plays the operator, and the
 * calls are recorded in order. OpenActionOf, ViewPlayEnabled and EnterOpens are checked as plain
 * functions of the pane, the entry and the number of rows selected.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "gui/message_box_type.h"
#include "viewer/model/list_actions.h"

namespace {

using namespace tovra;
using namespace tovra::viewer;

// Answers in turn; notes every question, and whether the map was free then.
class ScriptedPrompt final : public Prompt {
 public:
  // Keeps a reference to the map, which must outlive the prompt. The script must hold an answer
  // for each question asked.
  ScriptedPrompt(LogMap& map, std::deque<int> answers) : map_(map), answers_(std::move(answers)) {}
  int Ask(const std::string& text, unsigned type) override {
    questions.push_back(text);
    EXPECT_EQ(type, gui::MB_YESNOCANCEL | gui::MB_ICONQUESTION | gui::MB_DEFBUTTON2) << "No is the default";
    // A question under the map's lock would hang here.
    map_.Size();
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  std::vector<std::string> questions;

 private:
  LogMap& map_;
  std::deque<int> answers_;
};

// One text serves as both name and file name, so a test sees it whichever of the two the code
// under test shows.
LogEntry Row(const char* name, std::int32_t status, std::uint32_t trans_id) {
  LogEntry e;
  e.name = std::string(name);
  e.file_name = std::string(name);
  e.status = status;
  e.trans_id = trans_id;
  return e;
}

using Removed = std::vector<std::pair<std::uint32_t, bool>>;

struct OneFileCase {
  int answer;
  Removed removed;
  std::vector<std::uint32_t> keys;
};

TEST(DeleteFlows, OneFile) {
  // Yes removes the entry and the file, No the entry alone, Cancel nothing. DeleteFiles returns
  // the keys it removed, so Cancel gives an empty list.
  const OneFileCase cases[] = {
      {gui::IDYES, {{7, true}}, {7}},
      {gui::IDNO, {{7, false}}, {7}},
      {gui::IDCANCEL, {}, {}},
  };
  for (const OneFileCase& c : cases) {
    LogMap map;
    // The name looks like markup and must reach the question unchanged.
    map.Put(7, Row("<b>x", 1, 3));
    ScriptedPrompt prompt(map, {c.answer});
    Removed removed;
    const auto keys = DeleteFiles({7}, map, prompt, [&](std::uint32_t k, bool f) { removed.push_back({k, f}); });
    EXPECT_EQ(removed, c.removed) << c.answer;
    EXPECT_EQ(keys, c.keys) << c.answer;
    EXPECT_EQ(prompt.questions, std::vector<std::string>{"Delete the file <<b>x>\n(in addition to the log entry)?\n"});
  }
}

TEST(DeleteFlows, SeveralFilesOneQuestion) {
  LogMap map;
  map.Put(1, Row("a", 2, 3));
  map.Put(2, Row("b", 2, 3));
  ScriptedPrompt prompt(map, {gui::IDYES});
  Removed removed;
  const auto keys =
      DeleteFiles({1, 9, 2}, map, prompt, [&](std::uint32_t k, bool f) { removed.push_back({k, f}); });
  // The question counts the selection, 3, although key 9 has no row and only two rows are removed.
  EXPECT_EQ(prompt.questions,
            std::vector<std::string>{"Delete the 3 selected files\n(in addition to the log entries)?\n"});
  EXPECT_EQ(removed, (Removed{{1, true}, {2, true}}));  // the missing row is skipped
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{1, 2}));
}

// The question names the count, with its thousands marked.
TEST(DeleteFlows, TheQuestionNamesTheCount) {
  LogMap map;
  std::vector<std::uint32_t> keys;
  for (std::uint32_t key = 1; key <= 1000; ++key) {
    map.Put(key, Row("f", 2, 3));
    keys.push_back(key);
  }
  // Cancel ends the flow right after the question. Its text is all that matters here, so the
  // removal function does nothing.
  ScriptedPrompt files(map, {gui::IDCANCEL});
  DeleteFiles(keys, map, files, [](std::uint32_t, bool) {});
  EXPECT_EQ(files.questions,
            std::vector<std::string>{"Delete the 1,000 selected files\n(in addition to the log entries)?\n"});
  ScriptedPrompt publications(map, {gui::IDCANCEL});
  DeleteTransmissions({1, 2}, map, publications, [](std::uint32_t, bool) {});
  EXPECT_EQ(publications.questions,
            std::vector<std::string>{"Delete the files from the 2 selected publications\n(in addition to the log entries)?\n"});
}

struct TransmissionsCase {
  std::vector<std::uint32_t> selected;
  std::deque<int> answers;
  std::size_t questions;
  Removed removed;
};

TEST(DeleteFlows, Transmissions) {
  // Rows are removed from the last selected to the first, unlike in DeleteFiles, which keeps the
  // order of the selection. A Yes or No covers the whole selection, so one answer is enough for
  // three rows.
  const TransmissionsCase cases[] = {
      {{10, 11, 12}, {gui::IDYES}, 1, {{12, true}, {11, true}, {10, true}}},
      {{10, 11, 12}, {gui::IDNO}, 1, {{12, false}, {11, false}, {10, false}}},
      {{10, 11, 12}, {gui::IDCANCEL}, 1, {}},
      {{11}, {gui::IDYES}, 1, {{11, true}}},
      {{11}, {gui::IDCANCEL}, 1, {}},
  };
  for (const TransmissionsCase& c : cases) {
    LogMap map;
    // Filled anew for each case, with the transmission id as the key.
    for (std::uint32_t id : {10u, 11u, 12u}) map.Put(id, Row("p", 2, id));
    ScriptedPrompt prompt(map, c.answers);
    Removed removed;
    DeleteTransmissions(c.selected, map, prompt, [&](std::uint32_t k, bool f) { removed.push_back({k, f}); });
    EXPECT_EQ(prompt.questions.size(), c.questions);
    EXPECT_EQ(removed, c.removed);
  }
}

struct OpenCase {
  LogPane pane;
  std::int32_t status;
  std::size_t selected;
  OpenAction action;
  bool view_play;
};

TEST(OpenRules, ViewPlayAndOpen) {
  // In the transmissions list the status decides: 1 opens nothing, 2 and 3 open, and 5 asks about
  // decoding first. A file opens even at status 1. View/Play accepts two selected transmissions
  // but not two files, and an empty selection turns it off although the entry itself could be
  // opened.
  const OpenCase cases[] = {
      {LogPane::Transmissions, 1, 1, OpenAction::None, false},
      {LogPane::Transmissions, 2, 1, OpenAction::Open, true},
      {LogPane::Transmissions, 3, 2, OpenAction::Open, true},
      {LogPane::Transmissions, 5, 1, OpenAction::AskDecode, false},
      {LogPane::Transmissions, 2, 0, OpenAction::Open, false},
      {LogPane::Files, 1, 1, OpenAction::Open, true},
      {LogPane::Files, 2, 2, OpenAction::Open, false},
  };
  for (const OpenCase& c : cases) {
    const LogEntry e = Row("p", c.status, 1);
    EXPECT_EQ(OpenActionOf(c.pane, e), c.action) << c.status;
    // With nothing selected there is no entry to pass, hence the null pointer.
    EXPECT_EQ(ViewPlayEnabled(c.pane, c.selected, c.selected ? &e : nullptr), c.view_play)
        << static_cast<int>(c.pane) << " " << c.status << " " << c.selected;
  }
  // Enter depends on the number of rows selected: one opens, two do not.
  EXPECT_FALSE(EnterOpens(2));
  EXPECT_TRUE(EnterOpens(1));
  EXPECT_EQ(DecodeQuestion(Row("<News>", 5, 1)), "Decode Publication <<News>>?\n");
}

}  // namespace
