/*
 * Feeds a table of start-up plans to StartupSteps and compares what it called with an expected
 * journal. Each planned step becomes a pair of callables that append "do x" or "undo x" to one
 * vector, so a single comparison checks which steps ran, in what order and how often. Start runs
 * once per row, then Stop as often as the row says.
 */
#include "service/startup_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra {
namespace {

struct PlannedStep {
  const char* name;
  bool succeeds;
  bool has_undo;
};

struct StepsCase {
  const char* name;
  std::vector<PlannedStep> steps;
  int stops;  // Stop calls after Start
  bool started;
  std::vector<std::string> journal;
};

const StepsCase kCases[] = {
    {"every step done, then undone last first",
     {{"a", true, true}, {"b", true, true}, {"c", true, true}}, 1, true,
     {"do a", "do b", "do c", "undo c", "undo b", "undo a"}},
    {"started and not yet stopped: nothing undone",
     {{"a", true, true}, {"b", true, true}}, 0, true,
     {"do a", "do b"}},
    {"a failing step undoes the steps before it at once, last first, and not itself",
     {{"a", true, true}, {"b", true, true}, {"c", false, true}, {"d", true, true}}, 0, false,
     {"do a", "do b", "do c", "undo b", "undo a"}},
    {"a stop after a failed start undoes nothing more",
     {{"a", true, true}, {"b", false, true}, {"c", true, true}}, 1, false,
     {"do a", "do b", "undo a"}},
    {"a failing first step leaves nothing to undo",
     {{"a", false, true}, {"b", true, true}}, 1, false,
     {"do a"}},
    {"a step without an undo is passed over",
     {{"a", true, true}, {"b", true, false}, {"c", true, true}}, 1, true,
     {"do a", "do b", "do c", "undo c", "undo a"}},
    {"a failing step after one without an undo",
     {{"a", true, true}, {"b", true, false}, {"c", false, true}}, 0, false,
     {"do a", "do b", "do c", "undo a"}},
    {"a second stop undoes nothing twice",
     {{"a", true, true}, {"b", true, true}}, 2, true,
     {"do a", "do b", "undo b", "undo a"}},
};

TEST(StartupSteps, UndoesExactlyTheStepsDoneLastFirst) {
  for (const StepsCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> journal;
    std::vector<StartupSteps::Step> steps;
    for (const PlannedStep& p : c.steps) {
      const std::string name = p.name;
      // The name is captured by value because the callable outlives this turn of the loop. The
      // journal is captured by reference, so it is declared before the list and destroyed after
      // it.
      StartupSteps::Step step{p.name, [&journal, name, ok = p.succeeds] {
                                journal.push_back("do " + name);
                                return ok;
                              },
                              nullptr};
      // Without has_undo the member stays null, and the list has to pass over it.
      if (p.has_undo) step.undo = [&journal, name] { journal.push_back("undo " + name); };
      steps.push_back(std::move(step));
    }
    StartupSteps list(std::move(steps));
    EXPECT_EQ(list.Start(), c.started);
    for (int i = 0; i < c.stops; ++i) list.Stop();
    // Compared while the list still lives, so nothing its destruction might undo can blur the row
    // that is never stopped.
    EXPECT_EQ(journal, c.journal);
  }
}

}  // namespace
}  // namespace tovra
