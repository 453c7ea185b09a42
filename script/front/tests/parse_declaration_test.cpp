/*
 * Checks the parser's entry points for function declarations, type words and argument lists.
 * ParseDeclaration is run over texts that succeed, whose arguments are printed back into one line
 * for comparison, and over texts that fail, each with its exact message. ParseType and
 * ParseArgumentList are called directly on token lists to check where they stop and what they
 * report at the end of the tokens.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "script/front/script_parser.h"
#include "script/front/tests/token_list.h"
#include "values/value_text.h"

namespace tovra {
namespace {

// "(string Str int nCount=-1 ...)"
std::string PrintArguments(const ArgumentDeclaration* a) {
  // The text starts with the opening parenthesis, so a size above 1 means an argument has been
  // written and a space is due before the next.
  std::string text = "(";
  for (; a; a = a->next.get()) {
    if (text.size() > 1) text += ' ';
    // The ellipsis entry is known only by the combination of empty name, type void and no default,
    // so all three are tested before it is printed as three dots.
    if (a->name.empty() && a->type.GetBasicType() == bt_void && !a->default_value) {
      text += "...";
      continue;
    }
    text += a->type.TypeName() + " " + a->name;
    // The default is printed in expression form, which shows its type: a string default appears in
    // quotes, an int does not.
    if (a->default_value) text += '=' + DataValueToStringExpression(&*a->default_value);
  }
  return text + ")";
}

// The arguments column holds what PrintArguments returns, with spaces between arguments where the
// source text has commas.
struct DeclarationCase {
  const char* text;
  const char* name;
  const char* result;
  const char* arguments;
};
void PrintTo(const DeclarationCase& c, std::ostream* os) { *os << c.text; }

class Declaration : public testing::TestWithParam<DeclarationCase> {};

// The parse is asserted rather than expected, because the results mean nothing after a failure.
TEST_P(Declaration, ParsesNameResultAndArguments) {
  ScriptParser parser;
  std::string name, error;
  DataType result;
  std::unique_ptr<ArgumentDeclaration> arguments;
  ASSERT_TRUE(parser.ParseDeclaration(GetParam().text, name, result, arguments, error)) << error;
  EXPECT_EQ(name, GetParam().name);
  EXPECT_EQ(result.TypeName(), GetParam().result);
  EXPECT_EQ(PrintArguments(arguments.get()), GetParam().arguments);
}

// A declaration without a result type, such as Foo, gets void. Defaults are folded and then
// converted to the argument's type: 1 + 2 * 3 becomes 7, and 5 for a string becomes "5".
// 0xffffffff stays 4294967295 because an int holds 64 bits. Parsing ends at the closing
// parenthesis, so text after it is not looked at.
INSTANTIATE_TEST_SUITE_P(Texts, Declaration, testing::Values(
    DeclarationCase{"int MidString( string Str, int nFirst, int nCount = -1 /*To End*/)",
                    "MidString", "int", "(string Str int nFirst int nCount=-1)"},
    DeclarationCase{"Foo(int a, int b = 1, ...)", "Foo", "void", "(int a int b=1 ...)"},
    DeclarationCase{"int Random( int Bound = 0xffffffff )", "Random", "int",
                    "(int Bound=4294967295)"},
    DeclarationCase{"string Pad( string Fill = 5 )", "Pad", "string", "(string Fill=\"5\")"},
    DeclarationCase{"int Sum( int a = 1 + 2 * 3 )", "Sum", "int", "(int a=7)"},
    DeclarationCase{"array of string Split()", "Split", "array of string", "()"},
    DeclarationCase{"dynamic F( array of int a = {1,,2}, map m = [\"k\" => \"v\"] )", "F",
                    "dynamic", "(array of int a={1,,2} map m=[\"k\"=>\"v\"])"},
    DeclarationCase{"void Log( ... )", "Log", "void", "(...)"},
    DeclarationCase{"int Count( dynamic Value ) anything after is ignored", "Count", "int",
                    "(dynamic Value)"}));

// ParseDeclaration is given no source table, so the expected messages carry no position prefix.
struct DeclarationErrorCase {
  const char* text;
  const char* error;
};
void PrintTo(const DeclarationErrorCase& c, std::ostream* os) { *os << c.text; }

class DeclarationError : public testing::TestWithParam<DeclarationErrorCase> {};

// The name is preset so that a failing call that had already stored its result would be caught.
// The argument list must stay null even when the error comes after a good first argument, as in
// (int a = 1, int b).
TEST_P(DeclarationError, FailsWithMessageAndLeavesResultsAlone) {
  ScriptParser parser;
  std::string name = "kept", error;
  DataType result;
  std::unique_ptr<ArgumentDeclaration> arguments;
  EXPECT_FALSE(parser.ParseDeclaration(GetParam().text, name, result, arguments, error));
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(name, "kept");
  EXPECT_FALSE(arguments);
}

// Where the text breaks off decides the message: after "int F(" an argument is still expected, so
// the list is in error, but after "int F(int a" only the parenthesis is missing. A default that
// cannot be folded, x or 1 / 0, is told apart from one that folds but does not convert, such as
// "s" for an int or {{1}} for an array of string. The last two errors come from splitting the text
// into tokens: 1.5 is read as 1 and then fails at the dot.
INSTANTIATE_TEST_SUITE_P(Messages, DeclarationError, testing::Values(
    DeclarationErrorCase{"", "Unexpected end of script while reading function definition."},
    DeclarationErrorCase{"int", "Unexpected end of script while reading function definition."},
    DeclarationErrorCase{"int 5()",
                         "Invalid identifier as function name while reading function definition."},
    DeclarationErrorCase{"int if()",
                         "Invalid identifier as function name while reading function definition."},
    DeclarationErrorCase{"int F", "Missing '(' while reading function definition."},
    DeclarationErrorCase{"int F[", "Missing '(' while reading function definition."},
    DeclarationErrorCase{"int F(int a", "Missing ')' while reading function definition."},
    DeclarationErrorCase{"int F(", "Error in argument list."},
    DeclarationErrorCase{"int F(a)", "Missing or invalid type name in argument list."},
    DeclarationErrorCase{"int F(int a,)", "Missing or invalid type name in argument list."},
    DeclarationErrorCase{"int F(void a)", "Function argument has invalid type (void)."},
    DeclarationErrorCase{"int F(..., int a)",
                         "Error in argument list - ellipsis (\"...\") must be the last argument."},
    DeclarationErrorCase{"int F(int a = 1, int b)",
                         "Error in argument list - a required argument may not follow an optional one."},
    DeclarationErrorCase{"int F(int a = x)",
                         "Error in argument list - unable to evaluate default value."},
    DeclarationErrorCase{"int F(int a = 1 / 0)",
                         "Error in argument list - unable to evaluate default value."},
    DeclarationErrorCase{"int F(int a = \"s\")", "Default argument value does not match type."},
    DeclarationErrorCase{"int F(array of string a = {{1}})",
                         "Default argument value does not match type."},
    DeclarationErrorCase{"int F(int 5)", "Error in argument list - invalid argument."},
    DeclarationErrorCase{"int F(int a += 1)", "Error in argument list - invalid argument."},
    DeclarationErrorCase{"int F(int a[1])", "Error in argument list - invalid argument."},
    DeclarationErrorCase{"int F(array of x)", "\"array of\" is not followed by a valid type name."},
    DeclarationErrorCase{"int F( /* open", "Ended in the middle of a comment."},
    DeclarationErrorCase{"int F(int a = 1.5)", "Invalid token beginning with '.'"}));

// A null type does not mean an error: ParseType still succeeds there and must hand back the first
// token untouched.
struct TypeCase {
  const char* text;
  const char* type;  // nullptr: no type
  int32_t next;      // code of the token after the type; 0: none
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.text; }

class TypeWords : public testing::TestWithParam<TypeCase> {};

TEST_P(TypeWords, ParseTypeOrLeaveTokenAlone) {
  // The list has to stay alive for the whole test, since next points into it.
  const auto tokens = Tokens(GetParam().text);
  ScriptParser parser;
  std::optional<DataType> type;
  const Token* next = nullptr;
  std::string error;
  ASSERT_TRUE(parser.ParseType(tokens.get(), type, next, error)) << error;
  if (GetParam().type) {
    ASSERT_TRUE(type);
    EXPECT_EQ(type->TypeName(), GetParam().type);
  } else {
    EXPECT_FALSE(type);
    EXPECT_EQ(next, tokens.get());
  }
  // A null next means the type used up all the tokens, which the table writes as code 0.
  EXPECT_EQ(next ? next->code : 0, GetParam().next);
}

// A type reaches as far as its "of" chain goes, so the closing parenthesis after "array of map of
// string" is left for the caller. "array of void" is accepted as a type, although void itself is
// refused for an argument. A leading "of" starts no type.
INSTANTIATE_TEST_SUITE_P(Types, TypeWords, testing::Values(
    TypeCase{"void", "void", 0},
    TypeCase{"int x", "int", tk_identifier},
    TypeCase{"string", "string", 0},
    TypeCase{"dynamic", "dynamic", 0},
    TypeCase{"array x", "array", tk_identifier},
    TypeCase{"map", "map", 0},
    TypeCase{"array of map of string )", "array of map of string", tk_rparen},
    TypeCase{"map of array", "map of array", 0},
    TypeCase{"array of void", "array of void", 0},
    TypeCase{"of int", nullptr, tk_of},
    TypeCase{"x", nullptr, tk_identifier}));

// Once "of" has been read a type must follow, so this is a real failure and not the "no type here"
// outcome of the table above. The message names the container that was left open.
TEST(TypeWords, OfWithoutTypeFails) {
  const auto tokens = Tokens("map of (");
  ScriptParser parser;
  std::optional<DataType> type;
  const Token* next = nullptr;
  std::string error;
  EXPECT_FALSE(parser.ParseType(tokens.get(), type, next, error));
  EXPECT_EQ(error, "\"map of\" is not followed by a valid type name.");
}

// A null token list stands for the end of the tokens, which leaves no token to take a position
// from. The message is the same one that "int F(" gives through ParseDeclaration.
TEST(ArgumentList, AtTheEndOfTheTokensFailsWithoutPosition) {
  ScriptParser parser;
  std::unique_ptr<ArgumentDeclaration> list;
  const Token* next = nullptr;
  std::string error;
  EXPECT_FALSE(parser.ParseArgumentList(nullptr, list, next, error));
  EXPECT_EQ(error, "Error in argument list.");
}

}  // namespace
}  // namespace tovra
