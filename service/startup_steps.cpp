/*
 * A single counter, done_, drives both directions: Start raises it after each successful step, and
 * undoing lowers it to zero.
 */
#include "service/startup_steps.h"

#include <utility>

namespace tovra {

StartupSteps::StartupSteps(std::vector<Step> steps) : steps_(std::move(steps)) {}

bool StartupSteps::Start() {
  // A failing step leaves done_ at its own index, so its undo is not run.
  for (; done_ < steps_.size(); ++done_) {
    if (!steps_[done_].run()) {
      UndoDone();
      return false;
    }
  }
  return true;
}

void StartupSteps::Stop() { UndoDone(); }

void StartupSteps::UndoDone() {
  for (; done_ > 0; --done_) {
    if (const std::function<void()>& undo = steps_[done_ - 1].undo) undo();
  }
}

}  // namespace tovra
