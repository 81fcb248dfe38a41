// The frame pacer on a still scene: the real application (OpenGL device on the SDL window,
// llvmpipe when headless) draws an empty screen-sized window at 90 frames per second for a
// few hundred frames, driven by the program's own message loop, reported as paced_frames.h
// says.
// "Sliced" is the pacing the engine began with (1 ms sleeps while more than 2.2 ms remain,
// then spinning): the baseline. "Paced" is the pacer as it stands, its margin learned from
// how late the sleeps wake. "Margin/N" sleeps until N microseconds before the frame is due
// and spins the rest: how early the sleep must end on this machine for the frames to come as
// evenly (the worst and the spread of the intervals say it). The rasteriser's own threads
// are not counted: the figure is what the frame loop costs the main thread.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/paced_frames.h"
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

  MeasurePacedFrames(state, pump, *input, kFrames);
}

void BM_StillScene_Sliced(benchmark::State& state) {
  StillScene(state, 0.0022, 1);
}
void BM_StillScene_Paced(benchmark::State& state) {
  StillScene(state, TGInputTimer().SpinMargin, 0);
}
void BM_StillScene_Margin(benchmark::State& state) {
  StillScene(state, double(state.range(0)) * 1e-6, 0);
}

}  // namespace

BENCHMARK(BM_StillScene_Sliced)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StillScene_Paced)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StillScene_Margin)
    ->Arg(1000)
    ->Arg(500)
    ->Arg(250)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
