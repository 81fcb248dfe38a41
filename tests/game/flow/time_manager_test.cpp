/*
 * Exercises timelines held by a time manager: each name registers once, a timeline counts up or
 * down over its period, and a period handler decides whether it restarts and may change the set of
 * timelines during an update.
 */
#include "game/flow/time_manager.h"

#include <gtest/gtest.h>

#include "support/error_message.h"

TEST(TimeManager, TimelinesCountAndRestartAtTheirPeriod) {
  TTimeManager tm;
  TTimeline* up = tm.Register("FlyingObj");
  up->Period = 3000;
  TTimeline* down = tm.Register("BrokenScanner");
  down->Period = 5000;
  down->CountDown = true;
  down->Reset();
  int periods = 0;
  down->OnPeriod = [&](TTimeline*, bool& restart) {
    ++periods;
    restart = periods < 2;
  };
  tm.Update(2000);
  EXPECT_EQ(up->Position, 2000);
  // Counting down from 5000, 2000 elapsed leaves 3000.
  EXPECT_EQ(down->Position, 3000);
  tm.Update(3000);
  // The up timeline reaches 5000, past its 3000 period, and restarts at 0 with the overshoot
  // dropped. The down timeline hits 0, and the handler restarts it at 5000.
  EXPECT_EQ(up->Position, 0);
  EXPECT_EQ(down->Position, 5000);
  tm.Update(5000);
  EXPECT_EQ(periods, 2);
  // The second period ends with restart false, so down stays at 0.
  EXPECT_EQ(down->Position, 0);
  EXPECT_EQ(ErrorMessage([&] { tm.Register("FlyingObj"); }),
            "Timeline with name FlyingObj is already registered.");
}

TEST(TimeManager, HandlersMayRegisterAndUnregisterDuringAnUpdate) {
  TTimeManager tm;
  TTimeline* a = tm.Register("A");
  a->Period = 10;
  a->OnPeriod = [&](TTimeline*, bool&) {
    tm.Register("B")->Period = 10;  // joins with the next update
    tm.Register("C")->Period = 10;
    tm.Unregister("Z");
    tm.Unregister("A");
  };
  tm.Register("Z")->Period = 1000;
  tm.Update(10);
  // A removed itself from inside its own handler, and Z was removed before its turn came.
  EXPECT_EQ(tm.Find("A"), nullptr);
  EXPECT_EQ(tm.Find("Z"), nullptr);
  ASSERT_NE(tm.Find("B"), nullptr);
  EXPECT_EQ(tm.Find("B")->Position, 0);
  tm.Update(5);
  EXPECT_EQ(tm.Find("B")->Position, 5);
}
