/*
 * Checks that DeepCopy of a statement, a definition and an expression gives a tree that stands on
 * its own. Each copy test builds a tree by hand, copies it, destroys the original and only then
 * looks at the copy, so a link left into the old tree would show. The last test builds lists of a
 * million elements to prove that copying and freeing them does not recurse once per element.
 */
#include "script/front/syntax_tree.h"

#include <gtest/gtest.h>

#include "script/front/token.h"

namespace tovra {
namespace {

// `element` is for container types: TypeOf(bt_array, &str) with a string type in `str` gives
// "array of string".
DataType TypeOf(basic_type t, const DataType* element = nullptr) {
  DataType type;
  type.SetType(t, element);
  return type;
}

// The file is fixed at 1, so position checks on these nodes can differ only in the line.
std::unique_ptr<ExprNode> Constant(const char* text, int32_t line) {
  auto node = std::make_unique<ExprNode>();
  node->kind = ex_constant;
  node->file = 1;
  node->line = line;
  node->value = DataValue(text);
  return node;
}

std::unique_ptr<StmtNode> ExpressionStatement(std::unique_ptr<ExprNode> e) {
  auto s = std::make_unique<StmtNode>();
  s->kind = st_expression;
  s->file = e->file;
  s->line = e->line;
  // The move comes after the two position lines, because `e` is null once its node has been handed
  // over.
  s->expression = std::move(e);
  return s;
}

// Null stands for a value that holds no text, which EXPECT_STREQ reports as a mismatch. The
// characters are not copied here, so a test can compare the addresses that two values give.
const char* TextOf(const DataValue& v) {
  const char* text = nullptr;
  return v.RetrieveValue(text) ? text : nullptr;
}

// try { "guarded"; } catch (array of string e) { "typed"; } catch { "any"; }
std::unique_ptr<StmtNode> TryStatement() {
  auto block = std::make_unique<StmtNode>();
  block->kind = st_block;
  block->items = std::make_unique<StmtItem>();
  block->items->statement = ExpressionStatement(Constant("guarded", 2));

  auto s = std::make_unique<StmtNode>();
  s->kind = st_try;
  s->file = 1;
  s->line = 1;
  s->body = std::move(block);
  const DataType str = TypeOf(bt_string);
  s->catches = std::make_unique<CatchClause>();
  s->catches->variable = "e";
  s->catches->type = TypeOf(bt_array, &str);
  s->catches->handler = ExpressionStatement(Constant("typed", 3));
  // The last clause gets neither type nor variable; that is how a catch for everything is
  // represented, and the copy must keep both unset.
  s->catches->next = std::make_unique<CatchClause>();
  s->catches->next->handler = ExpressionStatement(Constant("any", 4));
  return s;
}

TEST(SyntaxTree, CopiedTryOutlivesItsOriginal) {
  auto original = TryStatement();
  // The address is noted while the original still exists; later it is only compared, never read
  // through.
  const char* guarded_text = TextOf(original->body->items->statement->expression->value);
  auto copy = DeepCopy(original.get());
  // Destroying the original before the checks is the point of the test: the copy must own its
  // nodes.
  original.reset();

  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->kind, st_try);
  EXPECT_EQ(copy->line, 1u);
  const StmtNode& guarded = *copy->body->items->statement;
  EXPECT_EQ(guarded.kind, st_expression);
  EXPECT_EQ(guarded.line, 2u);
  EXPECT_STREQ(TextOf(guarded.expression->value), "guarded");
  EXPECT_EQ(TextOf(guarded.expression->value), guarded_text)
      << "a copied constant shares its representation";

  const CatchClause* typed = copy->catches.get();
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->variable, "e");
  ASSERT_TRUE(typed->type.has_value());
  EXPECT_EQ(typed->type->TypeName(), "array of string");
  EXPECT_STREQ(TextOf(typed->handler->expression->value), "typed");
  // The order of the clauses counts as well: the typed one must still come before the one that
  // catches everything.
  const CatchClause* any = typed->next.get();
  ASSERT_NE(any, nullptr);
  EXPECT_FALSE(any->type.has_value());
  EXPECT_EQ(any->variable, "");
  EXPECT_STREQ(TextOf(any->handler->expression->value), "any");
  EXPECT_EQ(any->next, nullptr);
}

TEST(SyntaxTree, CopiedFunctionKeepsArgumentsAndBody) {
  // function int f(string s, int n = 5, ...) { return n; }
  auto def = std::make_unique<Definition>();
  def->kind = def_function;
  def->name = "f";
  def->type = TypeOf(bt_int);
  def->arguments = std::make_unique<ArgumentDeclaration>();
  def->arguments->name = "s";
  def->arguments->type = TypeOf(bt_string);
  // The list owns the new node; `n` is a plain pointer that only saves writing out the path to it.
  auto* n = (def->arguments->next = std::make_unique<ArgumentDeclaration>()).get();
  n->name = "n";
  n->type = TypeOf(bt_int);
  n->default_value = DataValue(5);
  n->next = std::make_unique<ArgumentDeclaration>();  // "..."
  auto ret = std::make_unique<StmtNode>();
  ret->kind = st_return;
  ret->expression = std::make_unique<ExprNode>();
  ret->expression->kind = ex_variable;
  ret->expression->name = "n";
  def->body = std::move(ret);

  auto copy = DeepCopy(def.get());
  def.reset();

  EXPECT_EQ(copy->kind, def_function);
  EXPECT_EQ(copy->name, "f");
  EXPECT_EQ(copy->type.TypeName(), "int");
  const ArgumentDeclaration* a = copy->arguments.get();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name, "s");
  EXPECT_EQ(a->type.TypeName(), "string");
  EXPECT_FALSE(a->default_value.has_value());
  a = a->next.get();
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->default_value.has_value());
  EXPECT_TRUE(*a->default_value == DataValue(5));
  a = a->next.get();
  ASSERT_NE(a, nullptr);
  // The "..." argument is recognised by its empty name and has a type that was never set, which
  // reads as bt_void.
  EXPECT_EQ(a->name, "");
  EXPECT_EQ(a->type.GetBasicType(), bt_void);
  EXPECT_EQ(a->next, nullptr);
  ASSERT_NE(copy->body, nullptr);
  EXPECT_EQ(copy->body->kind, st_return);
  EXPECT_EQ(copy->body->expression->name, "n");
}

TEST(SyntaxTree, CopiedExpressionKeepsOperatorsOperandsAndArguments) {
  // f(a[1] += 2, b ? c : d)
  auto call = std::make_unique<ExprNode>();
  call->kind = ex_call;
  call->name = "f";
  call->file = 2;
  call->line = 9;
  auto assign = std::make_unique<ExprNode>();
  assign->kind = ex_assign;
  assign->op = op_add_assign;
  // For a[1] the index node holds the array in `first` and the subscript in `second`, and the
  // whole node is the left side of the assignment.
  assign->first = std::make_unique<ExprNode>();
  assign->first->kind = ex_index;
  assign->first->first = std::make_unique<ExprNode>();
  assign->first->first->name = "a";
  assign->first->second = Constant("1", 9);
  assign->second = Constant("2", 9);
  auto cond = std::make_unique<ExprNode>();
  cond->kind = ex_conditional;
  cond->first = Constant("b", 9);
  cond->second = Constant("c", 9);
  cond->third = Constant("d", 9);
  call->arguments = std::make_unique<ExprItem>();
  call->arguments->expression = std::move(assign);
  call->arguments->next = std::make_unique<ExprItem>();
  call->arguments->next->expression = std::move(cond);
  // The count is stored apart from the list, so it is set by hand here and checked on its own
  // below.
  call->argument_count = 2;

  auto copy = DeepCopy(call.get());
  call.reset();

  EXPECT_EQ(copy->kind, ex_call);
  EXPECT_EQ(copy->name, "f");
  EXPECT_EQ(copy->file, 2);
  EXPECT_EQ(copy->line, 9u);
  EXPECT_EQ(copy->argument_count, 2u);
  const ExprNode& a = *copy->arguments->expression;
  EXPECT_EQ(a.kind, ex_assign);
  // The literal pins the value of op_add_assign itself, since the tree printer shows operator
  // codes as characters.
  EXPECT_EQ(a.op, 'P');
  EXPECT_EQ(a.first->first->name, "a");
  EXPECT_STREQ(TextOf(a.first->second->value), "1");
  const ExprNode& c = *copy->arguments->next->expression;
  EXPECT_EQ(c.kind, ex_conditional);
  EXPECT_STREQ(TextOf(c.third->value), "d");
  EXPECT_EQ(copy->arguments->next->next, nullptr);
}

// Long lists must free and copy element by element; one stack frame per
// element would overflow the stack of a script thread.
TEST(SyntaxTree, LongListsFreeAndCopyWithoutDeepRecursion) {
  constexpr int kLength = 1'000'000;
  auto block = std::make_unique<StmtNode>();
  block->kind = st_block;
  // `tail` points at the empty link where the next element belongs, so appending needs no walk and
  // the whole build stays linear.
  std::unique_ptr<StmtItem>* tail = &block->items;
  // Tokens cannot be copied, so their list takes part only in the freeing half of the test.
  std::unique_ptr<Token> tokens;
  std::unique_ptr<Token>* token_tail = &tokens;
  for (int i = 0; i < kLength; ++i) {
    *tail = std::make_unique<StmtItem>();
    // The link has to be filled first, because this step goes through the element just made.
    tail = &(*tail)->next;
    *token_tail = std::make_unique<Token>();
    token_tail = &(*token_tail)->next;
  }
  auto copy = DeepCopy(block.get());
  block.reset();
  tokens.reset();
  int length = 0;
  // The count is taken after the original is gone and shows that the copy has every element.
  for (const StmtItem* item = copy->items.get(); item; item = item->next.get()) ++length;
  EXPECT_EQ(length, kLength);
}

}  // namespace
}  // namespace tovra
