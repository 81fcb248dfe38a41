// How early the frame pacer's sleep must end for the frame after it to come on time, learned
// from how late this machine's sleeps really wake. A quiet machine wakes within tens of
// microseconds of the moment asked for, a loaded one hundreds later; a fixed margin either
// spins for nothing on the first or lets frames come late on the second.
#pragma once

#include <array>
#include <cstdint>

class TGWakeMargin {
 public:
  // Bounds of the margin, in seconds: below the least, the spin's own granularity and the
  // frame's dispatch would make frames late; above the most, lateness is preemption that no
  // spin covers and spinning only burns the core.
  static constexpr double kLeast = 30e-6;
  static constexpr double kMost = 1e-3;
  // Added to the learned lateness, for wakes a little later than any in the window.
  static constexpr double kCushion = 20e-6;
  // Wakes remembered: about a second and a half at 90 frames per second, so the margin comes
  // down that long after a burst of load ends.
  static constexpr int kWindow = 128;
  // The rank, from the latest, of the remembered wake the margin covers in a full window:
  // about the 95th percentile (fewer wakes known pass over proportionally fewer). Covering the latest wakes too would not make frames more even: on a loaded
  // machine those are preemptions of milliseconds that no spin covers, and spinning through
  // them cost several percent of a core for nothing. A late wake or a few leave the margin
  // where the others put it; a burst raises it until the burst leaves the window.
  static constexpr int kRank = 6;

  // Adds one sleep that ended `late` seconds after the moment it was to end (the time up to
  // the pacer's next look at the counter, so events dispatched in between count too).
  void Add(double late);
  // The margin in seconds: the lateness of the remembered wake at its rank plus kCushion,
  // within kLeast and kMost; the most until a wake was seen.
  double Value() const { return value_; }

 private:
  // Microseconds, capped at kMost: lateness beyond it ranks the same.
  std::array<uint16_t, kWindow> late_{};
  int count_ = 0;
  int next_ = 0;
  double value_ = kMost;
};
