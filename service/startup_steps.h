// StartupSteps: a start-up as an ordered list of named steps, each with the
// undo that takes it back, so that the shut-down is the start-up read
// backwards and a start-up that stops half-way takes back just what it did.
//
// - Start does the steps in list order. A step answers false when the
//   start-up cannot go on without it: the undos of the steps done before it
//   run at once, last first, its own does not, and Start answers false. A
//   step whose failure is only logged answers true, and its undo copes with
//   whatever is missing.
// - Stop runs the undo of every step done, last first; a second Stop, or a
//   Stop after a Start that answered false, runs nothing.
// - A step without an undo leaves nothing for these undos to take back: it
//   is kept as it is, or something else takes it down.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace tovra {

class StartupSteps {
 public:
  struct Step {
    const char* name;            // what the step starts
    std::function<bool()> run;   // false: the start-up stops here
    std::function<void()> undo;  // empty: nothing to take back
  };

  explicit StartupSteps(std::vector<Step> steps);

  bool Start();
  void Stop();

 private:
  // Undoes steps_[0, done_), last first.
  void UndoDone();

  std::vector<Step> steps_;
  std::size_t done_ = 0;
};

}  // namespace tovra
