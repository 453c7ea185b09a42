// The operator's actions on the log lists, apart from the widgets: deleting
// through questions, and which entries View/Play, Enter and a double click
// open.
//
// No question is ever asked under a map's lock: the row is copied and the
// lock released first, since a refresh handled while a box is up would wait
// for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "viewer/model/list_rows.h"

namespace tovra::viewer {

// Asks the operator; answers IDYES, IDNO or IDCANCEL (gui/message_box_type.h).
class Prompt {
 public:
  virtual ~Prompt() = default;
  virtual int Ask(const std::string& text, unsigned type) = 0;
};

// The document's deletions: (key, with the file or files too).
using RemoveLogRow = std::function<void(std::uint32_t, bool)>;

// The questions name how many entries they are about and default to No
// (the entries go, their files stay).
//
// Files list: selected holds the keys in list order. Answers the keys to
// take out of the list: keys, since a reload while a question is up may
// have moved every row.
std::vector<std::uint32_t> DeleteFiles(const std::vector<std::uint32_t>& selected, LogMap& map, Prompt& prompt,
                                       const RemoveLogRow& remove_file_entry);

// Transmissions list: the last answer decides for every selected one, the
// last first; the items leave the list with the document's notices.
void DeleteTransmissions(const std::vector<std::uint32_t>& selected, LogMap& map, Prompt& prompt,
                         const RemoveLogRow& remove_transmission);

enum class OpenAction { None, Open, AskDecode };
// A transmission opens at status 2 or 3 and asks at 5; a file always opens.
OpenAction OpenActionOf(LogPane pane, const LogEntry& entry);
std::string DecodeQuestion(const LogEntry& entry);

// View/Play: a transmissions list opens its first selected item at status 2
// or 3, a files list exactly one selected item.
bool ViewPlayEnabled(LogPane pane, std::size_t selected, const LogEntry* first_selected);
// Enter opens exactly one selected item; the key is consumed either way.
inline bool EnterOpens(std::size_t selected) { return selected == 1; }

}  // namespace tovra::viewer
