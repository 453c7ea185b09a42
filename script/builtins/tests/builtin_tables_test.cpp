/*
 * Checks that the two built-in tables, plain and context, form one run of declaration indexes, and
 * that each entry can be registered and found again by its own name. The first test probes the
 * edges of that numbering and beyond; the second registers both tables in one root scope and looks
 * every function up from its declaration text.
 */
#include "script/builtins/builtin_tables.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "script/run/script_scope.h"
#include "script/front/tokenizer.h"

namespace tovra {
namespace {

// Plain functions take indexes 0 to 73 and context functions 74 to 94, so 73 and 74 test the seam
// between the tables.
TEST(BuiltinTables, DeclarationsAtBothEndsOfTheTablesAndOutside) {
  const struct {
    int index;
    const char* declaration;  // null: none
  } cases[] = {
      {0, "int StringLength( string Str )"},
      {73, "void LogDebug( string Msg )"},
      {74, "int RunScript( string ScriptFile, string InitializationString = \"\" )"},
      {94, "int WaitOnQueueMultiple( string QueueName, int nMaxConcurrent, "
           "int TimeoutMilliseconds = 86400000 /* 1 Day */ )"},
      {95, nullptr},
      {-1, nullptr},
      {INT_MAX, nullptr},
      {INT_MIN, nullptr},
  };
  for (const auto& c : cases) {
    const char* declaration = GetExtensionFunctionDeclaration(c.index);
    if (c.declaration)
      EXPECT_STREQ(declaration, c.declaration) << c.index;
    else
      EXPECT_EQ(declaration, nullptr) << c.index;
  }
  // Each getter counts from 0 in its own table: 74 is one past the plain functions, and 21 is one
  // past the context ones, since 94 - 74 + 1 = 21.
  EXPECT_EQ(GetBuiltinFunction(74), nullptr);
  EXPECT_EQ(GetBuiltinContextFunction(21), nullptr);
  EXPECT_EQ(GetBuiltinContextFunction(-1), nullptr);
}

TEST(BuiltinTables, EveryDeclarationParsesToAFunctionOfItsOwn) {
  // The token tables are built before the first declaration is parsed.
  BuildTokenTables();
  ScriptScope root(nullptr);
  for (int i = 0; i < kBuiltinCount; ++i) EXPECT_TRUE(root.AddExtensionObject(GetBuiltinFunction(i))) << i;
  for (int i = 0; i < kBuiltinContextCount; ++i)
    EXPECT_TRUE(root.AddBuiltinContextObject(GetBuiltinContextFunction(i))) << i;
  // No two declarations share a name, so each index is found by its own name.
  for (int i = 0; i < kBuiltinCount + kBuiltinContextCount; ++i) {
    std::string declaration = GetExtensionFunctionDeclaration(i);
    // "int StringLength( string Str )" is cut to "int StringLength" and then to the word after its
    // last space. A declaration with a space before the parenthesis would yield an empty name
    // here.
    std::string name = declaration.substr(0, declaration.find('('));
    name = name.substr(name.find_last_of(' ') + 1);
    FunctionHandleRef handle = root.FindFunction(name);
    ASSERT_TRUE(handle) << declaration;
    // Comparing pointers shows that the name leads to this very entry. Context entries are shifted
    // back to their own numbering, so index 74 is context function 0.
    if (i < kBuiltinCount)
      EXPECT_EQ(handle->Extension(), GetBuiltinFunction(i)) << declaration;
    else
      EXPECT_EQ(handle->Context(), GetBuiltinContextFunction(i - kBuiltinCount)) << declaration;
  }
}

}  // namespace
}  // namespace tovra
