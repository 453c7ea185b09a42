// Arbitrary bytes as a script through the whole parser, as an expression text
// with its folding, and as a function declaration. A parsed script must copy
// to an identical tree. Include directives are defused first: the reader's
// own fuzz target covers them, and here they could name any file on the disk
// (an expression text is read without a search path).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "script/front/script_parser.h"
#include "script/front/tests/tree_printer.h"
#include "script/front/tokenizer.h"
#include "values/value_text.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void ParseAsScript(std::string_view input) {
  tovra::SourceFileTable table;
  tovra::ScriptParser parser;
  std::string error;
  const auto script = parser.ParseScript("", input, error, &table);
  if (!script) return;
  Check(error.empty());
  Check(script->kind == tovra::st_block);
  const auto copy = tovra::DeepCopy(script.get());
  Check(tovra::PrintStmt(copy.get()) == tovra::PrintStmt(script.get()));
  for (const tovra::StmtItem* item = script->items.get(); item; item = item->next.get()) {
    Check(item->statement != nullptr);
    if (item->statement->kind == tovra::st_expression) {
      DataValue value;
      tovra::FoldConstant(*item->statement->expression, value);
    }
  }
}

void ParseAsExpression(std::string_view input) {
  tovra::ScriptParser parser;
  std::string error;
  const auto node = parser.ParseExpressionText(input, error);
  Check(!node == !error.empty());
  DataValue value;
  const bool folded = node && tovra::FoldConstant(*node, value);

  // The export reads a C string: the same text when it holds no zero byte.
  if (input.find('\0') == std::string_view::npos) {
    DataValue* exported = nullptr;
    const int result = QSEvalConstExpression(std::string(input).c_str(), &exported);
    Check((result == 0) == folded);
    Check((exported != nullptr) == folded);
    // Compared by text: an array with a hole is unequal even to itself.
    if (exported) Check(DataValueToStringExpression(exported) == DataValueToStringExpression(&value));
    delete exported;
  }
}

void ParseAsDeclaration(std::string_view input) {
  tovra::ScriptParser parser;
  std::string name, error;
  DataType result;
  std::unique_ptr<tovra::ArgumentDeclaration> arguments;
  if (parser.ParseDeclaration(input, name, result, arguments, error)) {
    Check(tovra::IsIdentifier(name));
  } else {
    Check(!error.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool tables = (tovra::BuildTokenTables(), true);
  (void)tables;
  std::string input(reinterpret_cast<const char*>(data), size);
  for (size_t at = input.find("include"); at != std::string::npos; at = input.find("include", at)) {
    input[at + 5] = 'v';  // "inclvde" is a plain identifier
  }
  ParseAsScript(input);
  ParseAsExpression(input);
  ParseAsDeclaration(input);
  return 0;
}
