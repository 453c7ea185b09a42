// Builds the syntax tree from tokens: types, declaration texts, argument
// lists, expressions with their constant folding, and whole scripts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "script/front/source_file_table.h"
#include "script/front/syntax_tree.h"
#include "script/front/token.h"
#include "values/data_type.h"
#include "values/data_value.h"

namespace tovra {

// Statements and expressions nest at most this deep in the parser's own
// recursion (every parenthesis, operand of a prefix operator or cast, index,
// argument, constant entry, nested statement ...), so that hostile input fails
// with a syntax error instead of exhausting the stack.
inline constexpr int kMaxParseNesting = 256;
// No expression tree grows taller than this. Chains such as a + b + c + ...
// deepen the tree without deepening the parse, and the code that frees,
// copies, folds or evaluates a tree recurses once per level of it.
inline constexpr int kMaxExpressionHeight = 1024;

class ScriptParser {
 public:
  ScriptParser() = default;
  ScriptParser(const ScriptParser&) = delete;
  ScriptParser& operator=(const ScriptParser&) = delete;

  // The initialization text's statements, then the script file's, as one
  // block. Null with an empty error when there are no tokens at all.
  std::unique_ptr<StmtNode> ParseScript(const std::string& file_name, std::string_view init_text,
                                        std::string& error, SourceFileTable* table);
  // With no token it answers true and no statement.
  bool ParseStatement(const Token* first, std::unique_ptr<StmtNode>& statement,
                      const Token*& next, std::string& error);

  // One whole expression (commas allowed) from a text; positions are not kept.
  std::unique_ptr<ExprNode> ParseExpressionText(std::string_view text, std::string& error);

  // A function's declaration text such as "int Count( dynamic Value )".
  bool ParseDeclaration(std::string_view text, std::string& name, DataType& return_type,
                        std::unique_ptr<ArgumentDeclaration>& arguments, std::string& error);

  // A first token that is no type word gives no type and is not consumed.
  bool ParseType(const Token* first, std::optional<DataType>& type, const Token*& next,
                 std::string& error);
  bool ParseArgumentList(const Token* first, std::unique_ptr<ArgumentDeclaration>& list,
                         const Token*& next, std::string& error);
  // Levels 0 (primary) to 10 (comma list).
  bool ParseExpression(int level, const Token* first, std::unique_ptr<ExprNode>& node,
                       const Token*& next, std::string& error);
  bool ParseCallArguments(const Token* first, std::unique_ptr<ExprItem>& list,
                          const Token*& next, std::string& error);

 private:
  // An expression under construction with the height of its tree.
  struct Expr {
    std::unique_ptr<ExprNode> node;
    int height = 0;
  };

  class Parse;  // marks a parse in progress for its lifetime
  class Nesting;  // one level of recursion for its lifetime

  bool Level(int level, const Token*& tok, Expr& out, std::string& error);
  bool List(const Token*& tok, Expr& out, std::string& error);
  bool Assignment(const Token*& tok, Expr& out, std::string& error);
  bool Conditional(const Token*& tok, Expr& out, std::string& error);
  bool Binary(int level, const Token*& tok, Expr& out, std::string& error);
  bool Unary(const Token*& tok, Expr& out, std::string& error);
  bool Primary(const Token*& tok, Expr& out, std::string& error);
  bool IndexSuffixes(const Token* at, const Token*& tok, Expr& io, std::string& error);
  bool CallArguments(const Token*& tok, std::unique_ptr<ExprItem>& list, int& height,
                     std::string& error);
  bool Constant(const Token*& tok, Expr& out, std::string& error);
  // Parses one level-`level` expression one nesting level deeper.
  bool Nested(int level, const Token*& tok, Expr& out, std::string& error);
  // A new node of `kind` at `at` above `children`; false when it grows too tall.
  bool Join(Expr& out, int32_t kind, int32_t op, const Token* at,
            std::initializer_list<Expr*> children, std::string& error);
  bool Type(const Token*& tok, std::optional<DataType>& type, std::string& error);
  bool Arguments(const Token*& tok, std::unique_ptr<ArgumentDeclaration>& list,
                 std::string& error);

  bool Statement(const Token*& tok, std::unique_ptr<StmtNode>& out, std::string& error);
  bool Block(const Token*& tok, StmtNode& node, std::string& error);
  // "(" expression ")" after "if", "while" or "do ... while".
  bool Condition(const Token* at, const Token*& tok, std::string_view keyword,
                 std::string_view missing, StmtNode& node, std::string& error);
  bool If(const Token*& tok, StmtNode& node, std::string& error);
  bool While(const Token*& tok, StmtNode& node, std::string& error);
  bool DoWhile(const Token*& tok, StmtNode& node, std::string& error);
  bool For(const Token*& tok, StmtNode& node, std::string& error);
  bool Try(const Token*& tok, StmtNode& node, std::string& error);
  bool Catch(const Token* at, const Token*& tok, std::unique_ptr<CatchClause>& out,
             std::string& error);
  bool Undefine(const Token*& tok, StmtNode& node, std::string& error);
  bool Function(const Token*& tok, StmtNode& node, std::string& error);
  bool Variables(const Token*& tok, StmtNode& node, std::string& error);
  // The optional expression of "return" and "exit", then ";".
  bool OptionalValue(const Token* at, const Token*& tok, StmtNode& node, std::string& error);
  bool Expect(int32_t code, const Token* at, const Token*& tok, std::string_view message,
              std::string& error);

  // "Syntax Error: <source>, line <n>: ", or empty without a table or token.
  std::string Prefix(const Token* at) const;
  bool Fail(std::string& error, const Token* at, std::string_view message) const;

  SourceFileTable* table_ = nullptr;
  bool busy_ = false;
  int depth_ = 0;
};

// The value of a constant expression; false when `node` is not one.
bool FoldConstant(const ExprNode& node, DataValue& value);

}  // namespace tovra

// Parses `text` as one constant expression and folds it. 0 with a new value in
// `*out` (the caller deletes it; freed at once when `out` is null), -1 on any
// failure with `*out` unchanged.
extern "C" __attribute__((visibility("default"))) int QSEvalConstExpression(const char* text,
                                                                            DataValue** out);
