// Frames of the game: the game screen as the program builds it (the main form's start-up, the
// game session on a new profile, the demo's first location), with 20 objects to find, the
// interface, the game cursor and a burst of particles that keeps running, drawn and updated
// by the application exactly as the game does it (TGApp::Draw: the window tree, the cursor,
// the windows' update, present), on the program's own resources (build/bin/Resources.sfs,
// baked by the build).
//
//   GameFrame/NullDevice    the frame's CPU time on the device that draws nothing
//   GameFrame/Llvmpipe      the whole frame on OpenGL (llvmpipe when headless) at 800 x 600:
//                           wall time from the frame's start through the present (the blit
//                           into the window and the swap) and glFinish, so the rasteriser's
//                           work is all in it. CPU is the whole process's (the rasteriser's
//                           threads too), main_cpu_us the main thread's alone; both read
//                           true on a loaded machine, where the wall time does not
//   Startup/FirstFrame      start-up to the first frame of the scene: the application, the
//                           resources, the profiles, the game screen with its location, and
//                           frames until one shows the location
//   StillScene              the frame loop paced at 90 frames per second over a few hundred
//                           frames with nothing moving but the cursor: the main thread's CPU
//                           in percent of a core, and how even the frames come (as
//                           bench_pacing reports them); also the whole process's CPU (the
//                           rasteriser's threads too) and the share of frames the device
//                           did not draw again because they equal the last
//
// Each has its baseline in the same run: the same pictures drawn as plain sprites (the least
// the frame can cost), the application started with an empty window, and the empty window
// paced the same way. The OpenGL ones also run with the device drawing every frame, even one
// equal to the last (EveryFrameDrawn): what reusing frames saves a still scene, and what
// recording and comparing costs frames that change (CursorMoving: the cursor steps a pixel
// every frame, so none equals the last).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/paced_frames.h"
#include "engine/anim/animation.h"
#include "engine/app/app.h"
#include "engine/app/app_framework.h"
#include "engine/app/app_input.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/core/xml_node.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/null/null_device.h"
#include "engine/gfx/particle_system.h"
#include "engine/gfx/sprite.h"
#include "engine/platform/event_pump.h"
#include "engine/platform/gl/gl_device.h"
#include "engine/platform/keys.h"
#include "engine/platform/sdl_window.h"
#include "game/game_session.h"
#include "game/main_form.h"
#include "game/player/player.h"
#include "game/screens/game_screen.h"
#include "game/script/script_processor.h"
#include "game/world/game_object.h"
#include "game/world/game_object_collection.h"
#include "game/world/location.h"

namespace {

constexpr int kObjects = 20;
constexpr int kStillFrames = 360;
// More than any fade into a location lasts at 90 frames per second.
constexpr int kMaxFadeFrames = 1000;

// A fresh data home for the profiles, removed afterwards. The program folder stays the
// benchmark's own, build/bin, where the version file and Resources.sfs are.
struct DataHome {
  std::string root;
  DataHome() {
    char name[] = "/tmp/quill_game_bench_XXXXXX";
    root = ::mkdtemp(name);
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
  }
  ~DataHome() { DeleteFolderTree(root); }
};

// OpenGL as the program runs it, or with every frame drawn even when it equals the last.
enum TDevice { dvNull, dvOpenGL, dvOpenGLEveryFrame };
enum TContent { ctScene, ctEmpty };

// The scene: the program's main form started as main() starts it, on the chosen device; or
// the application alone with an empty window. Its first frame is drawn.
class TBenchGame {
 public:
  TBenchGame(TDevice device, TContent content) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    TGSDLVideo::PreferHeadlessWithoutDisplay();
    video_ = std::make_unique<TGSDLVideo>();
    window_ = std::make_unique<TGSDLWindow>("game bench", 800, 600);
    pump_ = std::make_unique<TGEventPump>(
        [this](TGPlatformEvent& e) { return window_->Poll(e) || DismissOverlay(e); });
    pump_->MainForm = window_.get();
    auto createDevice = [this, device](TGControl* control) -> std::unique_ptr<TGPlatformDevice> {
      if (device == dvNull) {
        auto null = std::make_unique<TGNullPlatformDevice>();
        null->Record = false;
        return null;
      }
      auto gl = std::make_unique<TGGLPlatformDevice>(*static_cast<TGSDLWindow*>(control));
      gl->ReuseFrames = device == dvOpenGL;
      gl_ = gl.get();
      return gl;
    };
    if (content == ctScene) {
      form_ = std::make_unique<TMainForm>(window_.get());
      form_->NoSound = true;
      form_->Seed = 1;
      form_->CreatePlatformDevice = createDevice;
      if (!form_->FormCreate()) std::abort();
      App()->SetMousePos({420, 260});
      window_->Show();
      FillScene();
    } else {
      RegisterAnimationClasses();
      TGAppParams params;
      params.StartupLog = &log_;
      params.Control = window_.get();
      params.Width = 800;
      params.Height = 600;
      params.NoSound = true;
      params.ResourcesLocation = "Resources.sfs";
      params.NoPreloading = true;
      params.CreatePlatformDevice = createDevice;
      framework_ = std::make_unique<TGAppFramework>();
      framework_->Start(params, {});
      App()->ShowDebugInfo = false;
      App()->SetMousePos({420, 260});
      auto* root = new TGWindow();
      root->SetWidth(800);
      root->SetHeight(600);
      root->ShowModal();
      window_->Show();
    }
    // The application draws a window from its first update on: the first frame updates it,
    // the second is the first one drawn.
    Frame();
    Frame();
  }
  ~TBenchGame() {
    form_.reset();  // saves and closes the game, then stops the application
    framework_.reset();
  }

  // One frame as the frame loop runs it, 1000 / 90 ms after the last.
  void Frame() {
    clock_ += 1000000000 / 90;
    bool drawn = false;
    App()->Draw(drawn, clock_);
  }
  void Finish() {
    if (gl_) gl_->Finish();
  }
  // Frames until the fade into the location and its title are over (the first location
  // types its chapter's title over black first); how many it took.
  int ShowScene() {
    int frames = 0;
    while (frames < kMaxFadeFrames && !SceneShown()) Frame(), ++frames;
    Frame();  // the first one drawn with the location
    return frames + 1;
  }
  // The game screen on top, no fade over it, drawing its location.
  bool SceneShown() const {
    TGameScreen* s = GameScreen();
    return s && App()->TopWindow() == s && s->FadeState() == 0 &&
           s->Player()->ActiveLocation() == s->Player()->CurrentLocation();
  }

  // The player's click on whatever window covers the game screen (the location's spoken
  // brief when the fade into it ends), so the scene plays on.
  bool DismissOverlay(TGPlatformEvent& e) {
    if (clickDown_) {
      clickDown_ = false;
      e = {TGEventKind::MouseUp, 0, mbLeft};
      return true;
    }
    TGameScreen* s = GameScreen();
    if (!s || !App() || !App()->TopWindow() || App()->TopWindow() == s) return false;
    clickDown_ = true;
    e = {TGEventKind::MouseDown, 0, mbLeft};
    return true;
  }

  // Draws what the scene shows as plain sprites through the device: the location's pictures
  // at their places, the interface's pictures, the cursor.
  void PicturesOnly() {
    TGGraphicsDevice* device = GraphicsDevice();
    if (!device->BeginFrame()) return;
    device->Clear();
    {
      TGBatchScope batch;
      for (const Placed& p : pictures_) p.graphic->Draw(p.x, p.y, 0, 0, 0, 1, 1);
    }
    device->EndFrame();
    device->Present();
  }

  TGGLPlatformDevice* GL() { return gl_; }
  TGAppInput* Input() {
    return (form_ ? form_->Framework : framework_.get())->FindPlugin<TGAppInput>();
  }
  TGEventPump& Pump() { return *pump_; }
  int VisibleObjects() const { return visibleObjects_; }

 private:
  // The first location has fewer objects to find than the frame is measured with: copies of
  // its own pictures join it in other places, as a bigger scene would hold them. A burst of
  // sparks loops in the middle of it.
  void FillScene() {
    TLocation* l = GameScreen()->Player()->CurrentLocation();
    auto add = [&](const std::string& xml) {
      TGXMLNode node;
      node.LoadFromString(xml);
      auto* o = new TGameObject(&GameObjectRegistry());
      o->LoadFromXML(node);
      GameObjectRegistry().Add(o);
      ScriptProcessor()->RegisterObject(o->ID(), o, nullptr, false);
      l->AddGameObject(o);
      return o;
    };
    const char* extra[] = {"Coin",   "Scroll", "Olive", "Grapes", "Sandal",
                           "Laurel", "Owl",    "Lyre",  "Helmet", "Amphora"};
    auto count = [&] {
      int n = 0;
      for (const auto& o : *l->Objects)
        if (o->Visible() && o->AddToHintList && !o->GfxURL().empty()) ++n;
      return n;
    };
    for (int i = 0; count() < kObjects && i < int(std::size(extra)); ++i) {
      TGameObject* source = GameObjectRegistry().Find(extra[i]);
      if (!source) continue;
      add(Format(
          R"(<Object ID="BenchExtra%d" Left="%d" Top="%d" Width="%d" Height="%d" GfxURL="%s" Visible="True" ExtentHit="True" AllowMouse="True" BehaviorName="Pickable" AddToHintList="True" HintListCaption="Extra"/>)",
          i, 60 + (i % 6) * 120, 300 - (i / 6) * 140 + (i % 2) * 40, int(source->Width()), int(source->Height()),
          source->GfxURL().c_str()));
    }
    visibleObjects_ = count();
    // The object's instance is a copy of the library's animation, made when first drawn.
    if (auto* a = dynamic_cast<TGAnimation*>(App()->GetGraphic("Effects\\Sparkle.ani")))
      a->Looped = true;
    add(R"(<Object ID="BenchSparks" Left="300" Top="220" Width="240" Height="240" GfxURL="Effects\Sparkle.ani"/>)");
    for (const auto& o : *l->Objects)
      if (o->Visible() && !o->GfxURL().empty())
        if (TGGraphic* g = App()->GetGraphic(o->GfxURL()))
          pictures_.push_back({g, o->Left(), o->Top()});
    for (const char* url : {"UI\\GameWindow\\Interface.png", "UI\\GameWindow\\BackPackItems.png",
                            "UI\\GameWindow\\Scanner.png", "UI\\GameWindow\\HintUp.png",
                            "UI\\GameWindow\\AvatarAnimations\\Normal.png", "Cursors\\pointer.png"})
      pictures_.push_back({App()->GetGraphic(url), 0, 430});
  }

  struct Placed {
    TGGraphic* graphic;
    float x, y;
  };

  DataHome home_;
  std::unique_ptr<TGSDLVideo> video_;
  std::unique_ptr<TGSDLWindow> window_;
  std::unique_ptr<TGEventPump> pump_;
  TGAbstractStartupLog log_;
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<TGAppFramework> framework_;
  TGGLPlatformDevice* gl_ = nullptr;
  std::vector<Placed> pictures_;
  int visibleObjects_ = 0;
  int64_t clock_ = 0;
  bool clickDown_ = false;
};

void GameFrame(benchmark::State& state, TDevice device, bool picturesOnly,
               bool cursorMoves = false) {
  TBenchGame game(device, ctScene);
  state.counters["fade_frames"] = game.ShowScene();
  for (int i = 0; i < 30; ++i) game.Frame();  // every picture on its page, the effect running
  const double mainCpu0 = BenchSeconds(CLOCK_THREAD_CPUTIME_ID);
  const int64_t reused0 = game.GL() ? game.GL()->FramesReused() : 0;
  int moves = 0;
  for (auto _ : state) {
    if (cursorMoves) App()->SetMousePos({420 + (++moves & 1), 260});
    if (picturesOnly)
      game.PicturesOnly();
    else
      game.Frame();
    game.Finish();
  }
  state.counters["main_cpu_us"] =
      (BenchSeconds(CLOCK_THREAD_CPUTIME_ID) - mainCpu0) * 1e6 / double(state.iterations());
  state.counters["objects"] = game.VisibleObjects();
  if (game.GL())
    state.counters["frames_reused_pct"] =
        100 * double(game.GL()->FramesReused() - reused0) / double(state.iterations());
  // What the last frame drew, to see that the scene is all there.
  state.counters["polygons"] = double(GraphicsDevice()->PolygonsDrawn());
  state.counters["draw_calls"] = double(GraphicsDevice()->DrawCalls());
  state.counters["particles"] = TGParticle::LiveCount();
  state.counters["scene_shown"] = game.SceneShown();
}

void BM_GameFrame_NullDevice(benchmark::State& state) {
  GameFrame(state, dvNull, false);
}
void BM_GameFrame_NullDevice_PicturesOnly(benchmark::State& state) {
  GameFrame(state, dvNull, true);
}
void BM_GameFrame_Llvmpipe(benchmark::State& state) {
  GameFrame(state, dvOpenGL, false);
}
void BM_GameFrame_Llvmpipe_PicturesOnly(benchmark::State& state) {
  GameFrame(state, dvOpenGL, true);
}
void BM_GameFrame_Llvmpipe_EveryFrameDrawn(benchmark::State& state) {
  GameFrame(state, dvOpenGLEveryFrame, false);
}
// No frame equals the last: what recording and comparing costs a frame drawn anyway.
void BM_GameFrame_Llvmpipe_CursorMoving(benchmark::State& state) {
  GameFrame(state, dvOpenGL, false, true);
}
void BM_GameFrame_Llvmpipe_CursorMoving_EveryFrameDrawn(benchmark::State& state) {
  GameFrame(state, dvOpenGLEveryFrame, false, true);
}

// From nothing to the first frame drawn; the files are in the page cache after the first
// round.
void Startup(benchmark::State& state, TContent content) {
  for (auto _ : state) {
    auto game = std::make_unique<TBenchGame>(dvOpenGL, content);
    game->Finish();
    state.PauseTiming();  // the shutdown is not start-up
    game.reset();
    state.ResumeTiming();
  }
}

void BM_Startup_FirstFrameOfTheScene(benchmark::State& state) {
  Startup(state, ctScene);
}
void BM_Startup_FirstFrameOfAnEmptyWindow(benchmark::State& state) {
  Startup(state, ctEmpty);
}

// The frame loop paced by the program's own message loop, as bench_pacing measures it.
constexpr int kMaxStillMessages = 3000;

void StillScene(benchmark::State& state, TContent content, TDevice device = dvOpenGL) {
  TBenchGame game(device, content);
  // The fade, the title and the brief go by on the bench's clock (which also clicks the brief
  // away); a scene that still does not show on the frame loop's clock is reported rather than
  // waited for.
  if (content == ctScene) {
    game.ShowScene();
    for (int i = 0; i < kMaxStillMessages && !game.SceneShown(); ++i) game.Pump().HandleMessage();
    if (!game.SceneShown()) {
      state.SkipWithError("the scene did not show on the frame loop's clock");
      return;
    }
  }
  // Warm before the process's CPU is read: the first frames build programs and pages.
  for (int i = 0; i < 30; ++i) game.Pump().HandleMessage();
  const int64_t reused0 = game.GL()->FramesReused();
  const double process0 = BenchSeconds(CLOCK_PROCESS_CPUTIME_ID);
  MeasurePacedFrames(state, game.Pump(), *game.Input(), kStillFrames);
  // Over the measured frames and the measurement's own warm-up: the rasteriser's threads
  // with the main thread, and the frames whose pixels the device kept instead of drawing.
  const double frames = double(30 + kStillFrames * state.iterations());  // its warm-up is 30
  state.counters["process_cpu_pct_at_90"] =
      100 * (BenchSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) / frames * 90;
  state.counters["frames_reused_pct"] = 100 * double(game.GL()->FramesReused() - reused0) / frames;
  if (content == ctScene) state.counters["scene_shown"] = game.SceneShown();
}

void BM_StillScene_Game(benchmark::State& state) {
  StillScene(state, ctScene);
}
void BM_StillScene_Game_EveryFrameDrawn(benchmark::State& state) {
  StillScene(state, ctScene, dvOpenGLEveryFrame);
}
void BM_StillScene_EmptyWindow(benchmark::State& state) {
  StillScene(state, ctEmpty);
}

}  // namespace

BENCHMARK(BM_GameFrame_NullDevice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameFrame_NullDevice_PicturesOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameFrame_Llvmpipe)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2)  // a hundred frames and more: one slow frame moves the mean little
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_GameFrame_Llvmpipe_PicturesOnly)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2)  // a hundred frames and more: one slow frame moves the mean little
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_GameFrame_Llvmpipe_EveryFrameDrawn)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_GameFrame_Llvmpipe_CursorMoving)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_GameFrame_Llvmpipe_CursorMoving_EveryFrameDrawn)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_Startup_FirstFrameOfTheScene)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Startup_FirstFrameOfAnEmptyWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StillScene_Game)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StillScene_Game_EveryFrameDrawn)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StillScene_EmptyWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
