// Frames of the game: the demo's agora with 20 objects to find, the game screen's layout over
// it, the animated cursor and a burst of particles that keeps running, drawn and updated by
// the application exactly as the game does it (TGApp::Draw: the window tree, the cursor, the
// windows' update, present), on the player's own world and resources (build/bin/Resources.sfs,
// baked by the build).
//
//   GameFrame/NullDevice    the frame's CPU time on the device that draws nothing
//   GameFrame/Llvmpipe      the whole frame on OpenGL (llvmpipe when headless) at 800 x 600,
//                           waiting for the rasteriser to finish
//   Startup/FirstFrame      start-up to the first frame of the scene: the application, the
//                           resources, the profile and the location, one frame drawn
//   StillScene              the frame loop paced at 90 frames per second over a few hundred
//                           frames with nothing moving but the cursor: the main thread's CPU
//                           in percent of a core, and how even the frames come (as
//                           bench_pacing reports them)
//
// Each has its baseline in the same run: the same pictures drawn as plain sprites (the least
// the frame can cost), the application started with an empty window, and the empty window
// paced the same way.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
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
#include "engine/platform/sdl_window.h"
#include "engine/resource/resource_library.h"
#include "game/player/player.h"
#include "game/player/screen_stand_in.h"
#include "game/script/script_processor.h"
#include "game/world/game_object.h"
#include "game/world/game_object_collection.h"
#include "game/world/location.h"
#include "game/world/world_links.h"

namespace {

constexpr int kObjects = 20;
constexpr int kStillFrames = 360;

// A fresh data home for the profile, removed afterwards. The program folder stays the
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

// The game screen's place until the real one: the layout of "GameScreen.win" over the
// player's current location, which its update advances, with a burst of sparks that loops.
class TSceneWindow : public TGWindow {
 public:
  TSceneWindow(TPlayer* player, TStandInGameScreen* screen) : player_(player), screen_(screen) {
    Assign(App()->GetWindow("GameScreen.win"));
    auto* sparkle = static_cast<TGAnimation*>(App()->GetGraphic("Effects\\Sparkle.ani"));
    effect_.SetGraphic(sparkle);
    static_cast<TGAnimation*>(effect_.Instance())->Looped = true;
    effect_.SetPlacement(300, 220, 0, 0, 0, 1, 1);
    SetCursor(App()->GetGraphic("Cursors\\Hint.ani"));
  }
  void Paint() override {
    if (TLocation* l = player_->CurrentLocation()) l->Draw();
    effect_.Render();
  }
  void Update(float deltaTime) override {
    TGWindow::Update(deltaTime);
    screen_->Update(int32_t(std::lround(deltaTime * 1000)));
    effect_.Update(deltaTime);
  }

 private:
  TPlayer* player_;
  TStandInGameScreen* screen_;
  TGSymbol effect_;
};

enum TDevice { dvNull, dvOpenGL };
enum TContent { ctScene, ctEmpty };

// The application with the game's world on it, started as the game starts, and its first
// frame drawn.
class TBenchGame {
 public:
  TBenchGame(TDevice device, TContent content) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    TGSDLVideo::PreferHeadlessWithoutDisplay();
    video_ = std::make_unique<TGSDLVideo>();
    window_ = std::make_unique<TGSDLWindow>("game bench", 800, 600);
    pump_ = std::make_unique<TGEventPump>([this](TGPlatformEvent& e) { return window_->Poll(e); });
    pump_->MainForm = window_.get();
    RegisterAnimationClasses();
    RegisterLocationClasses();
    TGAppParams params;
    params.StartupLog = &log_;
    params.Control = window_.get();
    params.Width = 800;
    params.Height = 600;
    params.NoSound = true;
    // As the game starts: resources load when first asked for.
    params.ResourcesLocation = "Resources.sfs";
    params.NoPreloading = true;
    if (device == dvNull)
      params.CreatePlatformDevice = [this](TGControl*) {
        auto null = std::make_unique<TGNullPlatformDevice>();
        null->Record = false;
        return std::unique_ptr<TGPlatformDevice>(std::move(null));
      };
    else
      params.CreatePlatformDevice = [this](TGControl* control) {
        auto gl = std::make_unique<TGGLPlatformDevice>(*static_cast<TGSDLWindow*>(control));
        gl_ = gl.get();
        return std::unique_ptr<TGPlatformDevice>(std::move(gl));
      };
    framework_->Start(params, {});
    App()->ShowDebugInfo = false;
    App()->SetMousePos({420, 260});

    TGWindow* root;
    if (content == ctScene) {
      processor_ = std::make_unique<TScriptProcessor>();
      PrepareWorldScripting(*processor_);
      SetWorldLibrary(App()->Library.get());
      player_.reset(TPlayer::CreateNew(nullptr, home_.root + "/Profile01.plr", "Bench"));
      screen_ = std::make_unique<TStandInGameScreen>(nullptr, player_.get());
      player_->SetScreen(screen_.get());
      player_->Load();
      PublishScreenStandIns(*processor_, screen_.get(), nullptr);
      screen_->Update(0);  // lands the fade into the location
      FillScene();
      root = new TSceneWindow(player_.get(), screen_.get());
    } else {
      root = new TGWindow();
      root->SetWidth(800);
      root->SetHeight(600);
    }
    root->ShowModal();
    window_->Show();
    // The application draws a window from its first update on: the first frame updates the
    // scene, the second is the first one drawn.
    Frame();
    Frame();
  }
  ~TBenchGame() {
    player_.reset();  // it leaves its location through the screen
    screen_.reset();
    GameObjectRegistry().Clear();
    framework_.reset();  // stops the application: its windows, library and devices go
    SetWorldLibrary(nullptr);
    processor_.reset();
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

  TGAppInput* Input() { return framework_->FindPlugin<TGAppInput>(); }
  TGEventPump& Pump() { return *pump_; }
  int VisibleObjects() const { return visibleObjects_; }

 private:
  // The agora has fewer objects to find than the frame is measured with: copies of its own
  // pictures join it in other places, as a bigger scene would hold them.
  void FillScene() {
    TLocation* l = player_->CurrentLocation();
    const char* extra[] = {"Coin", "Scroll", "Olive", "Grapes", "Sandal", "Laurel"};
    auto count = [&] {
      int n = 0;
      for (const auto& o : *l->Objects)
        if (o->Visible() && !o->GfxURL().empty() && o->GfxURL().find(".jpg") == std::string::npos)
          ++n;
      return n;
    };
    for (int i = 0; count() < kObjects && i < int(std::size(extra)); ++i) {
      TGameObject* source = GameObjectRegistry().Find(extra[i]);
      TGXMLNode node;
      node.LoadFromString(Format(
          R"(<Object ID="BenchExtra%d" Left="%d" Top="%d" Width="%d" Height="%d" GfxURL="%s" ExtentHit="True" AllowMouse="True" BehaviorName="Pickable" AddToHintList="True" HintListCaption="Extra"/>)",
          i, 60 + i * 110, 440 - (i % 3) * 30, int(source->Width()), int(source->Height()),
          source->GfxURL().c_str()));
      auto* o = new TGameObject(&GameObjectRegistry());
      o->LoadFromXML(node);
      GameObjectRegistry().Add(o);
      processor_->RegisterObject(o->ID(), o, nullptr, false);
      l->AddGameObject(o);
    }
    visibleObjects_ = count();
    for (const auto& o : *l->Objects)
      if (o->Visible() && !o->GfxURL().empty())
        pictures_.push_back({App()->GetGraphic(o->GfxURL()), o->Left(), o->Top()});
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
  std::unique_ptr<TGAppFramework> framework_ = std::make_unique<TGAppFramework>();
  TGGLPlatformDevice* gl_ = nullptr;
  std::unique_ptr<TScriptProcessor> processor_;
  std::unique_ptr<TPlayer> player_;
  std::unique_ptr<TStandInGameScreen> screen_;
  std::vector<Placed> pictures_;
  int visibleObjects_ = 0;
  int64_t clock_ = 0;
};

void GameFrame(benchmark::State& state, TDevice device, bool picturesOnly) {
  TBenchGame game(device, ctScene);
  for (int i = 0; i < 30; ++i) game.Frame();  // every picture on its page, the effect running
  for (auto _ : state) {
    if (picturesOnly)
      game.PicturesOnly();
    else
      game.Frame();
    game.Finish();
  }
  state.counters["objects"] = game.VisibleObjects();
  // What the last frame drew, to see that the scene is all there.
  state.counters["polygons"] = double(GraphicsDevice()->PolygonsDrawn());
  state.counters["draw_calls"] = double(GraphicsDevice()->DrawCalls());
  state.counters["particles"] = TGParticle::LiveCount();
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
void StillScene(benchmark::State& state, TContent content) {
  TBenchGame game(dvOpenGL, content);
  MeasurePacedFrames(state, game.Pump(), *game.Input(), kStillFrames);
}

void BM_StillScene_Game(benchmark::State& state) {
  StillScene(state, ctScene);
}
void BM_StillScene_EmptyWindow(benchmark::State& state) {
  StillScene(state, ctEmpty);
}

}  // namespace

BENCHMARK(BM_GameFrame_NullDevice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameFrame_NullDevice_PicturesOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameFrame_Llvmpipe)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_GameFrame_Llvmpipe_PicturesOnly)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_Startup_FirstFrameOfTheScene)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Startup_FirstFrameOfAnEmptyWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StillScene_Game)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StillScene_EmptyWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
