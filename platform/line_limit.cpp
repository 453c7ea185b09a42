/*
 * Decides whether a log line is written or only counted. Admit and Flush work on the same list of
 * causes under mu_, and whichever reports a cause's count also clears it, so no left-out line is
 * told twice.
 */
#include "platform/line_limit.h"

#include <algorithm>

namespace tovra {

// Call with mu_ held; the reference lasts only until causes_ changes again.
LineLimit::Cause& LineLimit::Find(std::string_view cause, Clock::time_point now) {
  auto it = std::find_if(causes_.begin(), causes_.end(), [&](const Cause& c) { return c.text == cause; });
  if (it != causes_.end()) return *it;
  if (causes_.size() >= kMaxCauses) {
    causes_.erase(std::min_element(causes_.begin(), causes_.end(),
                                   [](const Cause& a, const Cause& b) { return a.last < b.last; }));
  }
  Cause c;
  c.text = std::string(cause);
  c.last = now - kWindow;
  causes_.push_back(std::move(c));
  return causes_.back();
}

LineLimit::Verdict LineLimit::Admit(std::string_view cause, std::uint64_t sender, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  Cause& c = Find(cause, now);
  std::erase_if(c.written, [&](const Written& w) { return now - w.at >= kWindow; });
  const bool seen = std::any_of(c.written.begin(), c.written.end(), [&](const Written& w) { return w.sender == sender; });
  // A refused line leaves the written entries and last alone, so a steady stream cannot prolong
  // its own silence: one sender at 0, 10, 59 and 60 seconds is written, counted twice, then
  // written with left_out 2.
  if (seen || c.written.size() >= per_cause_) {
    ++c.left_out;
    return {};
  }
  c.written.push_back({sender, now});
  c.last = now;
  Verdict v{true, c.left_out};
  c.left_out = 0;
  return v;
}

void LineLimit::Flush(const std::function<void(const std::string&, std::uint64_t)>& told, Clock::time_point now) {
  std::vector<std::pair<std::string, std::uint64_t>> due;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (Cause& c : causes_) {
      if (c.left_out == 0 || now - c.last < kWindow) continue;
      due.emplace_back(c.text, c.left_out);
      c.left_out = 0;
      c.last = now;  // the count's line stands for the cause's line of this window
    }
  }
  for (const auto& [cause, count] : due) told(cause, count);  // outside the lock: told may log
}

std::string LineLimit::LeftOutText(std::uint64_t left_out) {
  if (left_out == 0) return {};
  return " (" + std::to_string(left_out) + " more of this kind left out since its last line)";
}

}  // namespace tovra
