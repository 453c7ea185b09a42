/*
 * Turns a syntax tree into one line of nested parentheses by walking it recursively. PrintExpr and
 * PrintStmt choose the form by node kind, and E and S lead from an owning pointer back into them.
 * Lists of arguments, variables, statements and catch clauses are walked with loops. An absent
 * child prints as "-", so the other parts keep their places.
 */
#include "script/front/tests/tree_printer.h"

#include <initializer_list>
#include <string_view>

#include "values/value_text.h"

namespace tovra {
namespace {

// "(a b c)" from its words; appending avoids a false -Wrestrict of g++ 12.
std::string Paren(std::initializer_list<std::string_view> words) {
  std::string text = "(";
  for (std::string_view word : words) {
    // The text is longer than the opening parenthesis only once a word has been added, so no space
    // comes before the first.
    if (text.size() > 1) text += ' ';
    text += word;
  }
  text += ')';
  return text;
}

// The code is printed as the character it is, so op_add_assign shows as P.
std::string Op(int32_t op) { return std::string(1, static_cast<char>(op)); }

std::string E(const std::unique_ptr<ExprNode>& node) { return PrintExpr(node.get()); }
std::string S(const std::unique_ptr<StmtNode>& node) { return PrintStmt(node.get()); }

// The arguments of f(string s, ...) print as (string s ...).
std::string Arguments(const ArgumentDeclaration* a) {
  std::string text = "(";
  for (; a; a = a->next.get()) {
    if (text.size() > 1) text += ' ';
    // An argument without a name is the ellipsis; it has no type or default worth printing.
    if (a->name.empty()) {
      text += "...";
      continue;
    }
    text += a->type.TypeName();
    text += ' ';
    text += a->name;
    if (a->default_value) {
      text += '=';
      text += DataValueToStringExpression(&*a->default_value);
    }
  }
  text += ')';
  return text;
}

std::string PrintDefinition(const Definition& d) {
  if (d.kind == def_function) {
    // The strings made here live until the whole expression ends, so the views that Paren reads
    // stay valid. A function without a body shows "-" in the last place.
    return Paren({"function", d.type.TypeName(), d.name, Arguments(d.arguments.get()), S(d.body)});
  }
  // The common type is printed once: int a, b = c gives (define int a b=c).
  std::string text = "(define ";
  text += d.type.TypeName();
  for (const VariableDeclarator* v = d.variables.get(); v; v = v->next.get()) {
    text += ' ';
    text += v->name;
    if (v->initial_value) {
      text += '=';
      text += E(v->initial_value);
    }
  }
  text += ')';
  return text;
}

// Each clause brings its own leading space, so the result can be appended straight after the body
// of the try, and no clauses add nothing.
std::string Catches(const CatchClause* c) {
  std::string text;
  for (; c; c = c->next.get()) {
    text += ' ';
    text += Paren({"catch", c->type ? c->type->TypeName() : "...",
                   c->variable.empty() ? "-" : c->variable, S(c->handler)});
  }
  return text;
}

}  // namespace

std::string PrintExpr(const ExprNode* n) {
  if (!n) return "-";
  switch (n->kind) {
    case ex_constant: return DataValueToStringExpression(&n->value);
    case ex_variable: return n->name;
    case ex_call: {
      std::string text = "(call " + n->name;
      for (const ExprItem* a = n->arguments.get(); a; a = a->next.get()) {
        text += ' ';
        text += E(a->expression);
      }
      text += ')';
      return text;
    }
    case ex_index: return Paren({"index", E(n->first), E(n->second)});
    case ex_cast: return Paren({"cast", n->type.TypeName(), E(n->first)});
    case ex_unary: return Paren({Op(n->op), E(n->first)});
    case ex_binary:
    // Assignments have the same shape as binary operators; only the operator character tells them
    // apart.
    case ex_assign: return Paren({Op(n->op), E(n->first), E(n->second)});
    case ex_conditional: return Paren({"?", E(n->first), E(n->second), E(n->third)});
    case ex_throw: return n->first ? Paren({"throw", E(n->first)}) : "(throw)";
    // A kind without a form of its own prints its number, so it shows up in a comparison.
    default: return Paren({"kind", std::to_string(n->kind)});
  }
}

std::string PrintStmt(const StmtNode* s) {
  if (!s) return "-";
  switch (s->kind) {
    case st_empty: return ";";
    case st_expression: return Paren({"expr", E(s->expression)});
    case st_definition: return PrintDefinition(*s->definition);
    case st_undefine: return Paren({"undefine", E(s->expression)});
    case st_while:
      // `flag` marks the do form, which prints the body before the condition, as in the source.
      return s->flag ? Paren({"do", S(s->body), E(s->condition)})
                     : Paren({"while", E(s->condition), S(s->body)});
    case st_if: return Paren({"if", E(s->condition), S(s->body), S(s->else_branch)});
    case st_block: {
      std::string text = "{";
      // An empty block skips the loop and prints as "{ }".
      for (const StmtItem* item = s->items.get(); item; item = item->next.get()) {
        text += ' ';
        text += S(item->statement);
      }
      text += " }";
      return text;
    }
    case st_subshell: return Paren({s->flag ? "subshellasync" : "subshell", S(s->body)});
    case st_exit: return Paren({"exit", E(s->expression)});
    case st_break: return "(break)";
    case st_continue: return "(continue)";
    case st_return: return Paren({"return", E(s->expression)});
    // The places are fixed: a loop with no expressions and an empty body prints (for - - - ;).
    case st_for: return Paren({"for", E(s->init), E(s->condition), E(s->step), S(s->body)});
    case st_try: {
      std::string text = "(try ";
      text += S(s->body);
      text += Catches(s->catches.get());
      text += ')';
      return text;
    }
    default: return Paren({"kind", std::to_string(s->kind)});
  }
}

}  // namespace tovra
