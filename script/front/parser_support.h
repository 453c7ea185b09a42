// Pieces the parser's source files share: the guards of a parse and of one
// nesting level, and small tests on tokens and nodes.
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "script/front/script_parser.h"

namespace tovra {

// Marks a parse in progress and gives it its table; clears both at its end.
class ScriptParser::Parse {
 public:
  Parse(ScriptParser& parser, SourceFileTable* table) : parser_(parser) {
    parser_.busy_ = true;
    parser_.table_ = table;
    parser_.depth_ = 0;
  }
  ~Parse() {
    parser_.busy_ = false;
    parser_.table_ = nullptr;
  }
  Parse(const Parse&) = delete;
  Parse& operator=(const Parse&) = delete;

 private:
  ScriptParser& parser_;
};

class ScriptParser::Nesting {
 public:
  explicit Nesting(int& depth) : depth_(depth) { ++depth_; }
  ~Nesting() { --depth_; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  int& depth_;
};

inline constexpr std::string_view kTooDeep = "Statements or expressions nested too deeply.";

inline const Token* After(const Token* tok) { return tok ? tok->next.get() : nullptr; }

inline bool Is(const Token* tok, int32_t code) { return tok && tok->code == code; }

// "void" to "array"; "of" continues a type but starts none.
inline bool IsTypeWord(const Token* tok) {
  return tok && tok->code >= tk_void && tok->code <= tk_array;
}

inline bool IsLValue(const ExprNode& node) {
  return node.kind == ex_variable || node.kind == ex_index;
}

// Runs one public entry point; an allocation failure anywhere in it becomes
// the parse's error instead of escaping to the caller.
template <class Result, class Body>
Result CatchMemoryError(std::string& error, Result failed, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    error = "Memory error.";
    return failed;
  }
}

}  // namespace tovra
