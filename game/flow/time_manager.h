// Named timelines the game screen and the flying objects use as periodic timers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"

struct TTimeline {
  int32_t Position = 0;
  int32_t Period = 0;
  bool CountDown = false;
  bool Paused = false;
  void (*OnStep)(TTimeline* timeline) = nullptr;
  // Restart is true on entry; clearing it stops the timeline at the end of its period.
  std::function<void(TTimeline* sender, bool& restart)> OnPeriod;
  void Reset() { Position = CountDown ? Period : 0; }
};

class TTimeManager : public TGObject {
 public:
  using TGObject::TGObject;
  // "Timeline with name %s is already registered."
  TTimeline* Register(const std::string& name);
  TTimeline* Find(std::string_view name) const;
  // During an update the timeline goes once the update ends.
  void Unregister(std::string_view name);
  // Advances every timeline that is not paused, in name order. Timelines registered by a
  // handler start with the next update; unregistered ones are not advanced again.
  void Update(int32_t interval);
  int Count() const { return static_cast<int>(timelines_.size()); }

 private:
  static void Advance(TTimeline& t, int32_t interval);
  std::vector<std::pair<std::string, std::unique_ptr<TTimeline>>> timelines_;
  bool updating_ = false;
  std::vector<std::string> removals_;
};
