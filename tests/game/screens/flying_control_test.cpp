/*
 * Tests TFlyingControl, which animates game objects from their place, the cursor or a drop toward
 * the backpack's page control or a widget, and then lands them. The fixture records every GotoPage
 * call together with the simulated clock, pins the mouse at (500, 400) and advances the control in
 * 100 ms frames. The tests cover backpack room in the tool room, timed page switches, landing
 * order and cancelling, animation keys, the collectible flight that lowers the music, objects
 * freed mid-flight, script access, and a missing animation file.
 */
#include <gtest/gtest.h>

#include "engine/anim/live_picture.h"
#include "game/player/playlist.h"
#include "game/player/speech.h"
#include "game/screens/flying_control.h"
#include "game/world/backpack.h"
#include "game/world/goal_stack.h"
#include "screens_fixture.h"

namespace {

class FlyingTest : public ScreensTest {
 protected:
  TFlyingControl* MakeControl(TPlayer* p) {
    control_ = std::make_unique<TFlyingControl>(nullptr, Screen(), p);
    // Each switch is recorded as "index[ forced] at clock", so the tests compare page changes
    // together with their times.
    control_->GotoPage = [this](int32_t index, bool force) {
      pages_.push_back(Format("%d%s at %d", index, force ? " forced" : "", clock_));
    };
    // The cursor-based start points in the path test are derived from this fixed mouse position.
    control_->MousePosition = [] { return TGVec2{500, 400}; };
    return control_.get();
  }
  // Advances the control in frames of 100 ms.
  void Run(int32_t ms) {
    // The clock moves before each update, so a page switch is stamped with the end of its frame;
    // ms is rounded up to whole frames, so Run(8600) runs 86 of them.
    for (int32_t t = 0; t < ms; t += 100) {
      clock_ += 100;
      control_->Update(0.1f);
    }
  }
  // The tools T0..T(n-1) straight into the backpack.
  void CarryTools(TPlayer* p, int n) {
    for (int i = 0; i < n; ++i) p->MoveToBackPack(Object(Format("T%d", i)));
    ASSERT_EQ(p->BackPack()->ToolCount(), n);
  }

  std::unique_ptr<TFlyingControl> control_;
  std::vector<std::string> pages_;
  int32_t clock_ = 0;
};

// With nine tools carried, a tool already in flight uses up the last place for a plain flight but
// not for a handler flight, and a handler flight is refused only once ten tools are carried. A
// refused flight leaves the tool where it was, sets the room goal, and queues a line that the
// screen says on its next update. Each case resets the control, the players and the object
// registry.
TEST_F(FlyingTest, TheToolRoomCountsFlightsButAHandlerFlightOnlyAFullBackpack) {
  struct Case {
    int carried, flying;
    bool withHandler, flies;
  } cases[] = {
      {9, 1, false, false},
      {9, 0, false, true},
      {9, 1, true, true},
      {10, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%d carried, %d flying, handler %d", c.carried, c.flying, c.withHandler));
    TPlayer* p = StartInToolsRoom();
    TFlyingControl* control = MakeControl(p);
    CarryTools(p, c.carried);
    if (c.flying) {
      ASSERT_TRUE(control->FlyFromPlace(Object("T9"), true));
    }
    TGameObject* tool = Object("T10");
    bool flew = c.withHandler
                    ? control->FlyWithHandler(tool, {0, 0}, true, [](TGameObject*) {}, {10, 10})
                    : control->FlyFromPlace(tool, true);
    EXPECT_EQ(flew, c.flies);
    EXPECT_EQ(control->IsFlying(tool), c.flies);
    EXPECT_EQ(p->InLocation(tool), !c.flies);
    // A successful flight adds one to the tools already in flight.
    EXPECT_EQ(control->ToolsInFlight, c.flying + (c.flies ? 1 : 0));
    std::string goal = p->CurrentLocation()->GoalStack->CurrentGoal();
    if (c.flies) {
      EXPECT_NE(goal, "Use some tools to make more room.");
    } else {
      EXPECT_EQ(goal, "Use some tools to make more room.");
      screen_->Update(0);  // the line is said
      EXPECT_EQ(p->SpeechQueue()->LastCue.Text, "I don't have room to carry any more tools.");
    }
    control->FinishAll();
    EXPECT_EQ(control->ToolsInFlight, 0);
    control_.reset();
    players_.clear();
    GameObjectRegistry().Clear();
  }
}

// Each flight forces page 1 at its start, and page 0 comes back 3000 ms after the last one began:
// 2000 + 3000 = 5000.
TEST_F(FlyingTest, TheItemsPageComesBackThreeSecondsAfterTheLastToolFlew) {
  TPlayer* p = StartInToolsRoom();
  ASSERT_FALSE(p->BackPack()->IsComplete());
  MakeControl(p);
  control_->FlyFromPlace(Object("T0"), true);
  Run(2000);
  control_->FlyFromPlace(Object("T1"), true);
  Run(4000);
  EXPECT_EQ(pages_,
            (std::vector<std::string>{"1 forced at 0", "1 forced at 2000", "0 forced at 5000"}));
  EXPECT_TRUE(p->InBackPack(Object("T0")) && p->InBackPack(Object("T1")));

  // A tool that keeps the page only keeps a running timeline going.
  pages_.clear();
  control_->FlyFromPlace(Object("T2"), true);
  Run(1000);
  control_->FlyFromPlace(Object("Quiet"), true);
  Run(4000);
  // T2 starts at 6000 and Quiet at 7000, moving the return to 7000 + 3000 = 10000.
  EXPECT_EQ(pages_, (std::vector<std::string>{"1 forced at 6000", "0 forced at 10000"}));
  // Once the list is complete the page stays with the tools.
  p->MoveToBackPack(Object("Vase"));
  ASSERT_TRUE(p->BackPack()->IsComplete());
  pages_.clear();
  control_->FlyFromPlace(Object("T3"), true);
  Run(4000);
  // T3 flies at 11000 and no return follows, because the backpack list is complete.
  EXPECT_EQ(pages_, std::vector<std::string>{"1 forced at 11000"});
}

// FinishAll lands the flights in reverse start order, so T2's handler runs before T0's;
// FlyingToBackPack is true only while some flight is headed into the backpack.
TEST_F(FlyingTest, FinishAllLandsTheLastStartedFirstAndCancelledFlightsMoveNothing) {
  TPlayer* p = StartInToolsRoom();
  MakeControl(p);
  std::vector<std::string> landed;
  auto record = [&](TGameObject* o) { landed.push_back(o->ID()); };
  control_->FlyWithHandler(Object("T0"), {0, 0}, false, record, {1, 1});
  EXPECT_FALSE(control_->FlyingToBackPack());  // the screen may switch pages
  control_->FlyFromPlace(Object("T1"), false);
  EXPECT_TRUE(control_->FlyingToBackPack());
  control_->FlyWithHandler(Object("T2"), {0, 0}, false, record, {1, 1});
  control_->FinishAll();
  EXPECT_EQ(landed, (std::vector<std::string>{"T2", "T0"}));
  EXPECT_TRUE(p->InBackPack(Object("T1")));
  EXPECT_EQ(control_->Count(), 0);

  // Cancelled: the objects left their place, and land nowhere.
  landed.clear();
  Object("T4")->Fixed = true;
  control_->FlyWithHandler(Object("T3"), {0, 0}, false, record, {1, 1});
  control_->FlyFromPlace(Object("T4"), false);
  control_->FlyFromPlace(Object("Vase"), false);
  // CancelUnfixed drops only flights whose object is not Fixed; the cancelled objects have already
  // left their places.
  control_->CancelUnfixed();
  Run(1600);
  EXPECT_TRUE(landed.empty());
  EXPECT_FALSE(p->InBackPack(Object("T3")) || p->InLocation(Object("T3")));
  EXPECT_FALSE(Object("Vase")->IsTaken());
  EXPECT_TRUE(p->InBackPack(Object("T4")));  // Fixed objects still land
  EXPECT_EQ(control_->ToolsInFlight, 0);
}

// The target is (400, 500). Each case checks the X, Y and scale keys of one channel at given
// times.
TEST_F(FlyingTest, PathsRunFromTheObjectOverTheScreenCentreIntoThePageControl) {
  TPlayer* p = StartInToolsRoom();
  MakeControl(p);
  EXPECT_EQ(control_->Target, (TGVec2{400, 500}));
  struct Key {
    int channel;
    int32_t t;
    float x, y, scale;
  };
  enum Start { kPlace, kDrop, kCursorTo, kWidget };
  struct Case {
    const char* id;
    Start from;
    const char* animation;
    std::vector<Key> keys;
  } cases[] = {
      {"Vase",
       kPlace,
       "Game\\FlyingObject.ani",
       {{1, 0, 120, 70, 1}, {0, 750, 400, 300, 1.2f}, {1, 1500, 400, 500, 0.75f}}},
      // From where the cursor draws the held object: its channel's key 0 off the mouse.
      {"T0", kDrop, "Game\\FallingObject.ani", {{0, 0, 468, 376, 1}, {1, 1000, 400, 500, 0.75f}}},
      // ... less the frame's own offset.
      {"T1", kCursorTo, "Game\\FlyingObject.ani", {{0, 0, 476, 382, 1}, {1, 1500, 30, 40, 0.75f}}},
      // Into the middle of a widget.
      {"T2", kWidget, "Game\\FlyingHintObject.ani", {{0, 0, 0, 0, 1}, {1, 1500, 730, 490, 0.75f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TGameObject* o = Object(c.id);
    bool flies = false;
    switch (c.from) {
      case kPlace:
        flies = control_->FlyFromPlace(o, false);
        break;
      case kDrop:
        flies = control_->DropFromCursor(o, false);
        break;
      case kCursorTo:
        flies = control_->FlyFromCursorTo(o, {30, 40}, false, [](TGameObject*) {});
        break;
      case kWidget:
        flies = control_->FlyToWidget(o, "GameInterface\\Hint", [](TGameObject*) {});
        break;
    }
    ASSERT_TRUE(flies);
    TFlyingObject* f = control_->Items(control_->Count() - 1);
    EXPECT_EQ(f->GetAnimationURL(), c.animation);
    for (const Key& k : c.keys) {
      auto* m = static_cast<TGMovie*>(f->Animation->Channel(k.channel));
      EXPECT_FLOAT_EQ(m->X->GetReal(k.t), k.x) << k.t;
      EXPECT_FLOAT_EQ(m->Y->GetReal(k.t), k.y) << k.t;
      EXPECT_FLOAT_EQ(m->ScaleX->GetReal(k.t), k.scale) << k.t;
    }
  }
  // Every flight draws, the found object's picture among them.
  ASSERT_TRUE(device_->BeginFrame());
  control_->Draw();
  device_->EndFrame();
  EXPECT_FALSE(null_->SpriteVertices.empty());
  auto* picture = static_cast<TGLivePicture*>(control_->Items(0)->Animation->Channel(1));
  EXPECT_EQ(picture->GfxURL->GetResource(0), Object("Vase")->ResolveGraphic());
  // The falling picture is channel 1; its third channel is no part of the path.
  TGAnimation* fall = control_->Items(1)->Animation;
  EXPECT_EQ(static_cast<TGMovie*>(fall->Channel(2))->X->Count(), 0);
  EXPECT_EQ(control_->Items(1)->Duration, 1000);
}

// A collectible flight lowers the playlist volume from 80 to 15, holds at x 400 from 4250 to 5350
// ms, is still flying after 8600 ms and has landed 100 ms later, after which the object is taken
// and the volume is back at 80. An object without its own animation uses the plain flying
// animation.
TEST_F(FlyingTest, TheCollectibleRestsAtTheTargetUntil8650MsAndGivesTheMusicBack) {
  struct Case {
    const char* id;
    const char* animation;  // its first channel's caption
  } cases[] = {{"Lumet", "Glow"}, {"Nameless", "Glow"}};
  TPlayer* p = StartInToolsRoom();
  MakeControl(p);
  p->PlayList()->SetVolume(80, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(control_->FlyFromPlaceAs(Object(c.id), TFlightClass::Lumet, false));
    TFlyingObject* f = control_->Items(0);
    EXPECT_EQ(f->GetAnimationURL(), std::string(c.id) == "Lumet" ? "Game\\Lumets\\BigAmber.ani"
                                                                 : "Game\\FlyingObject.ani");
    EXPECT_EQ(p->PlayList()->Volume(), 15);
    auto* m = static_cast<TGMovie*>(f->Animation->Channel(0));
    EXPECT_FLOAT_EQ(m->X->GetReal(4250), 400);
    EXPECT_FLOAT_EQ(m->X->GetReal(5350), 400);
    EXPECT_FLOAT_EQ(m->Y->GetReal(5350), 500);
    Run(8600);
    EXPECT_TRUE(control_->IsFlying(Object(c.id)));
    Run(100);
    EXPECT_FALSE(control_->IsFlying(Object(c.id)));
    EXPECT_TRUE(Object(c.id)->IsTaken());
    EXPECT_EQ(p->PlayList()->Volume(), 80);
  }
}

// Deleting an object removes its flight at once, so three flights drop to one and the handler for
// T1 never runs.
TEST_F(FlyingTest, AFlightWhoseObjectIsFreedEndsWithoutLanding) {
  TPlayer* p = StartInToolsRoom();
  MakeControl(p);
  int handled = 0;
  control_->FlyFromPlace(Object("T0"), false);
  control_->FlyWithHandler(Object("T1"), {0, 0}, false, [&](TGameObject*) { ++handled; }, {1, 1});
  control_->FlyFromPlace(Object("T2"), false);
  delete Object("T0");
  delete Object("T1");
  EXPECT_EQ(control_->Count(), 1);
  EXPECT_EQ(control_->ToolsInFlight, 1);
  Run(1600);
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(p->InBackPack(Object("T2")));

  // A handler that frees its own object: the rest of the landing has nothing to move.
  control_->FlyWithHandler(Object("T3"), {0, 0}, false, [](TGameObject* o) { delete o; }, {1, 1});
  // The handler deletes T3 itself, so the registry no longer finds it.
  control_->FinishAll();
  EXPECT_EQ(Object("T3"), nullptr);

  // The point a flight goes to is taken at the start: the widget may go meanwhile.
  control_->FlyToWidget(Object("T5"), "GameInterface\\Hint", [&](TGameObject*) { ++handled; });
  TGWidget* hint = Screen()->GetWidget("GameInterface\\Hint");
  hint->Parent()->RemoveWidget(hint);
  // The flight to the removed widget still ends, and its handler runs once.
  Run(1600);
  EXPECT_EQ(handled, 1);

  // Unloading the game frees every object on its way.
  control_->FlyFromPlace(Object("T4"), false);
  control_->FlyFromPlaceAs(Object("Lumet"), TFlightClass::Lumet, false);
  // Unloading the player empties the control and resets the tool count; the later runs have
  // nothing left to move.
  p->Unload();
  EXPECT_EQ(control_->Count(), 0);
  EXPECT_EQ(control_->ToolsInFlight, 0);
  Run(2000);
  // And the player itself may go before the control.
  players_.clear();
  Run(2000);
}

// Once the control is registered with the script processor, a script reads IsFlying, Count and
// ToolsInFlight, and a FinishAll issued from a script lands T0.
TEST_F(FlyingTest, ScriptsSeeTheFlights) {
  TPlayer* p = StartInToolsRoom();
  MakeControl(p);
  PublishFlyingControl();
  processor_->RegisterObject("Flights", control_.get(), nullptr, true);
  control_->FlyFromPlace(Object("T0"), false);
  EXPECT_TRUE(ScreensTest::Run(
                  "Flights.IsFlying(O.T0) && Flights.Count() == 1 && Flights.ToolsInFlight == 1")
                  .AsBool());
  ScreensTest::Run("Flights.FinishAll()");
  EXPECT_TRUE(p->InBackPack(Object("T0")));
}

// With the master-object animation deleted and the folder remounted, the pick throws before any
// state changes: no tool counted, no page switch, T0 still in place. A plain flight afterward
// still works.
TEST_F(FlyingTest, AMissingFlightAnimationFailsThePickBeforeAnythingChanges) {
  std::remove((dir_ / "content/gfx/Game/FlyingMasterObject.ani").c_str());
  Mount();
  TPlayer* p = StartInToolsRoom();
  MakeControl(p);
  try {
    control_->FlyFromPlaceAs(Object("T0"), TFlightClass::MasterObject, true);
    ADD_FAILURE();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Resource \"Game\\FlyingMasterObject.ani\" not found");
  }
  EXPECT_EQ(control_->ToolsInFlight, 0);
  EXPECT_TRUE(pages_.empty());
  EXPECT_TRUE(p->InLocation(Object("T0")));
  EXPECT_TRUE(control_->FlyFromPlace(Object("T0"), true));
}

}  // namespace
