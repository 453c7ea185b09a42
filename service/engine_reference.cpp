/*
 * Counts the calls in progress on the engine, so that it is forgotten only when none is left.
 * Acquire counts up, the destructor of EngineUse counts down through EndUse, and WaitUnused sleeps
 * until zero.
 */
#include "service/engine_reference.h"

#include <utility>

namespace tovra {

// Empties the source, so that one use is counted down once.
EngineUse::EngineUse(EngineUse&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), engine_(std::exchange(other.engine_, nullptr)) {}

EngineUse::~EngineUse() {
  if (engine_) owner_->EndUse();
}

void EngineReference::Set(IScriptingEngineEx* engine) {
  std::lock_guard lock(lock_);
  // Close alone does not make room for another engine; WaitUnused must have cleared the pointer
  // first.
  if (engine_) return;
  engine_ = engine;
  closed_ = false;
}

bool EngineReference::Exists() {
  std::lock_guard lock(lock_);
  return engine_ != nullptr && !closed_;
}

EngineUse EngineReference::Acquire() {
  std::lock_guard lock(lock_);
  if (!engine_ || closed_) return EngineUse(this, nullptr);
  ++uses_;
  return EngineUse(this, engine_);
}

IScriptingEngineEx* EngineReference::Close() {
  std::lock_guard lock(lock_);
  closed_ = true;
  return engine_;
}

void EngineReference::WaitUnused() {
  std::unique_lock lock(lock_);
  unused_.wait(lock, [this] { return uses_ == 0; });
  engine_ = nullptr;
}

void EngineReference::EndUse() {
  std::lock_guard lock(lock_);
  if (--uses_ == 0) unused_.notify_all();
}

}  // namespace tovra
