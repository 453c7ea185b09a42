// A script folder's value data and a dropped file's name: the data splits
// into a trimmed script path and the rest, and a name either stands whole in
// the raw string of the run's text, which it cannot close or leave, or gets no
// text. Input: the value data, a NUL, the file name.
#include "service/script_folder_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view value = input.substr(0, nul);
  const std::string_view name = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  const tovra::ScriptFolderData split = tovra::SplitScriptFolderData(value);
  const std::size_t bar = value.find('|');
  if (bar != std::string_view::npos && split.initialization != value.substr(bar + 1)) std::abort();
  if (value.substr(0, bar).find(split.script) == std::string_view::npos) std::abort();
  for (const char end : {split.script.empty() ? 'x' : split.script.front(), split.script.empty() ? 'x' : split.script.back()})
    if (end == ' ' || (end >= '\t' && end <= '\r')) std::abort();

  const std::string target = "/drop/Process/" + std::string(name);
  const auto text = tovra::DroppedFileInit(target, split.initialization);
  const bool breaks_out = target.find_first_of("\"\r\n") != std::string::npos;
  if (text.has_value() == breaks_out) std::abort();
  if (text) {
    const std::string head = "$Filename = #\"";
    // The raw string closes exactly after the whole path.
    if (text->compare(0, head.size(), head) != 0 || text->find('"', head.size()) != head.size() + target.size())
      std::abort();
    if (text->substr(head.size() + target.size()) != "\";" + split.initialization) std::abort();
  }
  const std::string shown = tovra::ShownName(name);
  if (shown.find_first_of("\r\n") != std::string::npos) std::abort();
  return 0;
}
