#include "engine/platform/clock.h"

#include <sys/prctl.h>
#include <time.h>

namespace {

// CLOCK_MONOTONIC in nanoseconds: never jumps with the wall clock, and nanosleep on it is
// already fine-grained, so nothing like a timer-resolution request is needed here.
class TGSystemClock final : public TGClock {
 public:
  bool ReadCounter(int64_t& value) override {
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
    value = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return true;
  }
  int64_t CounterFrequency() override { return 1000000000; }
  uint32_t TickCount() override {
    int64_t ns = 0;
    ReadCounter(ns);
    return static_cast<uint32_t>(ns / 1000000);
  }
  void Sleep(uint32_t ms) override {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    while (::nanosleep(&ts, &ts) != 0) {
    }
  }
  void SleepMicroseconds(uint32_t us) override {
    // The kernel lets a sleep run up to 50 us late by default, to gather wake-ups; a frame
    // pacer that must wake before the frame is due would have to spin that much longer on
    // every frame. A thread that sleeps this way asks for a microsecond instead.
    [[maybe_unused]] thread_local const bool fine =
        ::prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0) == 0;
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    while (::nanosleep(&ts, &ts) != 0) {
    }
  }
  void SpinPause() override {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
};

TGSystemClock g_system;
TGClock* g_clock = &g_system;

}  // namespace

TGClock& Clock() {
  return *g_clock;
}

TGClock* SetClock(TGClock* clock) {
  TGClock* old = g_clock;
  g_clock = clock ? clock : &g_system;
  return old;
}
