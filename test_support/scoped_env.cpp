/*
 * Copies the variable's value once, before any change, so the destructor can restore it however
 * often Set and Unset run in between.
 */
#include "test_support/scoped_env.h"

#include <cstdlib>
#include <utility>

namespace tovra::test {

ScopedEnv::ScopedEnv(std::string name) : name_(std::move(name)) {
  // old_ stays without a value only for an unset variable; an empty one is kept as empty.
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : ScopedEnv(std::move(name)) { Set(value); }

ScopedEnv::~ScopedEnv() {
  if (old_) Set(*old_);
  else Unset();
}

void ScopedEnv::Set(const std::string& value) { ::setenv(name_.c_str(), value.c_str(), 1); }

void ScopedEnv::Unset() { ::unsetenv(name_.c_str()); }

}  // namespace tovra::test
