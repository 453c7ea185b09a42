// Feeds arbitrary text to the reader of the receive log's pending journal
// (its rows carry a sender's names and paths). Beyond crashes and sanitizer
// reports it checks that every row read is written back as a line that
// reads as the same row, and that no line past the bound is taken.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "outside/reception_log/pending_rows.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "pending rows fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t skipped = 0;
  for (const tovra::PendingRow& row : tovra::ParsePendingRows(text, &skipped)) {
    const std::string line = tovra::PendingLine(row);
    Check(!line.empty() && line.back() == '\n', "a row written without its line end");
    tovra::PendingRow again;
    Check(tovra::ParsePendingLine(line.substr(0, line.size() - 1), again), "a row written does not read back");
    Check(again == row, "a row reads back as another");
  }
  Check(skipped <= size, "more lines skipped than bytes");
  return 0;
}
