/*
 * Checks the variable and function tables of ScriptScope, and the ValueHolder through which it
 * lends out references to variables. The fixture gives a chain of root, child and grandchild: a
 * test defines or undefines a name at one level and looks it up from another, which makes
 * shadowing, masking and copying visible. Tests about reuse or detaching build scopes of their
 * own, because they must end or empty them midway. Values are compared in script-text form, where
 * strings carry quotes and ints do not.
 */
#include "script/run/script_scope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "script/builtins/builtin_tables.h"
#include "script/front/name_hash.h"
#include "script/front/tokenizer.h"
#include "values/value_text.h"

namespace tovra {
namespace {

DataType Of(basic_type t) {
  DataType type;
  type.SetType(t);
  return type;
}

std::string Text(const DataValue& value) { return DataValueToStringExpression(&value); }

// The value the chain gives for a name, in script-text form; "-" for none.
std::string Lookup(const ScriptScope& scope, const char* name) {
  DataValue value;
  // A string holding a dash would come back in quotes, so the bare "-" stands for a missing
  // variable only.
  return scope.GetVariable(name, value) ? Text(value) : "-";
}

// Steps separated by spaces, in order: "-x" undefines x, a name defines it
// (an int 1).
void Apply(ScriptScope& scope, const std::string& steps) {
  // For "-a a" the first pass cuts "-a" at 0 to 2 and moves on to 3; the second finds no space,
  // takes the end of the text and defines a. Empty steps do nothing, but a doubled space would
  // yield an empty name, which DefineVariable refuses.
  for (std::size_t at = 0; at < steps.size();) {
    std::size_t end = steps.find(' ', at);
    if (end == std::string::npos) end = steps.size();
    const std::string name = steps.substr(at, end - at);
    if (name[0] == '-') {
      scope.Undefine(name.substr(1));
    } else {
      // A failed ASSERT leaves Apply alone; the calling test goes on with the remaining checks.
      ASSERT_TRUE(scope.DefineVariable(name, Of(bt_int), DataValue(1))) << name;
    }
    at = end + 1;
  }
}

class ScriptScopeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildTokenTables(); }
  // Declared outermost first: each scope takes the address of the one before it, and members are
  // destroyed in reverse order, so none outlives its parent.
  ScriptScope root{nullptr};
  ScriptScope child{&root};
  ScriptScope grandchild{&child};
};

// Scopes of calls come and go and hand their bucket arrays on: a scope that
// takes one over sees none of the names of the scope before it, whichever
// buckets those used, and lists its own in table order.
TEST_F(ScriptScopeTest, AScopeAfterAnotherStartsEmpty) {
  const char* const first_names[] = {"a", "zz", "n", "count", "x9", "varargs"};
  for (int round = 0; round < 3; ++round) {
    {
      ScriptScope call(&root);
      for (const char* name : first_names) ASSERT_TRUE(call.DefineVariable(name, Of(bt_int), DataValue(round)));
      // Takes one record out again, so the buckets handed on have seen a removal as well as
      // insertions.
      call.Undefine("n");
    }
    ScriptScope next(&root);
    for (const char* name : first_names) EXPECT_FALSE(next.IsVariable(name)) << name;
    // Defined as b, then a, but listed as a, b: the order comes from the buckets, not from the
    // order of definition.
    ASSERT_TRUE(next.DefineVariable("b", Of(bt_int), DataValue(1)));
    ASSERT_TRUE(next.DefineVariable("a", Of(bt_int), DataValue(2)));
    DataValue names;
    ASSERT_TRUE(next.ListVariables(names));
    EXPECT_EQ(Text(names), R"({"a","b"})");
  }
}

TEST_F(ScriptScopeTest, OnlyIdentifiersNameVariables) {
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {{"x", true},      {"_a1", true}, {"$Message", true}, {"1a", false},
               {"if", false},    {"string", false}, {"switch", false}, {"", false}, {"a-b", false}};
  const DataValue one(1);
  for (const auto& c : cases) {
    // The three checks belong together: a refused name is refused by both ways of writing and
    // leaves no variable behind.
    EXPECT_EQ(child.DefineVariable(c.name, Of(bt_int), one), c.accepted) << c.name;
    EXPECT_EQ(child.SetVariable(c.name, &one), c.accepted) << c.name;
    EXPECT_EQ(child.IsVariable(c.name), c.accepted) << c.name;
  }
  // A valid name with a null value is refused as well, and creates no record.
  EXPECT_FALSE(child.SetVariable("y", nullptr));
  EXPECT_FALSE(child.IsVariable("y"));
}

TEST_F(ScriptScopeTest, SetVariableKeepsTheDeclaredTypeWithoutCasting) {
  ASSERT_TRUE(child.DefineVariable("n", Of(bt_int), DataValue(1)));
  const DataValue text("text");
  // The record is now declared int but holds a string, so a caller that needs the declared type
  // has to cast before it calls SetVariable.
  ASSERT_TRUE(child.SetVariable("n", &text));
  DataType type;
  ASSERT_TRUE(child.GetVariableType("n", type));
  EXPECT_EQ(type.TypeName(), "int");
  EXPECT_EQ(Lookup(child, "n"), "\"text\"");

  // A name not yet known is created by the assignment; with no declaration to go by, its type is
  // dynamic.
  ASSERT_TRUE(child.SetVariable("fresh", &text));
  ASSERT_TRUE(child.GetVariableType("fresh", type));
  EXPECT_EQ(type.TypeName(), "dynamic");
}

TEST_F(ScriptScopeTest, LookupFindsTheNearestRecordOfTheChain) {
  root.DefineVariable("x", Of(bt_int), DataValue(1));
  root.DefineVariable("g", Of(bt_string), DataValue("global"));
  child.DefineVariable("x", Of(bt_int), DataValue(2));
  // The search stops at child's 2 before it gets to root's 1. It only goes towards the root, so
  // root itself still sees 1.
  EXPECT_EQ(Lookup(grandchild, "x"), "2");
  EXPECT_EQ(Lookup(grandchild, "g"), "\"global\"");
  EXPECT_EQ(Lookup(root, "x"), "1");
  EXPECT_EQ(Lookup(grandchild, "nowhere"), "-");
  DataType type;
  ASSERT_TRUE(grandchild.GetVariableType("g", type));
  EXPECT_EQ(type.TypeName(), "string");
  EXPECT_FALSE(grandchild.GetVariableType("nowhere", type));
}

TEST_F(ScriptScopeTest, UndefineMasksAnInheritedVariableOnly) {
  root.DefineVariable("x", Of(bt_int), DataValue(1));
  // child has no x of its own, but root has, so this puts a mask into child. Lookups from child or
  // grandchild end at the mask, while root keeps its value.
  child.Undefine("x");
  EXPECT_FALSE(child.IsVariable("x"));
  EXPECT_FALSE(grandchild.IsDefined("x"));
  EXPECT_EQ(Lookup(grandchild, "x"), "-");
  EXPECT_EQ(Lookup(root, "x"), "1");
  DataType type;
  EXPECT_FALSE(child.GetVariableType("x", type));

  // Setting a masked name defines it again, as dynamic.
  const DataValue two(2);
  ASSERT_TRUE(child.SetVariable("x", &two));
  ASSERT_TRUE(child.GetVariableType("x", type));
  EXPECT_EQ(type.TypeName(), "dynamic");
  EXPECT_EQ(Lookup(root, "x"), "1");

  // A variable no parent holds leaves no mask behind.
  child.DefineVariable("local", Of(bt_int), DataValue(3));
  child.Undefine("local");
  root.DefineVariable("local", Of(bt_int), DataValue(4));
  // A mask left in child by the Undefine above would give "-" here instead of root's 4.
  EXPECT_EQ(Lookup(child, "local"), "4");

  // On the root, Undefine leaves a variable in place: there is no parent to mask, and the value
  // stays 4.
  root.Undefine("local");
  EXPECT_EQ(Lookup(root, "local"), "4");
}

TEST_F(ScriptScopeTest, UndefineRemovesTheScopesOwnFunction) {
  ASSERT_TRUE(root.AddExtensionObject(GetBuiltinFunction(0)));
  // Gives child an entry of its own for the handle that root already holds, so there is something
  // in child to remove.
  ASSERT_TRUE(child.AddFunction("StringLength", root.FindFunction("StringLength")));
  child.Undefine("StringLength");
  // Unlike an inherited variable, a function leaves no mask when it is undefined, so the lookup
  // goes on to root and finds the handle there.
  EXPECT_EQ(child.FindFunction("StringLength"), root.FindFunction("StringLength"));
  EXPECT_FALSE(child.IsVariable("StringLength"));
}

TEST_F(ScriptScopeTest, AWriteThroughAReferenceStaysInTheWritingScope) {
  root.DefineVariable("g", Of(bt_int), DataValue(5));
  ValueHolder holder;
  // grandchild has no g, so the value lent here is a copy that it first makes in its own table.
  // The write of 7 then changes that copy: root and child go on reading 5, and only grandchild
  // reads 7.
  ASSERT_TRUE(grandchild.GetVariableRef("g", holder));
  ASSERT_EQ(holder.GetMode(), ValueHolder::borrowed);
  *holder.Get() = DataValue(7);
  EXPECT_EQ(Lookup(root, "g"), "5");
  EXPECT_EQ(Lookup(child, "g"), "5");
  EXPECT_EQ(Lookup(grandchild, "g"), "7");
  DataType type;
  ASSERT_TRUE(grandchild.GetVariableType("g", type));
  EXPECT_EQ(type.TypeName(), "int") << "the copy keeps the declared type";

  ValueHolder none;
  EXPECT_FALSE(root.GetVariableRef("g", none)) << "the root hands out no references";
  EXPECT_FALSE(child.GetVariableRef("nowhere", none));
  // The mask ends the search for a reference just as it ends a plain lookup; root's g is not
  // copied in.
  child.Undefine("g");
  EXPECT_FALSE(child.GetVariableRef("g", none));
  // The failed calls leave the holder empty, so a caller cannot pick up a stale pointer from it.
  EXPECT_EQ(none.GetMode(), ValueHolder::none);
}

TEST(ValueHolder, OwningABorrowedValueCopiesIt) {
  DataValue variable(1);
  ValueHolder holder;
  holder.SetBorrowed(&variable);
  // Copies the variable into the holder and points the holder at that copy, so the 2 written next
  // does not reach the variable, which keeps its 1.
  holder.MakeOwned();
  ASSERT_EQ(holder.GetMode(), ValueHolder::owned);
  *holder.Get() = DataValue(2);
  EXPECT_EQ(Text(variable), "1");

  // The owned 2 is moved out into a new object, after which the holder reports mode none and a
  // null pointer.
  std::unique_ptr<DataValue> taken = holder.Take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(Text(*taken), "2");
  EXPECT_EQ(holder.GetMode(), ValueHolder::none);
  EXPECT_EQ(holder.Get(), nullptr);

  holder.SetBorrowed(&variable);
  // TakeValue first turns the borrowed value into an owned copy, so the caller gets an object it
  // may delete while the scope's variable stays intact.
  taken = holder.Take();
  EXPECT_NE(taken.get(), &variable) << "a borrowed value is handed out as a copy";
  EXPECT_EQ(Text(*taken), "1");
}

TEST_F(ScriptScopeTest, TheRootKeepsAndHandsOutPrivateCopies) {
  // A global must share no text with the script that set it, nor with any
  // reader, since they may run on other threads.
  const DataValue text("shared text");
  ASSERT_TRUE(root.SetVariable("g", &text));
  DataValue first, second;
  ASSERT_TRUE(child.GetVariable("g", first));
  ASSERT_TRUE(child.GetVariable("g", second));
  const char *mine = nullptr, *a = nullptr, *b = nullptr;
  // The pointers are compared as addresses: equal text at different addresses shows that two
  // values do not share one buffer.
  text.RetrieveValue(mine);
  first.RetrieveValue(a);
  second.RetrieveValue(b);
  EXPECT_STREQ(a, "shared text");
  EXPECT_NE(a, mine);
  // Two reads of the same global must differ too; one private copy made when the value was set
  // would not be enough.
  EXPECT_NE(a, b);
}

TEST_F(ScriptScopeTest, ListVariablesNamesThisScopesDefinedVariablesInTableOrder) {
  root.DefineVariable("x", Of(bt_int), DataValue(0));
  // Leaves a mask for x in child. Neither the mask nor root's x may turn up in child's list.
  child.Undefine("x");
  // "ei" and "a" share a bucket; the later one comes first in it.
  for (const char* name : {"b", "a", "ei"}) child.DefineVariable(name, Of(bt_int), DataValue(1));
  DataValue names;
  ASSERT_TRUE(child.ListVariables(names));
  EXPECT_EQ(Text(names), "{\"ei\",\"a\",\"b\"}");
  // names still holds child's list at this point, so the empty result also shows that the call
  // replaces the old content.
  ASSERT_TRUE(grandchild.ListVariables(names));
  EXPECT_EQ(Text(names), "{}");
}

// The table order (bucket by bucket, the newest name first in its bucket, a
// replaced name in its place) holds for a scope of a few names and for one of
// many alike, and through removals. "a", "ei" and "fH" share a bucket.
TEST_F(ScriptScopeTest, TheTableOrderIsTheSameForFewNamesAndForMany) {
  // Take the shared bucket in the first three rows. Defining a and then ei gives ei, a. Defining a
  // again without removing it keeps its place, so the order stays ei, a. With "-a a" the record
  // goes and a new one enters at the front, giving a, ei. The longer rows repeat this with ten or
  // more names, and the last one shrinks a large table back to three.
  const struct {
    const char* defined;  // in this order; "-x" undefines x, a name again redefines it
    const char* listed;
  } cases[] = {
      {"l b a k ei c", R"({"ei","a","b","c","k","l"})"},
      {"l b a k ei c a", R"({"ei","a","b","c","k","l"})"},
      {"l b a k ei c -a a", R"({"a","ei","b","c","k","l"})"},
      {"l b a k ei c j d i e", R"({"ei","a","b","c","d","e","i","j","k","l"})"},
      {"l b a k ei c j d i e fH a", R"({"fH","ei","a","b","c","d","e","i","j","k","l"})"},
      {"l b a k ei c j d i e -a a -l", R"({"a","ei","b","c","d","e","i","j","k"})"},
      {"l b a k ei c j d i e -e -i -j -d -c -k -a", R"({"ei","b","l"})"},
  };
  for (const auto& c : cases) {
    ScriptScope scope(&root);
    Apply(scope, c.defined);
    DataValue names;
    ASSERT_TRUE(scope.ListVariables(names));
    EXPECT_EQ(Text(names), c.listed) << c.defined;
  }
}

// A call's scope emptied after a whole binding that holds nothing but the
// parameters keeps their records for the next binding of the same function.
// Whatever came between, each binding shows its own names and values, in the
// table order a fresh scope would have.
TEST_F(ScriptScopeTest, AReusedCallScopeShowsEachBindingsOwnParameters) {
  // Each row upsets the kept records in its own way: an added name, a parameter removed and
  // defined again, one removed for good, or a binding broken off. Rows with function 2 bind other
  // names, or the same names in another order, where taking over f's records by position would
  // show the wrong values.
  const struct {
    const char* between;  // after binding f(a, b) = (1, 2): "-x" undefines x, "x" defines it, "!" leaves it half bound
    std::uint64_t next;   // the function bound next: f is 1
    const char* next_names;
    const char* listed;
    const char* values;  // of a, b, c, x in script-text form, "-" for none
  } cases[] = {
      {"", 1, "a b", R"({"a","b"})", "3 4 - -"},
      {"", 2, "x", R"({"x"})", "- - - 3"},
      {"c", 1, "a b", R"({"a","b"})", "3 4 - -"},
      {"-a a", 1, "a b", R"({"a","b"})", "3 4 - -"},
      {"-b", 1, "a b", R"({"a","b"})", "3 4 - -"},
      {"!", 1, "a b", R"({"a","b"})", "3 4 - -"},
      {"", 2, "b a", R"({"a","b"})", "4 3 - -"},
  };
  for (const auto& c : cases) {
    ScriptScope call(&root);
    auto bind = [&call](std::uint64_t function, const std::string& names, int first, bool whole) {
      // Names are single letters with one space between them, so "a b" has length 3 and gives (3 +
      // 1) / 2 = 2 arguments, and "x" gives 1. The loop below steps by 2 for the same reason.
      call.BeginArguments(function, static_cast<unsigned>((names.size() + 1) / 2));
      int value = first;
      for (std::size_t at = 0; at < names.size(); at += 2) {
        const std::string name = names.substr(at, 1);
        // Values count up from first in binding order. For "b a" starting at 3, b gets 3 and a
        // gets 4, which the table expects as "4 3".
        call.DefineArgument(name, HashName(name), Of(bt_int), DataValue(value++), nullptr, nullptr);
      }
      // Leaving this out is what makes a binding half bound: its parameters are defined, but the
      // scope is never told that the set is complete.
      if (whole) call.EndArguments();
    };
    // The second round starts on what the first one's last binding left, so f is also bound after
    // function 2, not just after a fresh scope.
    for (int round = 0; round < 2; ++round) {
      const std::string between = c.between;
      bind(1, "a b", 1, between != "!");
      if (between != "!") Apply(call, between);
      // Empty drops the binding's content and Reuse attaches the scope to its parent again; both
      // come before the next BeginArguments.
      call.Empty();
      call.Reuse(&root);
      bind(c.next, c.next_names, 3, true);
      DataValue names;
      ASSERT_TRUE(call.ListVariables(names));
      EXPECT_EQ(Text(names), c.listed) << c.between << " / " << c.next_names;
      // All four names are looked up, not just the bound ones, so a value left from the earlier
      // binding or from the steps between would replace a "-".
      EXPECT_EQ(Lookup(call, "a") + " " + Lookup(call, "b") + " " + Lookup(call, "c") + " " + Lookup(call, "x"),
                c.values)
          << c.between << " / " << c.next_names;
      call.Empty();
      call.Reuse(&root);
    }
  }
}

// A function of which only the declaration text and the object's address matter to these tests. It
// keeps the pointer and not a copy, so the text must outlive it; the tests pass string literals.
class FixedDeclaration final : public ExtensionFunction {
 public:
  explicit FixedDeclaration(const char* text) : text_(text) {}
  const char* Declaration() override { return text_; }
  DataValue* Call(DataValue**, int) override { return nullptr; }

 private:
  const char* text_;
};

TEST_F(ScriptScopeTest, AddedObjectsAreDescribedByTheirDeclarations) {
  // The uneven spaces and the comment inside the parentheses are deliberate input for the
  // declaration parser; neither may end up in an argument's name or default value.
  FixedDeclaration mid("string MidString( string Str, int nFirst, int nCount = -1 /*To End*/)");
  ASSERT_TRUE(child.AddExtensionObject(&mid));
  FunctionHandleRef handle = grandchild.FindFunction("MidString");
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->Kind(), fh_extension);
  EXPECT_EQ(handle->Extension(), &mid);
  EXPECT_EQ(handle->ReturnType().TypeName(), "string");
  std::string arguments;
  // The arguments form a linked list in declaration order. A default is written only where one
  // exists, so just nCount gets "=-1".
  for (const ArgumentDeclaration* a = handle->Arguments(); a; a = a->next.get()) {
    arguments.append(a->type.TypeName()).append(" ").append(a->name);
    if (a->default_value) arguments.append("=").append(Text(*a->default_value));
    arguments.append(";");
  }
  EXPECT_EQ(arguments, "string Str;int nFirst;int nCount=-1;");

  // The argument has no name and the parenthesis is never closed, so the object is refused and no
  // function is registered under its name.
  FixedDeclaration broken("int Broken( int");
  EXPECT_FALSE(child.AddExtensionObject(&broken));
  EXPECT_FALSE(child.IsFunction("Broken"));
  EXPECT_FALSE(child.AddExtensionObject(nullptr));
  EXPECT_FALSE(child.AddContextObject(nullptr));

  // The indexes must match the order of the built-in context table, where 6 is IsDefined and 7 is
  // IsVariable. The kind of handle follows from the method used to add the object, as the checks
  // below show.
  ASSERT_TRUE(root.AddContextObject(GetBuiltinContextFunction(6)));
  ASSERT_TRUE(child.AddBuiltinContextObject(GetBuiltinContextFunction(7)));
  EXPECT_EQ(grandchild.FindFunction("IsDefined")->Kind(), fh_context);
  EXPECT_EQ(grandchild.FindFunction("IsVariable")->Kind(), fh_builtin_context);
  EXPECT_EQ(grandchild.FindFunction("IsVariable")->Context(), GetBuiltinContextFunction(7));
}

TEST_F(ScriptScopeTest, FunctionLookupWalksTheChainAndTheNearestWins) {
  ASSERT_TRUE(root.AddExtensionObject(GetBuiltinFunction(0)));
  FunctionHandleRef builtin = root.FindFunction("StringLength");
  ASSERT_TRUE(builtin);
  // The handles themselves are compared: a lookup through two parents returns root's own handle.
  EXPECT_EQ(grandchild.FindFunction("StringLength"), builtin);
  EXPECT_TRUE(grandchild.IsFunction("StringLength"));
  EXPECT_TRUE(grandchild.IsDefined("StringLength"));

  FixedDeclaration own("int StringLength( string Str, int Extra )");
  ASSERT_TRUE(child.AddExtensionObject(&own));
  // The nearest name wins even though the argument lists differ; functions are not chosen by
  // signature. root still finds its built-in.
  EXPECT_EQ(grandchild.FindFunction("StringLength")->Extension(), &own);
  EXPECT_EQ(root.FindFunction("StringLength"), builtin);
  EXPECT_FALSE(grandchild.FindFunction("stringlength")) << "names are case-sensitive";
  EXPECT_FALSE(grandchild.IsFunction("Nowhere"));
}

TEST_F(ScriptScopeTest, DetachTakesInWhatTheScopesBetweenHoldNearestFirst) {
  // The two scopes between are on the heap so that the test can destroy them after Detach and
  // before the lookups.
  auto middle = std::make_unique<ScriptScope>(&root);
  auto inner = std::make_unique<ScriptScope>(middle.get());
  ScriptScope detached(inner.get());
  root.DefineVariable("g", Of(bt_int), DataValue(1));
  root.DefineVariable("masked", Of(bt_int), DataValue(1));
  middle->DefineVariable("v", Of(bt_int), DataValue(10));
  middle->DefineVariable("w", Of(bt_int), DataValue(20));
  // Puts a mask into middle, since root holds the name. Detach has to carry it over as well as the
  // values.
  middle->Undefine("masked");
  inner->DefineVariable("v", Of(bt_int), DataValue(11));
  detached.DefineVariable("w", Of(bt_int), DataValue(22));
  FixedDeclaration far("int F( )"), near("int F( int a )");
  middle->AddExtensionObject(&far);
  inner->AddExtensionObject(&near);
  ASSERT_TRUE(root.AddExtensionObject(GetBuiltinFunction(1)));

  // Copies what inner and then middle hold, keeping whatever is already there: v becomes inner's
  // 11 rather than 10, and w stays at its own 22 rather than 20. g is not needed, as root remains
  // the parent.
  detached.Detach();
  EXPECT_EQ(detached.Parent(), &root);
  // inner goes first because middle is its parent. From here on, anything detached still referred
  // to in either scope would dangle.
  inner.reset();
  middle.reset();
  EXPECT_EQ(Lookup(detached, "v"), "11");
  EXPECT_EQ(Lookup(detached, "w"), "22");
  EXPECT_EQ(Lookup(detached, "g"), "1");
  // Without the mask taken over from middle, the lookup would now reach root's value 1.
  EXPECT_FALSE(detached.IsVariable("masked"));
  ASSERT_TRUE(detached.FindFunction("F"));
  EXPECT_EQ(detached.FindFunction("F")->Extension(), &near);
  EXPECT_TRUE(detached.IsFunction("LeftString"));
}

}  // namespace
}  // namespace tovra
