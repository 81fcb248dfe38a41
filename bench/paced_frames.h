// The frame loop run by the program's own message loop, measured as the benchmarks of a still
// scene report it: per run of the benchmark, `frames` frames after a warm-up, and
//   cpu_pct  the main thread's CPU time over the wall time, in percent of a core
//   cpu_pct_at_90  the main thread's CPU time per frame times 90 frames a second, in percent
//            of a core: what cpu_pct reads when the frames come on time, and still readable
//            on a loaded machine, where the frames come late and cpu_pct reads low
//   fps      frames per second achieved
//   mean_ms, sd_ms, worst_ms  the intervals between frames (worst: the largest distance
//            from the 11.11 ms a frame is due)
//   margin_us  the pacer's spin margin at the end, in microseconds
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/app/app_input.h"
#include "engine/platform/event_pump.h"

inline double BenchSeconds(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline void MeasurePacedFrames(benchmark::State& state, TGEventPump& pump, TGAppInput& input,
                               int frames) {
  // Frames are told apart by the pacer's stamp, which moves once per frame.
  auto runFrames = [&](int count, std::vector<int64_t>* stamps) {
    int64_t last = input.Timer.LastCounter;
    for (int n = 0; n < count;) {
      pump.HandleMessage();
      if (input.Timer.LastCounter != last) {
        last = input.Timer.LastCounter;
        if (stamps) stamps->push_back(last);
        ++n;
      }
    }
  };
  runFrames(30, nullptr);  // warm up: first textures, shader compiles

  double cpu = 0, wall = 0, counted = 0;
  std::vector<double> intervals;
  for (auto _ : state) {
    std::vector<int64_t> stamps;
    stamps.reserve(size_t(frames));
    double cpu0 = BenchSeconds(CLOCK_THREAD_CPUTIME_ID), wall0 = BenchSeconds(CLOCK_MONOTONIC);
    runFrames(frames, &stamps);
    cpu += BenchSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    wall += BenchSeconds(CLOCK_MONOTONIC) - wall0;
    counted += frames;
    for (size_t i = 1; i < stamps.size(); ++i)  // the system counter counts nanoseconds
      intervals.push_back(double(stamps[i] - stamps[i - 1]) * 1e-6);
  }
  double sum = 0, worst = 0;
  for (double d : intervals) {
    sum += d;
    worst = std::max(worst, std::abs(d - 1000.0 / 90));
  }
  double mean = sum / double(intervals.size()), var = 0;
  for (double d : intervals) var += (d - mean) * (d - mean);
  state.counters["cpu_pct"] = 100 * cpu / wall;
  state.counters["cpu_pct_at_90"] = 100 * cpu / counted * 90;
  state.counters["fps"] = 1000 / mean;
  state.counters["mean_ms"] = mean;
  state.counters["sd_ms"] = std::sqrt(var / double(intervals.size()));
  state.counters["worst_ms"] = worst;
  state.counters["margin_us"] = input.Timer.Margin() * 1e6;
}
