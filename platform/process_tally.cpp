/*
 * Keeps named 64-bit counters, each created on first request and changed under its own lock; the
 * map of names has a separate lock, held just for the lookup.
 */
#include "platform/process_tally.h"

#include <map>
#include <memory>

namespace tovra {

ProcessTally& ProcessTally::Named(const std::string& name) {
  static std::mutex mu;
  // Never destroyed: a module may still give back what it held while the
  // process ends.
  static auto* tallies = new std::map<std::string, std::unique_ptr<ProcessTally>>;
  std::lock_guard<std::mutex> lock(mu);
  std::unique_ptr<ProcessTally>& t = (*tallies)[name];
  if (!t) t = std::make_unique<ProcessTally>();
  return *t;
}

bool ProcessTally::TryAdd(std::uint64_t amount, std::uint64_t limit) {
  std::lock_guard<std::mutex> lock(mu_);
  // Subtracting from limit avoids an overflowing sum: with limit 10 and value 7, an amount of 4
  // fails because 7 > 6.
  if (amount > limit || value_ > limit - amount) return false;
  value_ += amount;
  return true;
}

void ProcessTally::Add(std::uint64_t amount) {
  std::lock_guard<std::mutex> lock(mu_);
  value_ += amount;
}

void ProcessTally::Subtract(std::uint64_t amount) {
  std::lock_guard<std::mutex> lock(mu_);
  value_ = amount > value_ ? 0 : value_ - amount;
}

std::uint64_t ProcessTally::Value() {
  std::lock_guard<std::mutex> lock(mu_);
  return value_;
}

bool ProcessTally::SeedOnce(const std::function<std::uint64_t()>& seed) {
  std::lock_guard<std::mutex> lock(mu_);
  if (seeded_) return false;
  seeded_ = true;
  // seed must not touch this same counter, since mu_ is held and not recursive.
  value_ += seed();
  return true;
}

bool ProcessTally::ClaimInterval(std::uint64_t now, std::uint64_t interval) {
  std::lock_guard<std::mutex> lock(mu_);
  // With value 1000 and interval 60, now = 1059 is refused and 1060 claims.
  if (value_ != 0 && now < value_ + interval) return false;
  value_ = now;
  return true;
}

}  // namespace tovra
