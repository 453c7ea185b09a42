/*
 * Covers the zqreg command line twice: the parser is called directly with a table of argument
 * lists, and the built program is run for its exit status and both output streams. These runs end
 * at the options, before a module is loaded.
 */
#include <gtest/gtest.h>

#include "test_support/run_program.h"
#include "tools/zqreg/zqreg_options.h"

namespace {

TEST(ZqregOptions, ReadsTheModuleAndUnregister) {
  const struct {
    std::vector<std::string> args;
    const char* shape;  // unregister|module, "help", or the error
  } cases[] = {
      {{"m.so"}, "0|m.so"},
      {{"m.so", "-u"}, "1|m.so"},
      {{"-u", "m.so"}, "1|m.so"},
      {{"--unregister", "m.so"}, "1|m.so"},
      {{"--", "-m.so"}, "0|-m.so"},
      {{"--help"}, "help"},
      {{"-h", "m.so"}, "help"},
      {{}, "no module given"},
      {{"-u"}, "no module given"},
      {{"a.so", "b.so"}, "one module at a time"},
      {{"--bogus", "m.so"}, "unknown option --bogus"},
  };
  for (const auto& c : cases) {
    tovra::ZqregOptions o;
    std::string error;
    // to_string turns the bool into 0 or 1, so -u m.so gives "1|m.so".
    const std::string shape = !tovra::ParseZqregOptions(c.args, o, error)
                                  ? error
                                  : o.help ? "help" : std::to_string(o.unregister) + "|" + o.module;
    EXPECT_EQ(shape, c.shape);
  }
}

TEST(ZqregTool, HelpOnStdoutAFaultOnStderr) {
  tovra::test::ProgramRun r = tovra::test::RunBuilt("zqreg", {"--help"});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, tovra::kZqregUsage);
  EXPECT_EQ(r.err, "");
  // The module is missing too, but the unknown option is reported, since parsing fails before the
  // operands are counted.
  r = tovra::test::RunBuilt("zqreg", {"--bogus"});
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zqreg: unknown option --bogus\n" + std::string(tovra::kZqregUsage));
}

}  // namespace
