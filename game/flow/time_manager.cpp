/*
 * Keeps timelines in a vector sorted by name and, on each Update, moves each one up toward its
 * period or down from it, calling its handlers. While an update runs, Unregister only records the
 * name in removals_, and the removals are applied when the update ends. Timelines registered
 * during an update are left out of the round in progress.
 */
#include "game/flow/time_manager.h"

#include <algorithm>

#include "engine/core/error.h"

TTimeline* TTimeManager::Register(const std::string& name) {
  // The binary search keeps timelines_ sorted by name, which gives Update its name order.
  auto at = std::lower_bound(timelines_.begin(), timelines_.end(), name,
                             [](const auto& e, const std::string& n) { return e.first < n; });
  if (at != timelines_.end() && at->first == name)
    throw EngineErrorFmt("Timeline with name %s is already registered.", name);
  // A pending removal of the same name is dropped, so the new timeline survives the end of the
  // current update.
  std::erase(removals_, name);
  return timelines_.insert(at, {name, std::make_unique<TTimeline>()})->second.get();
}

TTimeline* TTimeManager::Find(std::string_view name) const {
  for (const auto& [n, t] : timelines_)
    if (n == name) return t.get();
  return nullptr;
}

void TTimeManager::Unregister(std::string_view name) {
  if (updating_) {
    removals_.emplace_back(name);
    return;
  }
  std::erase_if(timelines_, [&](const auto& e) { return e.first == name; });
}

void TTimeManager::Advance(TTimeline& t, int32_t interval) {
  bool restart = true;
  if (t.CountDown) {
    t.Position -= interval;
    // Counting down fires below 1. For example, Period 100, Position 30 and interval 50 give -20;
    // OnPeriod is called, and Position resets to 100 unless the handler cleared restart.
    if (t.Position < 1) {
      if (t.OnPeriod) t.OnPeriod(&t, restart);
      if (restart) t.Position = t.Period;
    }
  } else {
    t.Position += interval;
    // Counting up fires at Period and restarts from 0, dropping any overshoot.
    if (t.Position >= t.Period) {
      if (t.OnPeriod) t.OnPeriod(&t, restart);
      if (restart) t.Position = 0;
    }
  }
  // OnStep runs on every advance, after any period handling.
  if (t.OnStep) t.OnStep(&t);
}

void TTimeManager::Update(int32_t interval) {
  // The timelines as they were when the update began: a handler may register (those wait for
  // the next update) or unregister (those are not advanced again).
  std::vector<std::pair<std::string, TTimeline*>> round;
  for (const auto& [n, t] : timelines_) round.emplace_back(n, t.get());
  updating_ = true;
  try {
    for (const auto& [name, t] : round) {
      // Skips timelines unregistered earlier in this same round.
      if (std::find(removals_.begin(), removals_.end(), name) != removals_.end()) continue;
      if (!t->Paused) Advance(*t, interval);
    }
  } catch (...) {
    // The flag is cleared before rethrowing, so later Unregister calls act at once; deferred names
    // stay queued until the next update.
    updating_ = false;
    throw;
  }
  updating_ = false;
  // The list is moved out first, so the replayed Unregister calls, now outside an update, erase
  // directly.
  auto removals = std::move(removals_);
  removals_.clear();
  for (const std::string& name : removals) Unregister(name);
}
