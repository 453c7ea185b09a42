/*
 * Carries out deletions chosen in the lists and decides what opening an entry does. Both delete
 * functions ask at most once, look each key up in the map, skip those that have gone and pass the
 * rest to the caller's callback, with Yes meaning the files go too. DeleteFiles calls back inside
 * its loop, while DeleteTransmissions collects ids first and calls back after the last answer.
 */
#include "viewer/model/list_actions.h"

#include <optional>

#include "gui/message_box_type.h"

namespace tovra::viewer {
namespace {

// No is the default: a slip of Enter keeps the received files.
constexpr unsigned kQuestion = gui::MB_YESNOCANCEL | gui::MB_ICONQUESTION | gui::MB_DEFBUTTON2;

// "1,000": the count as the question names it.
std::string CountText(std::size_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so an insertion does not shift the positions still to come: 1234567
  // takes a comma at 4, then at 1.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), 1, ',');
  return digits;
}

bool IsComplete(std::int32_t status) { return status == 2 || status == 3; }

}  // namespace

std::vector<std::uint32_t> DeleteFiles(const std::vector<std::uint32_t>& selected, LogMap& map, Prompt& prompt,
                                       const RemoveLogRow& remove_file_entry) {
  std::vector<std::uint32_t> removed;
  const std::size_t n = selected.size();
  int answer = gui::IDNO;
  if (n > 1) {
    answer = prompt.Ask("Delete the " + CountText(n) + " selected files\n(in addition to the log entries)?\n",
                        kQuestion);
    if (answer == gui::IDCANCEL) return removed;
  }
  for (std::uint32_t key : selected) {
    const std::optional<LogEntry> row = map.Find(key);
    // A key that left the map, perhaps while the question was up, is neither deleted nor reported
    // as removed.
    if (!row) continue;
    if (n == 1) {
      answer = prompt.Ask("Delete the file <" + row->file_name + ">\n(in addition to the log entry)?\n", kQuestion);
      if (answer == gui::IDCANCEL) continue;
    }
    remove_file_entry(key, answer == gui::IDYES);
    removed.push_back(key);
  }
  return removed;
}

void DeleteTransmissions(const std::vector<std::uint32_t>& selected, LogMap& map, Prompt& prompt,
                         const RemoveLogRow& remove_transmission) {
  const std::size_t n = selected.size();
  int answer = gui::IDNO;
  if (n > 1) {
    answer = prompt.Ask("Delete the files from the " + CountText(n) +
                            " selected publications\n(in addition to the log entries)?\n",
                        kQuestion);
    if (answer == gui::IDCANCEL) return;
  }
  std::vector<std::uint32_t> ids;
  for (std::uint32_t key : selected) {
    const std::optional<LogEntry> row = map.Find(key);
    if (!row) continue;
    if (n == 1)
      answer = prompt.Ask("Delete files from the publication <" + row->name + ">\n(in addition to the log entries)?\n",
                          kQuestion);
    // The callback gets the row's transmission id, not the key it was found under.
    ids.push_back(row->trans_id);
  }
  // Catches Cancel for a single selection, whose id is already collected but not yet acted on.
  if (answer == gui::IDCANCEL) return;
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) remove_transmission(*it, answer == gui::IDYES);
}

OpenAction OpenActionOf(LogPane pane, const LogEntry& entry) {
  if (pane == LogPane::Files || IsComplete(entry.status)) return OpenAction::Open;
  // A transmission at status 0, 1 or 4 does nothing when opened.
  return entry.status == 5 ? OpenAction::AskDecode : OpenAction::None;
}

std::string DecodeQuestion(const LogEntry& entry) { return "Decode Publication <" + entry.name + ">?\n"; }

bool ViewPlayEnabled(LogPane pane, std::size_t selected, const LogEntry* first_selected) {
  if (pane == LogPane::Files) return selected == 1;
  // Only the first selected entry's status counts; a null entry disables the command.
  return selected >= 1 && first_selected && IsComplete(first_selected->status);
}

}  // namespace tovra::viewer
