// Arbitrary rule texts through validation, the summary, Initialize and
// stepping. Every rule that initialises must move strictly forward on each
// active step and stay put on the step that finishes it.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "schedule/schedule.h"
#include "schedule/summary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tovra::ValidateRRule(text.c_str());
  tovra::SummarizeSchedule(text.c_str());

  tovra::Schedule schedule;
  if (schedule.Initialize(text.c_str()) != 1) return 0;
  tovra::OleDateTime t;
  schedule.Current(&t);
  for (int i = 0; i < 300; ++i) {
    const tovra::OleDateTime before = t;
    const int status = schedule.Increment(&t);
    if (status == tovra::SCHEDULE_ACTIVE && !(before < t)) std::abort();
    if (status == tovra::SCHEDULE_FINISHED && !(t == before)) std::abort();
    if (status != tovra::SCHEDULE_ACTIVE) break;
  }

  // A jump a few hours ahead from a copy: bounded even at one step a second.
  tovra::Schedule copy;
  copy.Copy(&copy, &schedule);
  if (copy.Current(&t) == tovra::SCHEDULE_ACTIVE) {
    const tovra::OleDateTime target = t + std::chrono::hours(1 + size % 6);
    t = target;
    if (copy.IncrementTo(&t) == tovra::SCHEDULE_ACTIVE && t < target) std::abort();
  }
  return 0;
}
