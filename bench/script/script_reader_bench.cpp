// Every script run reads its whole text into tokens before it parses, so the
// reader's throughput bounds how fast a short script can start.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "script/front/source_file_table.h"
#include "script/front/source_reader.h"
#include "script/front/tokenizer.h"

namespace {

// The four texts repeat in order, so 100 lines hold 25 of each. The third one contains a line
// break of its own, which makes 125 line ends in that text.
std::string Script(int lines) {
  static const char* const kLines[] = {
      "function int Add( int a, int b = 0x10 ) { return a + b; }  // sum\r\n",
      "string s = \"tab\\there \\x41 and \\101\"; string r = #\"C:\\raw\\path\";\r\n",
      "/* a comment that runs\r\n   over two lines */ map of array m = [\"k\" => {1,,2}];\r\n",
      "for( i = 0; i <= 100 && !done; i += 1 ) { total = total + Add( i, 007 ); }\r\n",
  };
  std::string text;
  for (int i = 0; i < lines; ++i) text += kLines[i % 4];
  return text;
}

void BM_ReadTextTokens(benchmark::State& state) {
  // Done once before the timed loop, so the tables' cost is not measured.
  tovra::BuildTokenTables();
  const std::string text = Script(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new table, reader and list for each pass keep earlier tokens out of it. Building and
    // freeing them counts in the time.
    tovra::SourceFileTable table;
    tovra::SourceReader reader(&table);
    std::unique_ptr<tovra::Token> head;
    tovra::TokenTail tail = &head;
    std::string error;
    if (!reader.ReadTextTokens(tail, error, text, "Initialization String")) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(head);
  }
  // Bytes per second let the 100 and 10000 line runs be compared directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadTextTokens)->Arg(100)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
