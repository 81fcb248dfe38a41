// How early the frame pacer's sleep must end for the frame after it to come on time, learned
// from how late this machine's sleeps really wake. A quiet machine wakes within tens of
// microseconds of the moment asked for, a loaded one hundreds later; a fixed margin either
// spins for nothing on the first or lets frames come late on the second. Not every late
// wake is worth spinning for, though: see kMost and kRank.
#pragma once

#include <array>
#include <cstdint>

class TGWakeMargin {
 public:
  // Bounds of the margin, in seconds. Below the least, the spin's own granularity and the
  // dispatch between the wake and the spin would make frames late. Above the most, lateness
  // is contention for the processors (the rasteriser's threads, other programs): fixed
  // margins of a half and a whole millisecond made frames no more even in the benchmark than
  // a quarter did, spun 2 and 6 % of a core more, and took a processor from the threads that
  // were late with the frame. The margin starts from the most until a wake was seen; were the
  // most ever raised, it would need a start of its own: a frame whose drawing leaves less
  // than the margin never sleeps, so it never learns a smaller one.
  static constexpr double kLeast = 30e-6;
  static constexpr double kMost = 250e-6;
  // Added to the learned lateness, for wakes a little later than any in the window.
  static constexpr double kCushion = 20e-6;
  // Wakes remembered: about a second and a half at 90 frames per second, so the margin comes
  // down that long after a burst of load ends.
  static constexpr int kWindow = 128;
  // The rank, from the latest, of the remembered wake the margin covers in a full window:
  // about the 90th percentile (fewer wakes known pass over proportionally fewer). The latest
  // tenth are left late: on a loaded machine they are preemptions of milliseconds that no
  // margin covers, and a margin set by them spun through every frame for nothing. A few late
  // wakes leave the margin where the others put it; a burst raises it until the burst leaves
  // the window.
  static constexpr int kRank = 13;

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
