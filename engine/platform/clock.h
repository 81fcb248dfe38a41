// The clock behind frame pacing: a high-resolution counter, a millisecond clock, sleeping and
// the spin-wait hint. Everything that paces or stamps time asks Clock(), so tests can put a
// simulated clock in its place.
#pragma once

#include <cstdint>

class TGClock {
 public:
  virtual ~TGClock() = default;
  // The high-resolution counter; false when it cannot be read.
  virtual bool ReadCounter(int64_t& value) = 0;
  // Counter units per second.
  virtual int64_t CounterFrequency() = 0;
  // Milliseconds since an arbitrary start, wrapping at 2^32.
  virtual uint32_t TickCount() = 0;
  virtual void Sleep(uint32_t ms) = 0;
  // Sleeps `us` microseconds, as finely as the clock allows; one that sleeps only whole
  // milliseconds rounds up, so a caller that sleeps until a moment always gets there.
  virtual void SleepMicroseconds(uint32_t us) { Sleep((us + 999) / 1000); }
  // One processor spin-wait hint.
  virtual void SpinPause() = 0;
};

// The clock in use: the system clock unless a test installed another.
TGClock& Clock();
// Installs `clock` (none restores the system clock) and returns the one it replaces.
TGClock* SetClock(TGClock* clock);
