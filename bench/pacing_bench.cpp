// The frame pacer on a still scene: the real application (OpenGL device on the SDL window,
// llvmpipe when headless) draws an empty screen-sized window at 90 frames per second for a
// few hundred frames, driven by the program's own message loop. Reported per run:
//   cpu_pct  the main thread's CPU time over the wall time, in percent of a core
//   fps      frames per second achieved
//   mean_ms, sd_ms, worst_ms  the intervals between frames (worst: the largest distance
//            from the 11.11 ms a frame is due)
// "Sliced" is the pacing the engine began with (1 ms sleeps while more than 2.2 ms remain,
// then spinning): the baseline. "Paced" is the pacer as it stands. The rasteriser's own
// threads are not counted: the figure is what the frame loop costs the main thread.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/app/app.h"
#include "engine/app/app_framework.h"
#include "engine/app/app_info.h"
#include "engine/app/app_input.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/platform/event_pump.h"
#include "engine/platform/sdl_window.h"

namespace {

constexpr int kFrames = 360;

double Seconds(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A program folder with its version file and an empty resource folder, and a data home, in
// a fresh temporary folder.
struct Folders {
  std::string root;
  Folders() {
    char name[] = "/tmp/quill_pacing_XXXXXX";
    root = ::mkdtemp(name);
    SaveStringToFile(
        root + "/VersionInfo.xml",
        R"(<VersionInfo CompanyName="Bench" ProductName="Pacing" ProductVersion="1.0.0.0"/>)");
    ForceFolders(root + "/Resources");
    SetProgramFolder(root);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  }
  ~Folders() {
    SetProgramFolder({});
    DeleteFolderTree(root);
  }
};

void StillScene(benchmark::State& state, double margin, uint32_t slice) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  TGSDLVideo::PreferHeadlessWithoutDisplay();
  Folders folders;
  TGSDLVideo video;
  TGSDLWindow window("pacing bench", 800, 600);
  TGEventPump pump([&window](TGPlatformEvent& e) { return window.Poll(e); });
  pump.MainForm = &window;
  TGAppFramework framework;
  TGAbstractStartupLog startupLog;
  TGAppParams params;
  params.StartupLog = &startupLog;
  params.Control = &window;
  params.Width = 800;
  params.Height = 600;
  params.ResourcesLocation = "Resources";
  params.NoPreloading = true;
  framework.Start(params, {});
  auto* root = new TGWindow();
  root->SetWidth(800);
  root->SetHeight(600);
  root->ShowModal();
  window.Show();
  TGAppInput* input = framework.FindPlugin<TGAppInput>();
  input->Timer.SpinMargin = margin;
  input->Timer.SleepSlice = slice;

  // Frames are told apart by the pacer's stamp, which moves once per frame.
  auto runFrames = [&](int frames, std::vector<int64_t>* stamps) {
    int64_t last = input->Timer.LastCounter;
    for (int n = 0; n < frames;) {
      pump.HandleMessage();
      if (input->Timer.LastCounter != last) {
        last = input->Timer.LastCounter;
        if (stamps) stamps->push_back(last);
        ++n;
      }
    }
  };
  runFrames(30, nullptr);  // warm up: first textures, shader compiles

  double cpu = 0, wall = 0;
  std::vector<double> intervals;
  for (auto _ : state) {
    std::vector<int64_t> stamps;
    stamps.reserve(kFrames);
    double cpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
    runFrames(kFrames, &stamps);
    cpu += Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    wall += Seconds(CLOCK_MONOTONIC) - wall0;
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
  state.counters["fps"] = 1000 / mean;
  state.counters["mean_ms"] = mean;
  state.counters["sd_ms"] = std::sqrt(var / double(intervals.size()));
  state.counters["worst_ms"] = worst;
}

void BM_StillScene_Sliced(benchmark::State& state) {
  StillScene(state, 0.0022, 1);
}
void BM_StillScene_Paced(benchmark::State& state) {
  StillScene(state, TGInputTimer().SpinMargin, 0);
}

}  // namespace

BENCHMARK(BM_StillScene_Sliced)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StillScene_Paced)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
