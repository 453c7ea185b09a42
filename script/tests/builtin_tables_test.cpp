/*
 * Checks the lookups of the builtin tables at their edges: a valid index must give the exact
 * declaration text, and an index outside, down to INT_MIN and up to INT_MAX, must give null.
 */
#include "script/builtin_tables.h"

#include <gtest/gtest.h>

#include <climits>

namespace tovra {
namespace {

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
  // Index 74 has a declaration above but no function here, so a declaration alone does not mean
  // that this lookup finds something.
  EXPECT_EQ(GetBuiltinFunction(74), nullptr);
  EXPECT_EQ(GetBuiltinContextFunction(21), nullptr);
  EXPECT_EQ(GetBuiltinContextFunction(-1), nullptr);
}

}  // namespace
}  // namespace tovra
