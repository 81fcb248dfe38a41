#include "game/startup_log.h"

#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "../engine/app/app_env.h"

TEST(StartupLog, PercentRules) {
  AppEnv env;
  TGApp* app = env.Start();
  struct Case {
    bool noPreloading, noCaching;
    float fraction;  // < 0: no caching call first
    int percent;
    int fractionShown, percentShown;
  } cases[] = {
      {true, false, 0.5f, 40, 50, 85},   // caching fills the bar; preloading the last quarter
      {false, false, 0.5f, 40, 38, 85},  // round(0.5 x 75) = 38 (37.5 to even)
      {false, false, 1.0f, 100, 75, 100},
      {false, true, 0.5f, 40, 38, 40},  // caching off: preloading is the whole bar
      {false, false, -1, 40, 0, 40},    // no caching seen
  };
  for (const auto& c : cases) {
    app->Params.NoPreloading = c.noPreloading;
    app->Params.NoCaching = c.noCaching;
    TStartupLog log;
    if (c.fraction >= 0) {
      log.SetFraction(c.fraction);
      EXPECT_EQ(log.Form.Percent, c.fractionShown) << c.fraction;
    }
    log.SetPercent(c.percent);
    EXPECT_EQ(log.Form.Percent, c.percentShown) << c.percent;
    EXPECT_EQ(log.Form.ProgressWidth, int(c.percentShown * log.Form.PixelsPerPercent));
  }
}

TEST(StartupLog, ShownOnlyAfterAQuarterSecond) {
  AppEnv env;
  env.Start();
  TStartupLog log;
  log.SetPercent(1);
  env.clock.now += 249000;
  log.SetPercent(2);
  EXPECT_FALSE(log.Form.Visible);
  EXPECT_EQ(log.Form.Window, nullptr);
}

// The window is real: it runs in a child process on SDL's offscreen driver, because the video
// libraries keep allocations to the end that the leak checker would count against the test.
TEST(StartupLog, WindowDrawsTheBar) {
  EXPECT_EXIT(
      {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        AppEnv env;
        env.Start();
        TStartupLog log;
        log.SetPercent(1);
        env.clock.now += 250000;
        log.SetPercent(50);
        int failures = 0;
        if (!log.Form.Visible || !log.Form.Window || !log.Form.Window->Valid()) _exit(10);
        failures += log.Form.Window->BarWidth() != log.Form.ProgressWidth;
        // Filled up to half of the track, empty beyond.
        failures += log.Form.Window->PixelAt(117 + 10, 79) != 0xFFE0B040u;
        failures += log.Form.Window->PixelAt(117 + log.Form.ProgressWidth + 5, 79) != 0xFF101218u;
        std::fflush(nullptr);
        _exit(failures);
      },
      ::testing::ExitedWithCode(0), "");
}
