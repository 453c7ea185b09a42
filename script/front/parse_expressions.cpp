// Expressions by precedence level, from the comma list (10) down to primaries
// (0), with call arguments and the constant arrays and maps.
#include <algorithm>

#include "script/front/name_hash.h"
#include "script/front/parser_support.h"
#include "script/front/source_reader.h"
#include "script/front/tokenizer.h"

namespace tovra {
namespace {

// The operator a token stands for at one of the binary levels 2 to 7, or 0.
int32_t BinaryOperator(int level, const Token* tok) {
  // The level is part of the match so that each loop in Binary takes only its own operators. In "1
  // + 2 * 3" level 3 takes the plus, and its right operand, read at level 2, takes the product 2 *
  // 3 whole.
  if (!tok) return 0;
  switch (tok->code) {
    case tk_or:
    case tk_or_word: return level == 7 ? op_or : 0;
    case tk_and:
    case tk_and_word: return level == 6 ? op_and : 0;
    case tk_equal: return level == 5 ? op_equal : 0;
    case tk_not_equal: return level == 5 ? op_not_equal : 0;
    case tk_less: return level == 4 ? '<' : 0;
    case tk_greater: return level == 4 ? '>' : 0;
    case tk_less_equal: return level == 4 ? op_less_equal : 0;
    case tk_greater_equal: return level == 4 ? op_greater_equal : 0;
    case tk_plus: return level == 3 ? '+' : 0;
    case tk_minus: return level == 3 ? '-' : 0;
    case tk_times: return level == 2 ? '*' : 0;
    case tk_divide: return level == 2 ? '/' : 0;
    case tk_modulo: return level == 2 ? '%' : 0;
    default: return 0;
  }
}

// Needs a token, unlike AssignOperator; Unary has dealt with the end of the tokens before it asks.
int32_t PrefixOperator(const Token* tok) {
  switch (tok->code) {
    case tk_increment: return op_pre_increment;
    case tk_decrement: return op_pre_decrement;
    case tk_minus: return op_negate;
    case tk_not:
    case tk_not_word: return op_not;
    default: return 0;
  }
}

int32_t AssignOperator(const Token* tok) {
  // The tokens may end right after a complete expression, which simply means that no assignment
  // follows.
  if (!tok) return 0;
  switch (tok->code) {
    case tk_assign: return op_assign;
    case tk_plus_assign: return op_add_assign;
    case tk_minus_assign: return op_subtract_assign;
    default: return 0;
  }
}

// Only the two step operators may be passed, since every code but tk_increment is reported as
// "--".
std::string NotLValue(int32_t code) {
  return std::string("Argument of \"") + (code == tk_increment ? "++" : "--") +
         "\" is not an l-value.";
}

// The text of a string literal and of the literals that directly follow it.
std::string JoinedStrings(const Token*& tok) {
  std::string text;
  for (; Is(tok, tk_string); tok = After(tok)) text += tok->text;
  return text;
}

// The position comes from the token, which must not be null. Callers that save their starting
// token satisfy this, because parsing an operand fails first when there are no tokens.
std::unique_ptr<ExprNode> NewNode(int32_t kind, const Token* at) {
  auto node = std::make_unique<ExprNode>();
  node->kind = kind;
  node->file = at->file;
  node->line = at->line;
  return node;
}

}  // namespace

// The whole text has to be one expression: "1, 2" is accepted as a comma list, while "1 2" fails
// on the extra token. On failure the result is null.
std::unique_ptr<ExprNode> ScriptParser::ParseExpressionText(std::string_view text,
                                                            std::string& error) {
  if (busy_) {
    error = "Internal Parser Error";
    return nullptr;
  }
  Parse parse(*this, nullptr);
  error.clear();
  return CatchMemoryError(error, std::unique_ptr<ExprNode>(), [&]() -> std::unique_ptr<ExprNode> {
    // Owns the tokens for the whole parse; the parsing methods only pass raw pointers into this
    // chain.
    std::unique_ptr<Token> head;
    TokenTail tail = &head;
    SourceReader reader(nullptr);
    if (!reader.ReadTextTokens(tail, error, text, "Expression String")) return nullptr;
    const Token* tok = head.get();
    Expr expr;
    if (!List(tok, expr, error)) return nullptr;
    if (tok) {
      Fail(error, tok, "Extra tokens after expression.");
      return nullptr;
    }
    return std::move(expr.node);
  });
}

// The level decides where reading stops: 9 ends before a comma, 10 takes the comma list as well.
// The node and next are written only on success.
bool ScriptParser::ParseExpression(int level, const Token* first, std::unique_ptr<ExprNode>& node,
                                   const Token*& next, std::string& error) {
  return CatchMemoryError(error, false, [&] {
    const Token* tok = first;
    Expr expr;
    if (!Level(level, tok, expr, error)) return false;
    node = std::move(expr.node);
    next = tok;
    return true;
  });
}

// Starts after the opening parenthesis and needs at least one argument. The closing parenthesis is
// left for the caller, and the height is not passed on.
bool ScriptParser::ParseCallArguments(const Token* first, std::unique_ptr<ExprItem>& list,
                                      const Token*& next, std::string& error) {
  return CatchMemoryError(error, false, [&] {
    const Token* tok = first;
    int height = 0;
    if (!CallArguments(tok, list, height, error)) return false;
    next = tok;
    return true;
  });
}

// A lower level binds tighter. Each level reads its operands through the levels below it, so
// asking for one level accepts everything beneath it too.
bool ScriptParser::Level(int level, const Token*& tok, Expr& out, std::string& error) {
  switch (level) {
    case 10: return List(tok, out, error);
    case 9: return Assignment(tok, out, error);
    case 8: return Conditional(tok, out, error);
    case 7:
    case 6:
    case 5:
    case 4:
    case 3:
    case 2: return Binary(level, tok, out, error);
    case 1: return Unary(tok, out, error);
    case 0: return Primary(tok, out, error);
    default: return Fail(error, tok, "Unexpected error while parsing expression.");
  }
}

bool ScriptParser::Nested(int level, const Token*& tok, Expr& out, std::string& error) {
  // At the end of the tokens the level below reports the end; it recurses no further.
  if (tok && depth_ >= kMaxParseNesting) return Fail(error, tok, kTooDeep);
  // Recursion that grows with the input, such as parentheses, prefix operators and right-hand
  // sides, comes through here to be counted. Steps down the precedence ladder are not counted, as
  // their number is fixed.
  Nesting nesting(depth_);
  return Level(level, tok, out, error);
}

// Moves up to three children into first, second and third, in the order given. The result may
// itself be a child: its node is moved out before the new one is stored, so a caller can wrap an
// expression in place.
bool ScriptParser::Join(Expr& out, int32_t kind, int32_t op, const Token* at,
                        std::initializer_list<Expr*> children, std::string& error) {
  auto node = NewNode(kind, at);
  node->op = op;
  std::unique_ptr<ExprNode>* slots[] = {&node->first, &node->second, &node->third};
  int height = 0;
  size_t slot = 0;
  for (Expr* child : children) {
    height = std::max(height, child->height);
    *slots[slot++] = std::move(child->node);
  }
  out.node = std::move(node);
  // One more than the tallest child. Single names have height 1, so a+b has 2 and a+b+c has 3; a
  // node without children gets 1.
  out.height = height + 1;
  // Chains such as a+b+c+... deepen the tree without deepening the parse.
  if (out.height > kMaxExpressionHeight) return Fail(error, at, kTooDeep);
  return true;
}

// Groups from the left: "a, b, c" becomes ((a, b), c).
bool ScriptParser::List(const Token*& tok, Expr& out, std::string& error) {
  const Token* at = tok;
  if (!Assignment(tok, out, error)) return false;
  while (Is(tok, tk_comma)) {
    tok = After(tok);
    Expr right;
    if (!Assignment(tok, right, error)) return false;
    if (!Join(out, ex_binary, op_sequence, at, {&out, &right}, error)) return false;
  }
  return true;
}

// The right side is read at this same level, so "a = b = 3" groups as a = (b = 3). A throw takes
// one such expression and leaves a following comma alone.
bool ScriptParser::Assignment(const Token*& tok, Expr& out, std::string& error) {
  const Token* at = tok;
  if (Is(tok, tk_throw)) {
    tok = After(tok);
    // The semicolon is only looked at, not consumed, so the statement can still end on it.
    if (Is(tok, tk_semicolon)) return Join(out, ex_throw, 0, at, {}, error);  // a re-throw
    Expr thrown;
    if (!Nested(9, tok, thrown, error)) return false;
    return Join(out, ex_throw, 0, at, {&thrown}, error);
  }
  if (!Conditional(tok, out, error)) return false;
  const int32_t op = AssignOperator(tok);
  if (!op) return true;
  // The left side has already been read as a full conditional expression, so its tree shows
  // whether it can be assigned to; "a + b = 1" is refused here.
  if (!IsLValue(*out.node)) return Fail(error, at, "Left side of assignment is not an l-value");
  tok = After(tok);
  Expr value;
  if (!Nested(9, tok, value, error)) return false;
  return Join(out, ex_assign, op, at, {&out, &value}, error);
}

bool ScriptParser::Conditional(const Token*& tok, Expr& out, std::string& error) {
  const Token* at = tok;
  if (!Binary(7, tok, out, error)) return false;
  if (!Is(tok, tk_question)) return true;
  tok = After(tok);
  Expr when_true;
  // The question mark and colon enclose this branch, so it may be a whole comma list.
  if (!Nested(10, tok, when_true, error)) return false;
  if (!Is(tok, tk_colon)) return Fail(error, at, "Missing ':' from conditional expression");
  tok = After(tok);
  Expr when_false;
  // Reading the last branch at level 8 groups "a ? b : c ? d : e" as a ? b : (c ? d : e). An
  // assignment operator after it is left to Assignment.
  if (!Nested(8, tok, when_false, error)) return false;
  return Join(out, ex_conditional, 0, at, {&out, &when_true, &when_false}, error);
}

// The loop wraps the result so far as the left operand, which groups from the left: "10 - 4 - 3"
// is (10 - 4) - 3 = 3. The right operand is read one level down so that it cannot take the next
// operator of this level.
bool ScriptParser::Binary(int level, const Token*& tok, Expr& out, std::string& error) {
  const Token* at = tok;
  // Every parenthesis pays for the whole ladder of levels on the stack, so
  // the levels call each other without a helper frame between them.
  if (!(level > 2 ? Binary(level - 1, tok, out, error) : Unary(tok, out, error))) return false;
  while (const int32_t op = BinaryOperator(level, tok)) {
    tok = After(tok);
    Expr right;
    if (!(level > 2 ? Binary(level - 1, tok, right, error) : Unary(tok, right, error))) {
      return false;
    }
    if (!Join(out, ex_binary, op, at, {&out, &right}, error)) return false;
  }
  return true;
}

bool ScriptParser::Unary(const Token*& tok, Expr& out, std::string& error) {
  const Token* at = tok;
  // Primary reports the end of the tokens; the lines below read through the pointer.
  if (!tok) return Primary(tok, out, error);
  // A type word after the parenthesis makes this a cast; otherwise the parenthesis is left to
  // Primary. The operand is read at level 1, so "(int) a + b" casts only a.
  if (tok->code == tk_lparen && IsTypeWord(After(tok))) {
    tok = After(tok);
    std::optional<DataType> type;
    if (!Type(tok, type, error)) return false;
    if (!Is(tok, tk_rparen)) return Fail(error, at, "Missing ')'.");
    tok = After(tok);
    Expr operand;
    if (!Nested(1, tok, operand, error)) return false;
    if (!Join(out, ex_cast, 0, at, {&operand}, error)) return false;
    // The type can be set only now, since Join creates the cast node. It is present because a type
    // word was seen above.
    out.node->type = *type;
    return true;
  }
  if (const int32_t op = PrefixOperator(tok)) {
    tok = After(tok);
    Expr operand;
    // An operand at level 1 includes its own suffix but no binary operator: "-a * b" is (-a) * b,
    // and "-a++" negates the value of a++.
    if (!Nested(1, tok, operand, error)) return false;
    if ((op == op_pre_increment || op == op_pre_decrement) && !IsLValue(*operand.node)) {
      return Fail(error, at, NotLValue(at->code));
    }
    return Join(out, ex_unary, op, at, {&operand}, error);
  }
  if (!Primary(tok, out, error)) return false;
  if (Is(tok, tk_increment) || Is(tok, tk_decrement)) {
    if (!IsLValue(*out.node)) return Fail(error, at, NotLValue(tok->code));
    // The operator has to be taken from the token before the cursor moves on.
    const int32_t op = tok->code == tk_increment ? op_post_increment : op_post_decrement;
    tok = After(tok);
    return Join(out, ex_unary, op, at, {&out}, error);
  }
  return true;
}

bool ScriptParser::Primary(const Token*& tok, Expr& out, std::string& error) {
  if (!tok) {
    error = "Syntax Error: unexpected end of script.";
    return false;
  }
  const Token* at = tok;
  switch (tok->code) {
    case tk_identifier: {
      tok = After(tok);
      if (!Is(tok, tk_lparen)) {
        out.node = NewNode(ex_variable, at);
        out.node->name = at->text;
        // The hash has to belong to the name stored beside it, so a change to one must be made to
        // both.
        out.node->name_hash = HashName(at->text);
        out.height = 1;
        return IndexSuffixes(at, tok, out, error);
      }
      tok = After(tok);
      if (!tok) return Fail(error, at, "Unexpected end of script in function call.");
      auto call = NewNode(ex_call, at);
      call->name = at->text;
      call->name_hash = HashName(at->text);
      int height = 0;
      // An empty pair of parentheses skips CallArguments, which would fail on the closing one.
      if (!Is(tok, tk_rparen)) {
        if (!CallArguments(tok, call->arguments, height, error)) return false;
        if (!Is(tok, tk_rparen)) return Fail(error, at, "Missing ')'.");
        for (const ExprItem* item = call->arguments.get(); item; item = item->next.get()) ++call->argument_count;
      }
      tok = After(tok);
      out.node = std::move(call);
      out.height = height + 1;
      // A call node is not built by Join, so the height limit is checked here as well.
      if (out.height > kMaxExpressionHeight) return Fail(error, at, kTooDeep);
      return IndexSuffixes(at, tok, out, error);
    }
    case tk_string:
      out.node = NewNode(ex_constant, at);
      // JoinedStrings already moves past the literals, so there is no separate advance as there is
      // for a number.
      out.node->value = DataValue(JoinedStrings(tok));
      out.height = 1;
      return true;
    case tk_number:
      out.node = NewNode(ex_constant, at);
      out.node->value = DataValue(LiteralToInt64(tok->text));
      out.height = 1;
      tok = After(tok);
      return true;
    case tk_lparen:
      tok = After(tok);
      // Parentheses add no node; they only restart at the widest level. Index suffixes may follow
      // them, as in "(a)[0]", while string and number literals return without looking for any.
      if (!Nested(10, tok, out, error)) return false;
      if (!Is(tok, tk_rparen)) return Fail(error, at, "Missing ')'.");
      tok = After(tok);
      return IndexSuffixes(at, tok, out, error);
    case tk_lbrace:
    case tk_lbracket: return Constant(tok, out, error);
    default: return Fail(error, at, "Unexpected token encountered while parsing expression.");
  }
}

// Each suffix wraps what came before, so "a[1][2]" indexes the result of a[1]. Every suffix also
// adds to the height, which lets Join limit long chains.
bool ScriptParser::IndexSuffixes(const Token* at, const Token*& tok, Expr& io,
                                 std::string& error) {
  while (Is(tok, tk_lbracket)) {
    tok = After(tok);
    Expr index;
    if (!Nested(10, tok, index, error)) return false;
    if (!Is(tok, tk_rbracket)) return Fail(error, at, "Missing ']'.");
    tok = After(tok);
    if (!Join(io, ex_index, 0, at, {&io, &index}, error)) return false;
  }
  return true;
}

bool ScriptParser::CallArguments(const Token*& tok, std::unique_ptr<ExprItem>& list, int& height,
                                 std::string& error) {
  std::unique_ptr<ExprItem> head;
  std::unique_ptr<ExprItem>* tail = &head;
  height = 0;
  for (;;) {
    Expr argument;
    // Level 9 stops at a comma, so "f(a, b)" has two arguments and "f((a, b))" has one. After a
    // comma another argument is required, so "f(a,)" fails.
    if (!Nested(9, tok, argument, error)) return false;
    height = std::max(height, argument.height);
    *tail = std::make_unique<ExprItem>();
    (*tail)->expression = std::move(argument.node);
    tail = &(*tail)->next;
    if (!Is(tok, tk_comma)) break;
    tok = After(tok);
  }
  list = std::move(head);
  return true;
}

// Constant arrays "{...}" and maps "[...]" share their grammar but for the
// map's keys and the array's holes.
bool ScriptParser::Constant(const Token*& tok, Expr& out, std::string& error) {
  // Holds what differs between the two forms, so that one loop can read both.
  struct Form {
    basic_type type;
    int32_t close;
    std::string_view end, unable, expecting;
  };
  static constexpr Form kArray{bt_array, tk_rbrace, "Unexpected end of script in constant array.",
                               "Error in constant array - unable to evaluate entry.",
                               "Error in constant array - expecting \",\"."};
  static constexpr Form kMap{bt_map, tk_rbracket, "Unexpected end of script in constant map.",
                             "Error in constant map - unable to evaluate entry.",
                             "Error in constant map - expecting \",\"."};
  const Token* at = tok;
  // Primary calls this only on an opening brace or bracket, so the token is not null.
  const bool is_map = tok->code == tk_lbracket;
  const Form& form = is_map ? kMap : kArray;
  DataType type;
  type.SetType(form.type);
  DataValue collection(type);
  int index = 0;
  tok = After(tok);
  for (;;) {
    if (!tok) return Fail(error, at, form.end);
    // Checked before an entry is read, which allows empty collections and a comma before the
    // closing token, as in "{1, 2,}".
    if (tok->code == form.close) break;
    std::string key;
    if (is_map) {
      if (tok->code != tk_string) {
        return Fail(error, at, "Error in constant map - expecting string constant key.");
      }
      key = JoinedStrings(tok);
      // Joining the key's literals may have used up the last token, so the end is checked again.
      if (!tok) return Fail(error, at, form.end);
      if (tok->code != tk_arrow) return Fail(error, at, "Error in constant map - expecting \"=>\".");
      tok = After(tok);
    } else if (tok->code == tk_comma) {  // a hole: the index moves on, nothing is stored
      // In "{1,,3}" the 1 goes to slot 0 and its comma is consumed below. The second comma then
      // moves the index from 1 to 2, where 3 is stored.
      ++index;
      tok = After(tok);
      continue;
    }
    Expr entry;
    if (!Nested(9, tok, entry, error)) return false;
    DataValue value;
    // Entries are evaluated during the parse, so one that names a variable or calls a function is
    // refused. Nested collections arrive here as finished constants.
    if (!FoldConstant(*entry.node, value)) return Fail(error, at, form.unable);
    if (is_map) {
      collection.SetAt(key.c_str(), value);  // a later equal key replaces the value
    } else {
      collection.SetAt(index++, value);
    }
    if (!tok) return Fail(error, at, form.end);
    if (tok->code == form.close) break;
    if (tok->code != tk_comma) return Fail(error, at, form.expecting);
    tok = After(tok);
  }
  tok = After(tok);
  out.node = NewNode(ex_constant, at);
  out.node->value = collection;
  // The entry trees are gone once folded, so even a deeply nested collection is a single leaf of
  // height 1.
  out.height = 1;
  return true;
}

}  // namespace tovra
