// Calls of script functions, host objects, context functions and string
// functions: arity, argument casts, defaults, "...", result checks, and what
// a function's exceptions turn into.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "script/run/function_handle.h"
#include "script/run/processor_fault.h"
#include "script/front/script_parser.h"
#include "script/run/tests/script_harness.h"

namespace tovra::test {
namespace {

using testing::MatchesRegex;

struct Case {
  const char* script;
  const char* expected;  // exit value in script-text form, or the error after the prefix
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.script; }

// "int Twice( int Value )": a plain host function.
class Twice : public ExtensionFunction {
 public:
  const char* Declaration() override { return "int Twice( int Value )"; }
  DataValue* Call(DataValue** args, int) override {
    std::int64_t n = 0;
    args[0]->RetrieveValue(n);
    return new DataValue(n * 2);
  }
};

// Answers how many slots it was given and what is in them.
class Slots : public ExtensionFunction {
 public:
  const char* Declaration() override { return "array Slots( int a, string b = 7, ... )"; }
  DataValue* Call(DataValue** args, int argc) override {
    DataType array;
    array.SetType(bt_array);
    auto* out = new DataValue(array);
    out->Add(DataValue(argc));
    for (int i = 0; i < argc; ++i) out->Add(*args[i]);
    return out;
  }
};

// Fails in the way its argument names.
class Raise : public ExtensionFunction {
 public:
  const char* Declaration() override { return "int Raise( string How )"; }
  DataValue* Call(DataValue** args, int) override {
    std::string how;
    args[0]->RetrieveValue(how);
    if (how == "library") throw std::runtime_error("disk full");
    if (how == "text") throw "Unable to find library: Nowhere";
    if (how == "string") throw std::string("as a string");
    if (how == "fault") RaiseFault(kFaultDivisionByZero, nullptr);
    if (how == "void") return nullptr;
    throw 42;
  }
};

// The line of the call that is running, as the context shows it.
class WhereAmI : public ContextFunction {
 public:
  const char* Declaration() override { return "dynamic WhereAmI()"; }
  DataValue* Call(ScriptContext* context, DataValue**, int) override {
    const ExprNode* node = context->CurrentCallNode();
    return node ? new DataValue(static_cast<int>(node->line)) : new DataValue("none");
  }
};

// Evaluates its argument as an expression in the calling script, as a context
// built-in that runs script code does, then answers the line of its own call.
class Nested : public ContextFunction {
 public:
  const char* Declaration() override { return "dynamic Nested( string Expression )"; }
  DataValue* Call(ScriptContext* context, DataValue** args, int) override {
    std::string text, error;
    args[0]->RetrieveValue(text);
    ScriptParser parser;
    std::unique_ptr<ExprNode> expression = parser.ParseExpressionText(text, error);
    ValueHolder inner;
    if (!expression || context->Evaluate(expression.get(), inner, error) != RC_OK) return new DataValue(error);
    const ExprNode* node = context->CurrentCallNode();
    return node ? new DataValue(static_cast<int>(node->line)) : new DataValue("none");
  }
};

// Puts the host's Twice in place of the named function of the calling scope,
// as a library loaded there replaces a function of its name; answers 41.
class Replace : public ContextFunction {
 public:
  explicit Replace(const ScriptScope& root) : root_(root) {}
  const char* Declaration() override { return "int Replace( string Name )"; }
  DataValue* Call(ScriptContext* context, DataValue** args, int) override {
    std::string name;
    args[0]->RetrieveValue(name);
    replaced = context->Scope().FindFunction(name);
    context->Scope().AddFunction(name, root_.FindFunction("Twice"));
    return new DataValue(41);
  }

  std::weak_ptr<const FunctionHandle> replaced;

 private:
  const ScriptScope& root_;
};

// 1 while the function that Replace took out is still there.
class Alive : public ContextFunction {
 public:
  explicit Alive(const Replace& replace) : replace_(replace) {}
  const char* Declaration() override { return "int Alive()"; }
  DataValue* Call(ScriptContext*, DataValue**, int) override {
    return new DataValue(replace_.replaced.expired() ? 0 : 1);
  }

 private:
  const Replace& replace_;
};

int released = 0;

void Release(char* text) {
  ++released;
  std::free(text);
}

// "string Join( string First, ... )" joins its texts with "+".
int Join(const char** argv, int argc, char** result) {
  std::string joined;
  for (int i = 0; i < argc; ++i) {
    if (i) joined += '+';
    joined += argv[i];
  }
  *result = strdup(joined.c_str());
  return 0;
}
int Refuse(const char**, int, char** result) {
  *result = strdup("partial");
  return 3;
}
int Silent(const char**, int, char**) { return 0; }

class Calls : public testing::Test {
 protected:
  Calls() {
    harness.root.AddExtensionObject(&twice);
    harness.root.AddExtensionObject(&slots);
    harness.root.AddExtensionObject(&raise);
    harness.root.AddBuiltinContextObject(&where);
    harness.root.AddBuiltinContextObject(&nested);
    harness.root.AddBuiltinContextObject(&replace);
    harness.root.AddBuiltinContextObject(&alive);
    // The same object as a host context function, which sees no call node.
    AddContextAs("WhereElse");
    AddString("string Join( string First, ... )", &Join);
    AddString("string Refuse( string First )", &Refuse);
    AddString("string Silent()", &Silent);
    released = 0;
  }

  void AddString(const char* declaration, StringExtensionFunction procedure) {
    ScriptParser parser;
    std::string name, error;
    FunctionHandle::Signature signature;
    ASSERT_TRUE(parser.ParseDeclaration(declaration, name, signature.return_type, signature.arguments, error));
    harness.root.AddFunction(name, FunctionHandle::MakeString({procedure, &Release}, std::move(signature), nullptr));
  }
  void AddContextAs(const char* name) {
    FunctionHandle::Signature signature;
    signature.return_type.SetType(bt_dynamic);
    harness.root.AddFunction(name, FunctionHandle::MakeContext(fh_context, &where, std::move(signature)));
  }

  Twice twice;
  Slots slots;
  Raise raise;
  WhereAmI where;
  Nested nested;
  ScriptHarness harness;
  Replace replace{harness.root};
  Alive alive{replace};
};

class CallYields : public Calls, public testing::WithParamInterface<Case> {};

TEST_P(CallYields, ExitValue) {
  const RunResult result = harness.Run(GetParam().script);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.exit_value, GetParam().expected);
}

class CallFails : public Calls, public testing::WithParamInterface<Case> {};

TEST_P(CallFails, WithRuntimeError) {
  const RunResult result = harness.Run(GetParam().script);
  EXPECT_EQ(result.error, At(1) + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(ScriptFunctions, CallYields, testing::Values(
    Case{"function int f(int a, int b = 10) { return a + b; } exit f(1);", "11"},
    Case{"function int f(int a, int b = 10) { return a + b; } exit f(1, 2);", "3"},
    Case{"function string f(string s) { return s; } exit f(12);", "\"12\""},
    Case{"function string f(string s = 5) { return s; } exit f();", "\"5\""},
    Case{"function array f(string s, ...) { return varargs; } exit f(\"a\", 1, \"b\", {2});", "{1,\"b\",{2}}"},
    Case{"function array f(...) { return varargs; } exit f();", "{}"},
    Case{"function dynamic f(string s) { return s; } exit f(\"x\");", "\"x\""},
    Case{"function int fact(int n) { if (n < 2) return 1; return n * fact(n - 1); } exit fact(20);",
         "2432902008176640000"},
    Case{"function f() { exit 3; } f(); exit 4;", "3"},
    Case{"function int f() { subshell { return 4; } return 5; } exit f();", "4"},
    Case{"function f() { return; } f(); exit 1;", "1"},
    Case{"function f() {} function f2() { f(); } f2(); exit 2;", "2"},
    // A function replaced while its call's arguments are evaluated runs that
    // call to its end; the next call finds the new one.
    Case{"function int f(int a) { return a + Alive(); } exit f(Replace(\"f\")) * 100 + f(5) * 10 + Alive();",
         "4300"},
    Case{"function int f(int a, int b) { return a + b * Alive(); } exit f(1, Replace(\"f\") + 1) * 100 + f(5);",
         "4310"},
    // Each call's parameters are its own, whatever the call before it in the
    // same place defined, removed or called.
    Case{"function int f(int a) { if (a == 1) { string a = \"x\"; return 0; } a = a + 1; return a; } "
         "exit f(1) + f(2);", "3"},
    Case{"function int f(int a, int b) { if (a == 1) { undefine a; int a = 7; } return a * 10 + b; } "
         "exit f(1, 2) * 100 + f(3, 4);", "7234"},
    Case{"function int f(int a) { return a; } function int g(int b) { return b * 2; } f(1); exit g(3) * 10 + f(4);",
         "64"},
    // A definition inside a call stays in the call's scope.
    Case{"function int f() { function int f() { return 2; } return 1; } a = f(); exit a + f();", "2"},
    // A call finds the nearest definition also after the same call found an
    // outer one, in its own scope and in the scopes of deeper calls.
    Case{"function int f() { return 1; } function int g() { int a = f(); function int f() { return 2; } "
         "return a * 10 + f(); } exit g();", "12"},
    Case{"function int f() { return 1; } function int h() { return f(); } function int g() { int a = h(); "
         "function int f() { return 2; } return a * 10 + h(); } exit g() * 10 + h();", "121"},
    Case{"function int f() { return 1; } function int d(int n) { if (n == 0) { function int f() { return 2; } "
         "return f(); } return d(n - 1) * 10 + f(); } exit d(3);", "2111"},
    // Each call's parameters have the types of its own declaration, whatever
    // the call before it at the same depth declared.
    Case{"function dynamic s(string a) { a = 5; return a; } function dynamic i(int a) { a = a + 1; return a; } "
         "s(1); i(1); exit s(1);", "\"5\""},
    Case{"function dynamic s(string a) { a = 5; return a; } function dynamic i(int a) { a = a + 1; return a; } "
         "s(1); i(1); s(1); exit i(1);", "2"},
    Case{"function int f(string a, int b) { return b; } function int g(int b, string a) { return b; } "
         "f(\"x\", 1); exit g(2, \"y\") * 10 + f(\"z\", 3);", "23"},
    // The body's references to a parameter find its record also after the
    // body redefines it, writes it in a subshell or binds it in a catch.
    Case{"function int f(int a) { int a = a + 1; return a; } exit f(1) * 10 + f(5);", "26"},
    Case{"function int f(int a) { subshell { a = 5; } return a; } exit f(1);", "1"},
    Case{"function int f(int a) { subshell { a = a + 1; return a; } } exit f(1);", "2"},
    Case{"function string f(string e) { try { throw \"x\"; } catch (string e) { } return e; } exit f(\"p\");",
         "\"x\""},
    Case{"function int f(int a, int b) { a = a + b; b = a * 10; return a + b; } exit f(1, 2) + f(3, 4);", "110"},
    Case{"function int f(int a) { for (i = 0; i < 3; i++) a = a * 2; return a; } exit f(1) + f(2);", "24"},
    // A call made again from the same place finds what the names mean now:
    // a function redefined between two passes, one the body of a call
    // defines for the calls it makes, and the same body reached from callers
    // with different nearest definitions, taking turns.
    Case{"function int f() { return 1; } r = 0; for (i = 0; i < 3; i++) { r = r * 10 + f(); "
         "function int f() { return 2; } } exit r;", "122"},
    Case{"function int f() { return 1; } function int g(int n) { if (n == 1) { function int f() { return 2; } } "
         "return f(); } r = 0; for (i = 0; i < 3; i++) r = r * 10 + g(i); exit r;", "121"},
    Case{"function int f() { return 1; } function int h() { return f(); } "
         "function int g() { function int f() { return 2; } return h(); } "
         "r = 0; for (i = 0; i < 2; i++) r = r * 100 + h() * 10 + g(); exit r;", "1212"},
    // A recursion reads its own parameters and locals again after the deeper
    // calls have returned.
    Case{"function int d(int n) { int local = n * 10; if (n == 0) return 0; int inner = d(n - 1); "
         "return local + n + inner; } exit d(3);", "66"},
    Case{"function int d(int n, string s) { if (n == 0) return 0; int inner = d(n - 1, \"x\"); "
         "return inner * 10 + n + (s == \"top\"); } exit d(3, \"top\");", "124"},
    // A call whose arguments fail half-way leaves nothing of them to the
    // next call at its depth.
    Case{"function int f(int a, int b) { return a * 10 + b; } r = f(1, 2); try { f(3, nothing); } "
         "catch (string e) { } try { f(4, \"s\"); } catch (string e) { } try { f(nothing, 7); } catch (string e) { } "
         "exit r * 100 + f(5, 6);", "1256"},
    // Arguments of one call evaluated inside another's.
    Case{"function int add(int a, int b) { return a + b; } exit add(add(1, 2), add(add(3, 4), 5));", "15"}));

INSTANTIATE_TEST_SUITE_P(HostFunctions, CallYields, testing::Values(
    Case{"exit Twice(21);", "42"},
    // Every declaration has its slot: defaults filled in, "..." as one array.
    Case{"exit Slots(1);", "{3,1,\"7\",{}}"},
    Case{"exit Slots(1, 2, 3, \"x\");", "{3,1,\"2\",{3,\"x\"}}"},
    Case{"\nexit WhereAmI();", "2"},
    Case{"exit WhereElse();", "\"none\""},
    Case{"\n\nexit Nested(\"WhereAmI()\");", "3"},
    Case{"exit Join(\"a\", \"b\", \"c\");", "\"a+b+c\""},
    Case{"exit Join(1);", "\"1\""},
    Case{"exit Silent();", "\"\""}));

INSTANTIATE_TEST_SUITE_P(CallErrors, CallFails, testing::Values(
    Case{"exit g(undefinedVariable);", "Function not found: g"},
    Case{"function int f(int a, int b = 1) { return a; } f(1, 2, 3);", "Too many arguments passed to function: f"},
    Case{"function int f(int a, int b = 1) { return a; } f();", "Too few parameters passed to function: f"},
    Case{"function f(int a) {} f(\"s\");", "Unable to cast arguments to function: f"},
    Case{"function v() {} function f(int a) {} f(v());", "Unable to cast arguments to function: f"},
    Case{"function f(int a) {} f(q);", "Variable not defined: q"},
    Case{"function int f() {} exit f();", "Function (f) did not return a value."},
    Case{"function int f() { return \"s\"; } exit f();",
         "Unable to cast the returned value of function (f) to the return type of the function."},
    Case{"function f() { function g() {} } f(); g();", "Function not found: g"},
    // The same call after its function was removed.
    Case{"function int f() { return 1; } for (i = 0; i < 2; i++) { f(); undefine f; }", "Function not found: f"},
    // What a call defined is gone when the next call at its depth begins.
    Case{"function int f(int a) { int local = a * 2; return local; } function int g() { return local; } f(3); g();",
         "Variable not defined: local"},
    Case{"function int f(int a) { return a; } function int g() { return a; } f(3); g();", "Variable not defined: a"},
    Case{"a = 7; function int f(int a) { undefine a; return a; } f(1);", "Variable not defined: a"},
    Case{"function dynamic s(string a) { return a; } function dynamic j(int a) { a = \"x\"; return a; } "
         "s(\"q\"); j(1);", "Unable to set value - cast error."},
    Case{"Raise(\"library\");", "Caught exception during Raise (disk full)."},
    Case{"Raise(\"text\");", "Caught Exception during Raise (Unable to find library: Nowhere)"},
    Case{"Raise(\"string\");", "Caught Exception during Raise (as a string)"},
    Case{"Raise(\"other\");", "Caught exception during Raise"},
    Case{"Raise(\"void\");", "Function (Raise) did not return a value."},
    Case{"Join(\"a\", {1});", "Internal error during function: Join"},
    Case{"Refuse(\"a\");", "Function call failed: Refuse"}));

TEST_F(Calls, AFaultInsideAFunctionBecomesItsRuntimeError) {
  const char* scripts[] = {"Raise(\"fault\");", "function int f(int d) { return 1 / d; } f(0);"};
  const char* names[] = {"Raise", "f"};
  for (int i = 0; i < 2; ++i) {
    const RunResult result = harness.Run(scripts[i]);
    EXPECT_THAT(result.error, MatchesRegex("Runtime Error: Initialization String, line 1: Caught exception during " +
                                           std::string(names[i]) +
                                           " \\(C0000094: Division By Zero at instruction 0x[0-9a-f]+\\.\\)"));
  }
}

TEST_F(Calls, EveryResultTextGoesBackToTheLibrary) {
  harness.Run("Join(\"a\"); Silent(); try { Refuse(\"b\"); } catch (...) {}");
  EXPECT_EQ(released, 2);
}

TEST_F(Calls, TheCallNodeIsClearedWhenTheCallEnds) {
  ScriptContext context(harness.engine, &harness.root);
  context.init_text = "x = WhereAmI();";
  context.RunContext();
  EXPECT_EQ(context.error_text, "");
  EXPECT_EQ(context.CurrentCallNode(), nullptr);
}

}  // namespace
}  // namespace tovra::test
