// Statements and whole scripts.
#include "script/front/parser_support.h"
#include "script/front/source_reader.h"

namespace tovra {

// Both sources feed one token chain, so a statement begun in the initialization text may be
// finished by the file's first tokens. A call made while another parse is running is refused
// before that parse's table and depth are touched.
std::unique_ptr<StmtNode> ScriptParser::ParseScript(const std::string& file_name,
                                                    std::string_view init_text,
                                                    std::string& error, SourceFileTable* table) {
  if (busy_) {
    error = "Internal Parser Error";
    return nullptr;
  }
  // Built outside the guarded body, so the marks are cleared on every way out, an allocation
  // failure included.
  Parse parse(*this, table);
  error.clear();
  return CatchMemoryError(error, std::unique_ptr<StmtNode>(), [&]() -> std::unique_ptr<StmtNode> {
    // Owns the tokens until the body returns. The tree may outlive them because nodes copy what
    // they need, such as the file and line numbers.
    std::unique_ptr<Token> head;
    {
      // The text's tokens go in before the file's, as both reads advance this same tail. With an
      // empty table the text becomes source 1 and the file source 2.
      TokenTail tail = &head;
      SourceReader reader(table);
      if (!init_text.empty() &&
          !reader.ReadTextTokens(tail, error, init_text, "Initialization String")) {
        return nullptr;
      }
      if (!file_name.empty()) {
        // Kept apart from the error because a file that is merely not found gives no reason, and
        // the message then omits the parentheses.
        std::string why;
        if (!reader.Open(file_name, why)) {
          error = "Unable to open file: " + file_name + (why.empty() ? "" : " (" + why + ")");
          return nullptr;
        }
        if (!reader.ReadFileTokens(tail, error)) return nullptr;
      }
    }
    if (!head) return nullptr;  // nothing to run and nothing to report

    auto block = std::make_unique<StmtNode>();
    block->kind = st_block;
    // Points at the empty link where the next item goes, so items keep script order without a walk
    // along the list.
    std::unique_ptr<StmtItem>* items = &block->items;
    for (const Token* tok = head.get(); tok;) {
      auto item = std::make_unique<StmtItem>();
      if (!Statement(tok, item->statement, error)) return nullptr;
      *items = std::move(item);
      items = &(*items)->next;
    }
    return block;
  });
}

// Runs without the Parse guard, so it neither sets a table nor clears an old error text; the
// return value tells the outcome. After a failure the statement is empty.
bool ScriptParser::ParseStatement(const Token* first, std::unique_ptr<StmtNode>& statement,
                                  const Token*& next, std::string& error) {
  return CatchMemoryError(error, false, [&] {
    // A working copy, so that the caller's next token stays unchanged when the parse fails.
    const Token* tok = first;
    if (!Statement(tok, statement, error)) return false;
    next = tok;
    return true;
  });
}

// Errors are reported at a token the caller picked, mostly the statement's first one, since the
// current token may be null at the end of the script. On failure the current token does not move.
bool ScriptParser::Expect(int32_t code, const Token* at, const Token*& tok,
                          std::string_view message, std::string& error) {
  if (!Is(tok, code)) return Fail(error, at, message);
  tok = After(tok);
  return true;
}

// Picks the handler by the first token; a handler gets the token still on its keyword and leaves
// it after the statement. The result is handed out only on success, so a half-built node is never
// seen. Because a missing statement succeeds, "if (a)" as the last tokens of a script gives an if
// node with a null body.
bool ScriptParser::Statement(const Token*& tok, std::unique_ptr<StmtNode>& out,
                             std::string& error) {
  out.reset();
  if (!tok) return true;  // a statement that the end of the script left out
  // Tested before the level is counted: depths 0 to 255 pass and the 257th nested level fails.
  // Expressions draw on the same counter.
  if (depth_ >= kMaxParseNesting) return Fail(error, tok, kTooDeep);
  Nesting nesting(depth_);

  const Token* at = tok;
  auto node = std::make_unique<StmtNode>();
  node->file = at->file;
  node->line = at->line;
  bool ok = true;
  switch (tok->code) {
    case tk_lbrace:
      node->kind = st_block;
      ok = Block(tok, *node, error);
      break;
    case tk_semicolon:
      node->kind = st_empty;
      tok = After(tok);
      break;
    case tk_if:
      node->kind = st_if;
      ok = If(tok, *node, error);
      break;
    case tk_while:
      node->kind = st_while;
      ok = While(tok, *node, error);
      break;
    case tk_do:
      node->kind = st_while;
      // Tells the do form from a plain while, as both share one node kind.
      node->flag = 1;
      ok = DoWhile(tok, *node, error);
      break;
    case tk_for:
      node->kind = st_for;
      ok = For(tok, *node, error);
      break;
    case tk_break:
    case tk_continue:
      // The kind has to be read before the token advances; afterwards the keyword is out of reach.
      node->kind = tok->code == tk_break ? st_break : st_continue;
      tok = After(tok);
      ok = Expect(tk_semicolon, at, tok, "Missing \";\".", error);
      break;
    case tk_return:
    case tk_exit:
      node->kind = tok->code == tk_return ? st_return : st_exit;
      ok = OptionalValue(at, tok, *node, error);
      break;
    case tk_subshell:
    case tk_subshellasync:
      node->kind = st_subshell;
      node->flag = tok->code == tk_subshellasync ? 1 : 0;
      tok = After(tok);
      // No semicolon is expected here, because the nested statement consumes its own.
      ok = Statement(tok, node->body, error);
      break;
    case tk_try:
      node->kind = st_try;
      ok = Try(tok, *node, error);
      break;
    case tk_function:
      node->kind = st_definition;
      ok = Function(tok, *node, error);
      break;
    case tk_undefine:
      node->kind = st_undefine;
      ok = Undefine(tok, *node, error);
      break;
    // Has to stay the last label: a case below it would jump past the initialization of the local
    // expression, which C++ forbids.
    default:
      if (IsTypeWord(tok)) {
        node->kind = st_definition;
        ok = Variables(tok, *node, error);
        break;
      }
      node->kind = st_expression;
      Expr expr;
      ok = List(tok, expr, error) && Expect(tk_semicolon, at, tok, "Missing \";\".", error);
      node->expression = std::move(expr.node);
      break;
  }
  if (!ok) return false;
  out = std::move(node);
  return true;
}

// The opening brace is remembered so that an unclosed block is reported where it starts, not at
// the end of the script.
bool ScriptParser::Block(const Token*& tok, StmtNode& node, std::string& error) {
  const Token* at = tok;
  tok = After(tok);
  std::unique_ptr<StmtItem>* items = &node.items;
  for (;;) {
    // Comes before the brace test, which dereferences the token. It also means that Statement is
    // called with a token here, so the items built in this loop hold real statements.
    if (!tok) return Fail(error, at, "Missing '}'.");
    if (tok->code == tk_rbrace) break;
    auto item = std::make_unique<StmtItem>();
    if (!Statement(tok, item->statement, error)) return false;
    *items = std::move(item);
    items = &(*items)->next;
  }
  tok = After(tok);
  if (!node.items) node.items = std::make_unique<StmtItem>();  // {} holds one absent statement
  return true;
}

// Expects the current token on the keyword itself and skips it. The error position is separate
// because in a do loop the keyword "while" comes long after the "do" that errors point to.
bool ScriptParser::Condition(const Token* at, const Token*& tok, std::string_view keyword,
                             std::string_view missing, StmtNode& node, std::string& error) {
  tok = After(tok);
  if (!Is(tok, tk_lparen)) {
    return Fail(error, at, "Expecting \"(\" to follow \"" + std::string(keyword) + "\"");
  }
  tok = After(tok);
  Expr condition;
  if (!List(tok, condition, error)) return false;
  node.condition = std::move(condition.node);
  return Expect(tk_rparen, at, tok, missing, error);
}

bool ScriptParser::If(const Token*& tok, StmtNode& node, std::string& error) {
  // The first argument is taken by value, so it still names the "if" after the second, a
  // reference, has moved on.
  if (!Condition(tok, tok, "if", "Missing \")\"", node, error) ||
      !Statement(tok, node.body, error)) {
    return false;
  }
  // An else goes to the nearest if: in "if (a) if (b) x; else y;" the inner call sees the else
  // first and takes it.
  if (!Is(tok, tk_else)) return true;
  tok = After(tok);
  // An "else if" is parsed as a nested statement, so a long chain uses up one nesting level per
  // link.
  return Statement(tok, node.else_branch, error);
}

bool ScriptParser::While(const Token*& tok, StmtNode& node, std::string& error) {
  return Condition(tok, tok, "while", "Missing \")\".", node, error) &&
         Statement(tok, node.body, error);
}

// The same node layout as a while loop, but the body is read first and a semicolon must close the
// condition.
bool ScriptParser::DoWhile(const Token*& tok, StmtNode& node, std::string& error) {
  const Token* at = tok;
  tok = After(tok);
  if (!Statement(tok, node.body, error)) return false;
  if (!Is(tok, tk_while)) return Fail(error, at, "Expecting \"while\" to follow \"do\" clause.");
  return Condition(at, tok, "while", "Missing \")\".", node, error) &&
         Expect(tk_semicolon, at, tok, "Missing \";\".", error);
}

// The parts are read strictly in the order written, with the step before the body. "for (;;)"
// leaves all three expressions null, because each part finds its end token at once.
bool ScriptParser::For(const Token*& tok, StmtNode& node, std::string& error) {
  const Token* at = tok;
  tok = After(tok);
  if (!Expect(tk_lparen, at, tok, "Expecting \"(\" to follow \"for\"", error)) return false;
  // Each of the three parts may be left out; the token that ends it may not.
  const auto part = [&](std::unique_ptr<ExprNode>& into, int32_t end,
                        std::string_view message) {
    if (!Is(tok, end)) {
      Expr expr;
      if (!List(tok, expr, error)) return false;
      into = std::move(expr.node);
    }
    return Expect(end, at, tok, message, error);
  };
  return part(node.init, tk_semicolon, "Missing \";\".") &&
         part(node.condition, tk_semicolon, "Missing \";\".") &&
         part(node.step, tk_rparen, "Missing \")\".") && Statement(tok, node.body, error);
}

bool ScriptParser::OptionalValue(const Token* at, const Token*& tok, StmtNode& node,
                                 std::string& error) {
  tok = After(tok);
  // At the end of the script the value is skipped, and the missing semicolon is then reported at
  // the keyword.
  if (tok && !Is(tok, tk_semicolon)) {
    Expr value;
    if (!List(tok, value, error)) return false;
    node.expression = std::move(value.node);
  }
  return Expect(tk_semicolon, at, tok, "Missing \";\".", error);
}

bool ScriptParser::Undefine(const Token*& tok, StmtNode& node, std::string& error) {
  const Token* at = tok;
  tok = After(tok);
  Expr target;
  if (!List(tok, target, error)) return false;
  // Looks at the root of the parsed expression alone: a variable or an index such as a[1] passes,
  // while a sum does not.
  if (!IsLValue(*target.node)) return Fail(error, at, "undefine command not followed by an l-value");
  node.expression = std::move(target.node);
  return Expect(tk_semicolon, at, tok, "Missing \";\".", error);
}

// Takes all catch clauses that follow, in script order. In a try directly inside another, the
// inner one takes them all, so the outer needs braces around it to get its own.
bool ScriptParser::Try(const Token*& tok, StmtNode& node, std::string& error) {
  const Token* at = tok;
  tok = After(tok);
  if (!Statement(tok, node.body, error)) return false;
  if (!Is(tok, tk_catch)) return Fail(error, at, "\"try\" command without \"catch\" handler.");
  std::unique_ptr<CatchClause>* clauses = &node.catches;
  while (Is(tok, tk_catch)) {
    if (!Catch(at, tok, *clauses, error)) return false;
    // Relies on Catch having filled the link whenever it succeeds.
    clauses = &(*clauses)->next;
  }
  return true;
}

// Accepts "()", "(...)" and a type with an optional variable name. The first two leave the
// clause's type unset, which is what marks a handler for any value. Errors point to the "try",
// whose token is passed in.
bool ScriptParser::Catch(const Token* at, const Token*& tok, std::unique_ptr<CatchClause>& out,
                         std::string& error) {
  constexpr std::string_view kInvalid = "Invalid \"catch\" clause.";
  tok = After(tok);
  if (!Expect(tk_lparen, at, tok, "Expecting \"(\" to follow \"catch\"", error)) return false;
  auto clause = std::make_unique<CatchClause>();
  if (Is(tok, tk_ellipsis)) {  // catches every value, like "()"
    tok = After(tok);
    if (!Expect(tk_rparen, at, tok, kInvalid, error)) return false;
  } else if (!Is(tok, tk_rparen)) {
    std::optional<DataType> type;
    if (!Type(tok, type, error)) return false;
    // No type results when the parenthesis starts with something other than a type word, so "catch
    // (x)" ends here.
    if (!type || type->GetBasicType() == bt_void) {
      return Fail(error, at, "Missing or invalid type name in \"catch\" clause.");
    }
    clause->type = std::move(type);
    if (Is(tok, tk_identifier)) {
      clause->variable = tok->text;
      tok = After(tok);
    }
    if (!Expect(tk_rparen, at, tok, kInvalid, error)) return false;
  } else {
    tok = After(tok);
  }
  if (!Statement(tok, clause->handler, error)) return false;
  out = std::move(clause);
  return true;
}

// The return type may be left out, in which case the definition keeps its default type. The body
// is any statement, not necessarily a block.
bool ScriptParser::Function(const Token*& tok, StmtNode& node, std::string& error) {
  const Token* at = tok;
  constexpr std::string_view kEnd = "Unexpected end of script while reading function definition.";
  tok = After(tok);
  if (!tok) return Fail(error, at, kEnd);
  auto definition = std::make_unique<Definition>();
  definition->kind = def_function;
  std::optional<DataType> type;
  if (!Type(tok, type, error)) return false;
  if (type) definition->type = *type;
  // Type may have consumed the last token, so the end of the script is checked again before the
  // name is read.
  if (!tok) return Fail(error, at, kEnd);
  if (tok->code != tk_identifier) return Fail(error, at, "Missing or invalid function name.");
  definition->name = tok->text;
  tok = After(tok);
  if (!Expect(tk_lparen, at, tok, "Missing '(' while reading function definition.", error)) {
    return false;
  }
  // An empty pair of parentheses leaves the argument list null.
  if (!Is(tok, tk_rparen) && !Arguments(tok, definition->arguments, error)) return false;
  if (!Expect(tk_rparen, at, tok, "Missing ')' while reading function definition.", error) ||
      !Statement(tok, definition->body, error)) {
    return false;
  }
  node.definition = std::move(definition);
  return true;
}

// Must start on a type word, as Statement ensures; the type is dereferenced below without a test.
// One type serves all the names in the list.
bool ScriptParser::Variables(const Token*& tok, StmtNode& node, std::string& error) {
  const Token* at = tok;
  auto definition = std::make_unique<Definition>();
  definition->kind = def_variable;
  std::optional<DataType> type;
  if (!Type(tok, type, error)) return false;
  definition->type = *type;
  std::unique_ptr<VariableDeclarator>* declarators = &definition->variables;
  for (;;) {
    if (!Is(tok, tk_identifier)) {
      return Fail(error, at, "Error parsing definition - expecting an identifier.");
    }
    auto declarator = std::make_unique<VariableDeclarator>();
    declarator->name = tok->text;
    tok = After(tok);
    if (Is(tok, tk_assign)) {
      tok = After(tok);
      Expr initial;
      // Reads one level below the comma list, so that in "int a = 1, b = 2;" the comma ends the
      // first value and b becomes a second declarator.
      if (!Assignment(tok, initial, error)) return false;
      declarator->initial_value = std::move(initial.node);
    }
    *declarators = std::move(declarator);
    declarators = &(*declarators)->next;
    if (Is(tok, tk_semicolon)) break;
    // Also reached at the end of the script, where the token is null.
    if (!Is(tok, tk_comma)) return Fail(error, at, "Error parsing definition.");
    tok = After(tok);
  }
  tok = After(tok);
  node.definition = std::move(definition);
  return true;
}

}  // namespace tovra
