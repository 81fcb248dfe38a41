// Pacing, time steps and the frame: driven through the pump's idle calls on a simulated
// clock, so a "second" here is a second of simulated time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include "app_env.h"
#include "engine/app/app_input.h"
#include "engine/audio/audio_device.h"
#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/sprite.h"
#include "engine/platform/keys.h"
#include "engine/resource/resource_library.h"

namespace {

// Pumps until `us` microseconds of simulated time have passed; returns the frames drawn.
int RunFor(AppEnv& env, int64_t us) {
  int before = env.control.swaps;
  int64_t end = env.clock.now + us;
  while (env.clock.now < end && !env.pump.Terminated()) env.pump.HandleMessage();
  return env.control.swaps - before;
}

}  // namespace

// The pacer sleeps until its margin remains and spins only that: whatever the sleep's
// wake-up latency, frames never come closer than 1/90 s, the rate holds, and the spin per
// frame stays within the margin. The second row is the engine's first pacing (1 ms slices,
// 2.2 ms spun), which must keep working as the benchmark's baseline.
TEST(InputTimer, PacesAtMostNinetyFramesPerSecond) {
  struct Case {
    double margin;
    uint32_t slice;
    int64_t latency;  // us
  };
  // The last row is the learned margin (0) against the sleep's wake-up latency on a quiet
  // machine.
  for (Case c : {Case{0.001, 0, 0}, Case{0.0022, 1, 0}, Case{0.001, 0, 300}, Case{0.001, 0, 900},
                 Case{0.001, 0, 2500}, Case{0, 0, 65}}) {
    SCOPED_TRACE(testing::Message()
                 << "margin " << c.margin << " slice " << c.slice << " latency " << c.latency);
    FakeClock clock;
    clock.wakeLatency = c.latency;
    SetClock(&clock);
    TGInputTimer timer;
    timer.SpinMargin = c.margin;
    timer.SleepSlice = c.slice;
    int frames = 0, waits = 0, mostWaits = 0;
    int64_t lastFrame = clock.now, shortest = INT64_MAX, mostSpin = 0, spinsBefore = 0;
    while (clock.now < 1000000 + 5000000) {
      if (timer.Tick(false)) {
        ++frames;
        shortest = std::min(shortest, clock.now - lastFrame);
        mostSpin = std::max(mostSpin, clock.spins - spinsBefore);
        mostWaits = std::max(mostWaits, waits);
        lastFrame = clock.now;
        spinsBefore = clock.spins;
        waits = 0;
      } else {
        ++waits;
      }
    }
    SetClock(nullptr);
    double margin = c.margin > 0 ? c.margin : TGWakeMargin::kMost;
    EXPECT_LE(frames, 5 * 90);
    // A wake-up later than the margin delays its frame; nothing can make that up. Within it,
    // only the spin's granularity (96 hints between counter reads, 96 us on this clock) may
    // make a frame late.
    if (c.latency < margin * 1e6) {
      EXPECT_GE(frames, 5 * 1000000 / (11111 + 96));
    }
    EXPECT_GE(shortest, 11111);  // never closer than 1/90 s
    EXPECT_NEAR(timer.Milliseconds, (lastFrame - 1000000) / 1000.0, 1);
    EXPECT_LE(mostSpin, int64_t(margin * 1e6) + 96);
    if (c.slice > 0) {
      for (uint32_t s : clock.sleeps) ASSERT_EQ(s, c.slice);
    } else {
      // One sleep covers the wait; a late wake-up leaves nothing to spin rather than a
      // second sleep.
      EXPECT_TRUE(clock.sleeps.empty());
      EXPECT_LE(mostWaits, 1);
    }
  }
}

// The learned margin follows how late the sleeps wake, phase by phase: up with the load and
// down again once it has passed, never outside its bounds, and not moved by a few wakes that
// came very late. Once learned, a frame comes on time and spins only the cushion (and the spin's
// granularity of 96 us on this clock), on a quiet machine and a loaded one alike.
TEST(InputTimer, LearnsHowEarlyItsSleepMustEnd) {
  struct Phase {
    int64_t latency;  // us
    int frames;
    int64_t margin;  // us, after the phase
  };
  const int64_t cushion = std::llround(TGWakeMargin::kCushion * 1e6);
  const int64_t least = std::llround(TGWakeMargin::kLeast * 1e6);
  const int64_t most = std::llround(TGWakeMargin::kMost * 1e6);
  FakeClock clock;
  SetClock(&clock);
  TGInputTimer timer;
  EXPECT_EQ(timer.Margin(), TGWakeMargin::kMost);
  int64_t lastFrame = clock.now;
  for (Phase p : {Phase{40, 200, 40 + cushion}, Phase{50000, 3, 40 + cushion},
                  Phase{180, 20, 180 + cushion}, Phase{40, 200, 40 + cushion},
                  Phase{3000, 200, most}, Phase{0, 200, least}, Phase{150, 200, 150 + cushion}}) {
    SCOPED_TRACE(testing::Message() << "latency " << p.latency);
    clock.wakeLatency = p.latency;
    int64_t interval = 0, spin = 0;
    for (int f = 0; f < p.frames; ++f) {
      int64_t spinsBefore = clock.spins;
      while (!timer.Tick(false)) {
        ASSERT_GE(timer.Margin(), TGWakeMargin::kLeast);
        ASSERT_LE(timer.Margin(), TGWakeMargin::kMost);
      }
      interval = clock.now - lastFrame;
      spin = clock.spins - spinsBefore;
      ASSERT_GE(interval, 11111);
      lastFrame = clock.now;
    }
    EXPECT_EQ(std::llround(timer.Margin() * 1e6), p.margin);
    if (p.latency < most) {
      EXPECT_LE(interval, 11111 + 96);
      EXPECT_LE(spin, std::max(cushion, least - p.latency) + 96);
    }
  }
  SetClock(nullptr);
}

TEST(InputTimer, MinimisedSleepsLongAndNeverSpins) {
  FakeClock clock;
  SetClock(&clock);
  TGInputTimer timer;
  int64_t start = clock.now;
  int frames = 0;
  for (int i = 0; i < 100; ++i) frames += timer.Tick(true);
  SetClock(nullptr);
  for (uint32_t s : clock.sleeps) EXPECT_EQ(s, 20u);
  // Every tick either sleeps 20 ms or delivers a frame without spinning.
  EXPECT_EQ(clock.now - start, int64_t(clock.sleeps.size()) * 20000);
  EXPECT_GT(frames, 0);
}

TEST(InputTimer, FallsBackToTheMillisecondClock) {
  FakeClock clock;
  SetClock(&clock);
  TGInputTimer timer;
  clock.counterWorks = false;
  int frames = 0;
  for (int i = 0; i < 200; ++i) frames += timer.Tick(false);
  SetClock(nullptr);
  EXPECT_FALSE(timer.UseHighResCounter);
  EXPECT_GT(frames, 0);
  EXPECT_NEAR(timer.Milliseconds, (clock.now - 1000000) / 1000.0, 12);
}

TEST(FrameLoop, PacedFramesAndTimeOnlyWhileActive) {
  AppEnv env;
  TGApp* app = env.Start();
  std::vector<std::string> log;
  auto* root = new LogWindow("root", log, true);
  root->ShowModal();
  auto* input = env.framework->FindPlugin<TGAppInput>();
  ASSERT_TRUE(input->Active);  // the fake window has the focus from the start

  int frames = RunFor(env, 1000000);
  EXPECT_LE(frames, 90);
  EXPECT_GE(frames, 88);
  int64_t time = input->Timer.Milliseconds;
  EXPECT_NEAR(time, 1000, 12);

  // Inactive: frames still draw (a pause menu must show) but time stands still, and so
  // does everything the windows animate.
  env.pump.Post({TGEventKind::Deactivate});
  double stepped = root->totalStep;
  frames = RunFor(env, 1000000);
  EXPECT_GT(frames, 0);
  EXPECT_EQ(input->Timer.Milliseconds, time);
  EXPECT_EQ(root->totalStep, stepped);
  EXPECT_TRUE(AudioDevice()->Paused());
  EXPECT_EQ(AudioDevice()->MasterVolume(), 0);

  env.pump.Post({TGEventKind::Activate});
  RunFor(env, 100000);
  EXPECT_NEAR(input->Timer.Milliseconds, time + 100, 12);
  EXPECT_FALSE(AudioDevice()->Paused());
  EXPECT_EQ(AudioDevice()->MasterVolume(), 100);

  // Minimised: no drawing, only Idle.
  env.control.minimized = true;
  EXPECT_EQ(RunFor(env, 500000), 0);
  EXPECT_TRUE(AudioDevice()->Paused());
  (void)app;
}

TEST(FrameLoop, TimeStepClampsAndSmoothing) {
  AppEnv env;
  TGApp* app = env.Start();
  struct Case {
    int64_t delta;
    float step;
  } cases[] = {{0, 0}, {-5, 0}, {1, 0.001f}, {11, 0.011f}, {50, 0.05f}, {5000, 0.05f}};
  int64_t t = 0;
  for (const auto& c : cases) {
    app->LastTime = t;
    app->Idle(t + c.delta);
    EXPECT_FLOAT_EQ(app->TimeStep, c.step) << c.delta;
    t += 100;
  }

  app->SmoothedFps = 90;
  app->LastTime = 0;
  app->Idle(11);
  EXPECT_FLOAT_EQ(app->SmoothedFps, 90.0f * 0.94f + 60.0f / 11);

  app->Params.SmoothTimeStep = true;
  app->LastTime = 0;
  app->Idle(20);
  EXPECT_FLOAT_EQ(app->TimeStep, 1.0f / app->SmoothedFps);
}

TEST(FrameLoop, SpeedFactorsAndCtrlNumpadKeys) {
  const float factors[] = {0.05f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f, 1.1f, 1.25f,
                           1.5f,  2.0f, 2.5f,  3.0f, 4.0f,  5.0f, 7.5f, 10.0f};
  AppEnv env;
  TGApp* app = env.Start();
  for (int i = -6; i <= 10; ++i) {
    app->SpeedIndex = i;
    app->LastTime = 0;
    app->Idle(20);
    EXPECT_FLOAT_EQ(app->TimeStep, 0.02f * factors[i + 6]) << i;
  }

  auto press = [&](uint8_t key) {
    app->KeyDown(key);
    app->KeyUp(key);
  };
  app->SpeedIndex = 0;
  app->KeyDown(VK_CONTROL);
  for (int i = 0; i < 12; ++i) press(VK_ADD);
  EXPECT_EQ(app->SpeedIndex, 10);
  for (int i = 0; i < 20; ++i) press(VK_SUBTRACT);
  EXPECT_EQ(app->SpeedIndex, -6);
  press(VK_MULTIPLY);
  EXPECT_EQ(app->SpeedIndex, 0);
  // Auto-repeat (down again without up) counts once.
  for (int i = 0; i < 5; ++i) app->KeyDown(VK_ADD);
  EXPECT_EQ(app->SpeedIndex, 1);
  app->KeyUp(VK_ADD);
  bool debug = app->ShowDebugInfo;
  press(VK_DIVIDE);
  EXPECT_EQ(app->ShowDebugInfo, !debug);
  app->KeyUp(VK_CONTROL);
  // Without Ctrl the keys do nothing special.
  press(VK_ADD);
  EXPECT_EQ(app->SpeedIndex, 1);
}

TEST(FrameLoop, DrawsAndUpdatesFromTheHighestCoveringWindow) {
  AppEnv env;
  TGApp* app = env.Start();
  std::vector<std::string> log;
  auto* root = new LogWindow("root", log, true);
  auto* cover = new LogWindow("cover", log, true);
  auto* dialog = new LogWindow("dialog", log);
  auto* hidden = new LogWindow("hidden", log);
  hidden->Visible = false;
  for (TGWindow* w : {(TGWindow*)root, (TGWindow*)cover, (TGWindow*)dialog, (TGWindow*)hidden})
    app->Windows.push_back(w);

  bool drawn = false;
  app->Draw(drawn, 10);
  EXPECT_TRUE(drawn);
  EXPECT_EQ(log, (std::vector<std::string>{"cover.Draw", "dialog.Draw", "cover.Update",
                                           "dialog.Update", "hidden.Update"}));
  EXPECT_EQ(env.control.clears, 1);
  EXPECT_EQ(env.control.swaps, 1);

  // The bottom window is the base even when it does not cover the screen.
  log.clear();
  cover->SetWidth(10);
  root->SetWidth(10);
  app->Draw(drawn, 20);
  EXPECT_EQ(log.front(), "root.Draw");
}

TEST(FrameLoop, EmptyStackDrawsNothing) {
  AppEnv env;
  TGApp* app = env.Start();
  bool drawn = true;
  app->Draw(drawn, 10);
  EXPECT_FALSE(drawn);
  EXPECT_EQ(env.control.swaps, 0);
  EXPECT_FALSE(GraphicsDevice()->InFrame());
}

TEST(FrameLoop, FailedDrawEndsTheFrameAndLeavesFullScreen) {
  AppEnv env;
  TGApp* app = env.Start();
  std::vector<std::string> log;
  auto* root = new LogWindow("root", log, true);
  root->onDraw = [] { throw EngineErrorFmt("broken picture"); };
  root->ShowModal();
  GraphicsDevice()->SetFullScreen(true);
  bool drawn = false;
  EXPECT_THROW(app->Draw(drawn, 10), EGException);
  EXPECT_FALSE(GraphicsDevice()->InFrame());
  EXPECT_FALSE(app->Drawing);
  EXPECT_FALSE(env.control.fullScreen);
  // The next frame begins normally.
  root->onDraw = nullptr;
  app->Draw(drawn, 20);
  EXPECT_TRUE(drawn);
  EXPECT_EQ(env.control.swaps, 1);
}

TEST(FrameLoop, ShowingAWindowWhileDrawingFails) {
  AppEnv env;
  TGApp* app = env.Start();
  std::vector<std::string> log;
  auto* root = new LogWindow("root", log, true);
  LogWindow popup("popup", log);
  root->onDraw = [&] { popup.ShowModal(); };
  root->ShowModal();
  bool drawn = false;
  try {
    app->Draw(drawn, 10);
    ADD_FAILURE();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Showing modal windows is not allowed in \"Draw\"");
  }
  EXPECT_EQ(app->Windows.size(), 1u);
}

TEST(FrameLoop, RunModalNestsFramesUntilTheWindowCloses) {
  AppEnv env;
  TGApp* app = env.Start();
  std::vector<std::string> log;
  auto* root = new LogWindow("root", log, true);
  root->ShowModal();  // the first window returns at once
  EXPECT_EQ(app->TopWindow(), root);

  LogWindow dialog("dialog", log);
  int updates = 0;
  dialog.onUpdate = [&] {
    if (++updates == 3) dialog.Close();
  };
  log.clear();
  dialog.ShowModal();
  EXPECT_EQ(updates, 3);
  EXPECT_EQ(app->TopWindow(), root);
  // Showing activates the dialog; running it covers the root.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "dialog.Activate");
  EXPECT_EQ(log[1], "root.Deactivate");
  EXPECT_EQ(log[2], "dialog.Update");  // one update before the loop
  EXPECT_EQ(log.back(), "root.Activate");

  // Closing the root window ends the program at the next frame.
  root->Close();
  RunFor(env, 100000);
  EXPECT_TRUE(env.pump.Terminated());
}

TEST(FrameLoop, ModalWindowFromUpdateTreeAndFreedWindows) {
  AppEnv env;
  TGApp* app = env.Start();
  std::vector<std::string> log;
  auto* root = new LogWindow("root", log, true);
  root->ShowModal();
  auto* panel = new LogWindow("panel", log);
  auto* doomed = new LogWindow("doomed", log);
  app->Windows.push_back(panel);
  app->Windows.push_back(doomed);

  // The panel's update shows a dialog; while it runs, the dialog frees the window above the
  // panel. The outer walk must neither touch the freed window nor stop early.
  int shown = 0;
  panel->onUpdate = [&] {
    if (shown++) return;
    LogWindow dialog("dialog", log);
    dialog.onUpdate = [&] {
      delete doomed;
      doomed = nullptr;
      dialog.Close();
    };
    dialog.ShowModal();
  };
  bool drawn = false;
  app->Draw(drawn, 10);
  EXPECT_EQ(doomed, nullptr);
  EXPECT_EQ(app->Windows.size(), 2u);
  EXPECT_EQ(app->TopWindow(), panel);
}

TEST(FrameLoop, CloseWindowsAboveEndsEveryNestedRun) {
  AppEnv env;
  TGApp* app = env.Start();
  std::vector<std::string> log;
  auto* root = new LogWindow("root", log, true);
  root->ShowModal();
  LogWindow first("first", log), second("second", log);
  bool closed = false, shown = false;
  first.onUpdate = [&] {
    if (shown) return;
    shown = true;
    second.ShowModal();
  };
  second.onUpdate = [&] {
    if (!closed) {
      closed = true;
      app->CloseWindowsAbove(root);
    }
  };
  first.ShowModal();
  EXPECT_TRUE(closed);
  EXPECT_EQ(app->Windows.size(), 1u);
  EXPECT_TRUE(root->Visible);
}

TEST(FrameLoop, AModalWindowFreedDuringItsOwnRunEndsIt) {
  AppEnv env;
  TGApp* app = env.Start();
  std::vector<std::string> log;
  auto* root = new LogWindow("root", log, true);
  root->ShowModal();
  // A dialog that frees itself from one of its own frames, as a close handler may.
  auto* dialog = new LogWindow("dialog", log);
  int updates = 0;
  dialog->onUpdate = [&] {
    if (++updates == 2) delete dialog;
  };
  log.clear();
  dialog->ShowModal();
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(app->Windows, std::vector<TGWindow*>{root});
  EXPECT_EQ(log.back(), "root.Activate");
}

TEST(FrameLoop, AnEditedPictureIsOnScreenWithinASecondWhenWatching) {
  AppEnv env;
  auto save = [&](uint32_t colour) {
    TGBitmap picture;
    picture.SetSize(4, 4);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) picture.SetPixel(x, y, colour);
    picture.SaveToFile(env.dir / "Resources/gfx/a.png");
  };
  ForceFolders(env.dir / "Resources/gfx");
  save(0xFFFF0000);
  TGApp* app = env.Start({"-watch"});
  ASSERT_TRUE(app->Library->Watching());
  // A widget would hold the picture as a symbol, which follows reloads of the resource.
  TGSymbol symbol;
  symbol.SetGraphic(app->Library->Get<TGSprite>("a.png"));
  std::vector<std::string> log;
  auto* root = new LogWindow("root", log, true);
  root->onDraw = [&] { symbol.Render(); };
  root->ShowModal();
  // The colour the last frame drew: the picture's pixels where they were placed to draw.
  auto shown = [&]() -> uint32_t {
    auto* sprite = dynamic_cast<TGSprite*>(symbol.Instance());
    const TGManagedTextureData::Copy& copy = sprite->Texture().Data()->Colour;
    if (!copy.Page) return 0;
    auto* page = static_cast<TGNullTexture*>(copy.Page->GetHandle());
    return page->Pixels[size_t(copy.Rect.Top) * page->Width + copy.Rect.Left];
  };
  RunFor(env, 100000);
  ASSERT_EQ(shown(), 0xFFFF0000u);

  save(0xFF0000FF);
  // The watcher's thread hears of the change in real time; wait for that, then count in the
  // application's time.
  for (int i = 0; i < 500 && app->Library->PendingReloads().empty(); ++i) {
    app->Library->CollectChanges();
    if (app->Library->PendingReloads().empty()) ::usleep(10000);
  }
  ASSERT_FALSE(app->Library->PendingReloads().empty());
  int64_t edited = env.clock.now;
  while (shown() != 0xFF0000FFu && env.clock.now - edited < 1000000) RunFor(env, 11111);
  EXPECT_EQ(shown(), 0xFF0000FFu);
  EXPECT_LE(env.clock.now - edited, 1000000);
}
