// Arbitrary bytes as a script text through the reader, and as one line through
// the tokenizer and the literal helpers. Includes are searched in a folder
// that does not exist; a text that could still name a real file (an absolute
// name, or one climbing with "..") is only tokenized, since a file such as
// /proc/self/pagemap would read as one endless line.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "script/front/source_file_table.h"
#include "script/front/source_reader.h"
#include "script/front/tokenizer.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool MayNameARealFile(std::string_view input) {
  for (std::string_view risky : {"\"/", "</", ".."}) {
    if (input.find(risky) != std::string_view::npos) return true;
  }
  return false;
}

void ReadAsScript(std::string_view input) {
  tovra::SourceFileTable table;
  table.search_path = "/nonexistent-script-folder";
  tovra::SourceReader reader(&table);
  std::unique_ptr<tovra::Token> head;
  tovra::TokenTail tail = &head;
  std::string error;
  const bool ok = reader.ReadTextTokens(tail, error, input, "Initialization String");
  Check(ok == error.empty());
  Check(ok || error.rfind("Preprocessor Error: ", 0) == 0);
  for (const tovra::Token* t = head.get(); t; t = t->next.get()) {
    Check(t->code < 100 || t->text.empty());
    Check(t->file >= 1);
  }
}

void TokenizeAsOneLine(std::string_view line, int* comment_state) {
  std::string text, error;
  int32_t code = 0;
  size_t cursor = 0;
  for (;;) {
    const size_t before = cursor;
    const bool got = tovra::NextToken(text, code, line, cursor, error, comment_state);
    Check(cursor <= line.size());
    if (!got) break;
    Check(cursor > before);
    Check(error.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool tables = (tovra::BuildTokenTables(), true);
  (void)tables;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (!MayNameARealFile(input)) ReadAsScript(input);
  TokenizeAsOneLine(input, nullptr);
  int comment_state = 0;
  TokenizeAsOneLine(input, &comment_state);

  std::string unescaped;
  if (!tovra::UnescapeStringLiteral(input, unescaped)) Check(unescaped.empty());
  tovra::LiteralToInt64(input);
  tovra::IsIdentifier(input);
  return 0;
}
