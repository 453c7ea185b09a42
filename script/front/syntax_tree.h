// The tree the parser builds from tokens and the interpreter walks. Each record
// owns what it points to; lists are chains that free themselves element by
// element. DeepCopy lets a function outlive the tree that defined it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "values/data_type.h"
#include "values/data_value.h"

namespace tovra {

enum ExprKind : int32_t {
  ex_constant = 1,     // value
  ex_variable = 2,     // name
  ex_call = 3,         // name, arguments (none for an empty argument list)
  ex_index = 4,        // first: the indexed expression, second: the index
  ex_cast = 5,         // type, first: the operand
  ex_unary = 6,        // op, first
  ex_binary = 7,       // op, first (left), second (right)
  ex_conditional = 8,  // first: condition, second: when true, third: when false
  ex_assign = 9,       // op, first: the target, second: the value
  ex_arglist = 10,     // arguments; only while the parser builds a call
  ex_throw = 11,       // first: the thrown value, none for a re-throw
};

// Operator codes of ex_unary, ex_binary and ex_assign nodes. The binary
// operators "*" "/" "%" "+" "-" "<" ">" use their own character.
enum ExprOperator : int32_t {
  op_not = '!',            // "!" and "not"
  op_negate = 'm',         // prefix "-"
  op_pre_increment = 'I',
  op_pre_decrement = 'D',
  op_post_increment = 'i',
  op_post_decrement = 'd',
  op_less_equal = 'l',
  op_greater_equal = 'g',
  op_equal = 'e',
  op_not_equal = 'n',
  op_and = '&',            // "&&" and "and"
  op_or = '|',             // "||" and "or"
  op_sequence = ',',       // the comma of an expression list
  op_assign = 'a',
  op_add_assign = 'P',
  op_subtract_assign = 'M',
};

struct ExprItem;

// What the interpreter works out once about an expression and keeps with it
// (its own kind derives from this); freed with the node, never copied.
struct ExprRunForm {
  virtual ~ExprRunForm() = default;
};

struct ExprNode {
  int32_t kind = 0;
  int32_t file = 0;   // position of the node's first token
  uint32_t line = 0;
  std::string name;
  uint32_t name_hash = 0;  // HashName(name), set together with the name
  // A number no other node of the process has (never 0): the key under which
  // a scope keeps the record that this variable reference found.
  const uint64_t site;
  int32_t op = 0;
  DataType type;
  DataValue value;
  std::unique_ptr<ExprNode> first;
  std::unique_ptr<ExprNode> second;
  std::unique_ptr<ExprNode> third;
  std::unique_ptr<ExprItem> arguments;
  uint32_t argument_count = 0;  // the items of arguments, counted as they are parsed
  // Null until the interpreter first needs it. Threads that run the same tree
  // may race to set it: each works out the same form, and the first to store
  // it wins.
  mutable std::atomic<ExprRunForm*> run_form{nullptr};

  ExprNode();
  ExprNode(const ExprNode&) = delete;
  ExprNode& operator=(const ExprNode&) = delete;
  ~ExprNode();
};

struct ExprItem {
  std::unique_ptr<ExprNode> expression;
  std::unique_ptr<ExprItem> next;

  ExprItem();
  ExprItem(const ExprItem&) = delete;
  ExprItem& operator=(const ExprItem&) = delete;
  ~ExprItem();
};

enum StmtKind : int32_t {
  st_empty = 0,
  st_expression = 1,   // expression
  st_definition = 2,   // definition
  st_undefine = 3,     // expression: a variable or index expression
  st_while = 4,        // condition, body; flag 1 for a do-while loop
  st_if = 5,           // condition, body (then), else_branch or none
  st_block = 6,        // items
  st_subshell = 7,     // body; flag 1 for an asynchronous subshell
  st_exit = 8,         // expression or none
  st_break = 9,
  st_continue = 10,
  st_return = 11,      // expression or none
  st_for = 12,         // init, condition, step (each or none), body
  st_try = 13,         // body (the guarded statement), catches
};

struct Definition;
struct StmtItem;
struct CatchClause;

// One record for every kind; the comments on StmtKind say which fields a kind
// uses, the others stay empty.
struct StmtNode {
  int32_t kind = st_empty;
  int32_t flag = 0;
  int32_t file = 0;  // position of the statement's first token
  uint32_t line = 0;
  std::unique_ptr<ExprNode> expression;
  std::unique_ptr<ExprNode> init;
  std::unique_ptr<ExprNode> condition;
  std::unique_ptr<ExprNode> step;
  std::unique_ptr<StmtNode> body;
  std::unique_ptr<StmtNode> else_branch;
  std::unique_ptr<StmtItem> items;  // an empty block holds one item without statement
  std::unique_ptr<Definition> definition;
  std::unique_ptr<CatchClause> catches;

  StmtNode();
  StmtNode(const StmtNode&) = delete;
  StmtNode& operator=(const StmtNode&) = delete;
  ~StmtNode();
};

struct StmtItem {
  std::unique_ptr<StmtNode> statement;
  std::unique_ptr<StmtItem> next;

  StmtItem();
  StmtItem(const StmtItem&) = delete;
  StmtItem& operator=(const StmtItem&) = delete;
  ~StmtItem();
};

// The entry for "..." has an empty name, type void and no default.
struct ArgumentDeclaration {
  std::string name;
  DataType type;
  std::optional<DataValue> default_value;  // none: a required argument
  std::unique_ptr<ArgumentDeclaration> next;

  ArgumentDeclaration();
  ArgumentDeclaration(const ArgumentDeclaration&) = delete;
  ArgumentDeclaration& operator=(const ArgumentDeclaration&) = delete;
  ~ArgumentDeclaration();
};

struct VariableDeclarator {
  std::string name;
  std::unique_ptr<ExprNode> initial_value;
  std::unique_ptr<VariableDeclarator> next;

  VariableDeclarator();
  VariableDeclarator(const VariableDeclarator&) = delete;
  VariableDeclarator& operator=(const VariableDeclarator&) = delete;
  ~VariableDeclarator();
};

enum DefinitionKind : int32_t {
  def_function = 1,  // name, type (the result), arguments, body
  def_variable = 3,  // type, variables
};

struct Definition {
  int32_t kind = 0;
  std::string name;
  DataType type;
  std::unique_ptr<ArgumentDeclaration> arguments;  // none for an empty list
  std::unique_ptr<VariableDeclarator> variables;
  std::unique_ptr<StmtNode> body;

  Definition();
  Definition(const Definition&) = delete;
  Definition& operator=(const Definition&) = delete;
  ~Definition();
};

struct CatchClause {
  std::string variable;            // empty when the clause names none
  std::optional<DataType> type;    // none: the clause catches every value
  std::unique_ptr<StmtNode> handler;
  std::unique_ptr<CatchClause> next;

  CatchClause();
  CatchClause(const CatchClause&) = delete;
  CatchClause& operator=(const CatchClause&) = delete;
  ~CatchClause();
};

// Deep copies; null gives null. Types are copied deeply, constant and default
// values as handles that share their representation.
std::unique_ptr<ExprNode> DeepCopy(const ExprNode* node);
std::unique_ptr<ExprItem> DeepCopy(const ExprItem* list);
std::unique_ptr<StmtNode> DeepCopy(const StmtNode* node);
std::unique_ptr<StmtItem> DeepCopy(const StmtItem* list);
std::unique_ptr<Definition> DeepCopy(const Definition* definition);
std::unique_ptr<ArgumentDeclaration> DeepCopy(const ArgumentDeclaration* list);
std::unique_ptr<VariableDeclarator> DeepCopy(const VariableDeclarator* list);
std::unique_ptr<CatchClause> DeepCopy(const CatchClause* list);

}  // namespace tovra
