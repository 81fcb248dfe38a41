/*
 * Exercises the flow control: states queued on named channels and run by Update, the idle game
 * state that routes clicks, and saving and loading the queues as XML. The fixture is itself the
 * flow host and installs recording game links, so the cursor and speech calls that states make can
 * be compared as one string. SetUp registers the flow classes and the links before the control is
 * built, and TearDown frees the control before unhooking the links.
 */
#include "game/flow/flow_control.h"

#include <gtest/gtest.h>

#include "game/flow/flow_states.h"
#include "game/world/world_links.h"
#include "support/error_message.h"
#include "support/world_fixture.h"

namespace {

// What the player and the game screen would do, recorded.
class RecordingLinks : public TGameLinks {
 public:
  // Each call appends to log, so a test can compare the whole sequence of cursor and speech calls
  // at once.
  void ResetCursor(bool back) override { log += back ? "reset(back) " : "reset "; }
  void Say(const std::string& p, const std::string& t, const std::string&) override {
    log += "say " + p + ":" + t + " ";
  }
  // Tests set speechDone to let a waiting speech cue end on the next update.
  bool SpeechDone() override { return speechDone; }
  // The object on the player's cursor. When it is null the hand is empty, and a click skips the
  // tool step.
  TGameObject* HeldObject() override { return held; }
  std::string log;
  bool speechDone = false;
  TGameObject* held = nullptr;
};

// States built with this host read its ID and its interaction script, and they reach the control
// through HostFlow.
class FlowTest : public WorldTest, public TFlowHost {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    RegisterFlowClasses();
    SetGameLinks(&links);
    fc = new TFlowControl(nullptr, this);
    // A second channel beside Main, so that tests can check parallel queues, saving and Clear.
    fc->RegisterChannel("Parallel");
  }
  void TearDown() override {
    delete fc;
    SetGameLinks(nullptr);
    WorldTest::TearDown();
  }
  const std::string& HostID() const override { return id; }
  const std::string& HostInteractionScript() const override { return interaction; }
  TFlowControl* HostFlow() override { return fc; }

  // The control is turned into text, so two saves can be compared string to string.
  std::string Saved() {
    std::unique_ptr<TGXMLNode> node(fc->SaveToXML());
    return node->SaveToString();
  }
  void Load(const std::string& xml) {
    TGXMLNode node;
    node.LoadFromString(xml);
    fc->LoadFromXML(node);
  }

  // Loading a basic game state whose LocationID differs from this ID is refused as an alien
  // location.
  std::string id = "Athens_01";
  std::string interaction;
  RecordingLinks links;
  TFlowControl* fc = nullptr;
};

}  // namespace

TEST_F(FlowTest, HeadsRunInTurnAndFinishedOnesGoInTheSameFrame) {
  TFlowChannel* main = fc->MainChannel();
  Run("var order = ''");
  main->AddScript("order += 'A'");
  main->AddScript("order += 'B'");
  main->AddPause(0);
  // Both scripts and the zero pause end within one Update, because each finished head is popped
  // and the next one starts in the same frame.
  fc->Update(16);
  EXPECT_TRUE(main->IsEmpty());
  EXPECT_EQ(Run("order").AsText(), "AB");

  main->AddPause(500);
  main->AddScript("order += 'C'");
  fc->Update(200);
  fc->Update(200);
  EXPECT_EQ(Run("order").AsText(), "AB");
  fc->Update(200);  // 500, 300, 100, then -100
  EXPECT_EQ(Run("order").AsText(), "ABC");
}

TEST_F(FlowTest, TheIdleStateWaitsUntilSomethingIsQueuedBehindIt) {
  // The idle state joins the main channel as it is built and stays running while nothing is queued
  // behind it.
  new TBasicGameState(static_cast<TFlowHost*>(this));
  fc->Update(16);
  fc->Update(16);
  EXPECT_EQ(fc->MainChannel()->Count(), 1);
  EXPECT_EQ(fc->MainChannel()->Peek()->Status, ssRunning);
  // Scripts reach the channels by name, without regard to case.
  Run("FC.main.AddScript('done = true')");
  fc->Update(16);
  EXPECT_TRUE(fc->MainChannel()->IsEmpty());
  EXPECT_TRUE(Run("done").AsBool());
  // An unknown channel name gives the script engine's undefined object instead of raising an
  // error.
  EXPECT_EQ(Run("FC.NoSuchChannel.ID").AsText(), "UndefinedObject");
}

TEST_F(FlowTest, ClicksGoThroughTheInteractionSnippetThenTheToolThenTheObject) {
  TGameObject* chest = MakeObject(R"(ID="Chest" Left="0" Top="0" Width="1" Height="1" AllowMouse="1" BackPackClick="clicks++")"
                                  R"( OnLocationMouseDown="log += 'press ' + Sender.ID + ' '")");
  TGameObject* lamp = MakeObject(R"(ID="Lamp" Left="0" Top="0" Width="1" Height="1" BackPackBehaviorName="Actable")"
                                 R"( BackPackManualHandler="log += 'use ' + Sender.ID + ' on ' + Target.ID + ' '")"
                                 R"( OnLocationMouseDown="log += 'press Lamp '")");
  auto* idle = new TBasicGameState(static_cast<TFlowHost*>(this));
  Run("var clicks = 0, allow = false, log = ''");
  // The snippet is run with Target set to the clicked object. While it is false the tool handler
  // and the press are skipped, but BackPackClick still runs: clicks reaches 2 after the two
  // clicks.
  interaction = "Target.ID == 'Chest' && allow";
  idle->GameObjectMouseDown(chest, 0);
  EXPECT_EQ(Run("log").AsText(), "");
  Run("allow = true");
  links.held = lamp;
  idle->GameObjectMouseDown(chest, 0);
  // The held tool's BackPackManualHandler runs first, with Sender as the tool and Target as the
  // clicked object, and then the object's own press runs.
  EXPECT_EQ(Run("log").AsText(), "use Lamp on Chest press Chest ");
  EXPECT_EQ(Run("clicks").Int(), 2);
  Run("log = ''");
  links.held = nullptr;
  idle->GameObjectMouseDown(lamp, 0);  // no AllowMouse: no behaviour
  idle->GameObjectMouseDown(chest, 1);
  EXPECT_EQ(Run("log").AsText(), "");
  // A right click on an object does nothing, but on empty ground it resets the cursor with back
  // set.
  idle->MouseDown(1);
  EXPECT_EQ(links.log, "reset(back) ");
}

TEST_F(FlowTest, SaveAndLoadResumeTheQueueAndSayARunningCueAgain) {
  MakeObject(R"(ID="Door" Left="0" Top="0" Width="1" Height="1")");
  new TBasicGameState(static_cast<TFlowHost*>(this));
  fc->MainChannel()->AddSpeechCueEx("Quenna", "Look!", "seen = 1");
  fc->Channel("Parallel")->AddGameObject(GameObjectRegistry().Find("Door"), true, false);
  fc->Channel("Parallel")->AddPause(250);
  fc->Update(10);  // the idle state ends, the cue is said and waits
  EXPECT_EQ(links.log, "say Quenna:Look! ");
  // The save is made while the cue is running, so loading must say it again.
  std::string xml = Saved();

  links.log.clear();
  Load(xml);
  // Saving straight after loading gives the same text, so loading restores every field that saving
  // writes.
  EXPECT_EQ(Saved(), xml);
  ASSERT_EQ(fc->Channel("Parallel")->Count(), 1);
  EXPECT_EQ(static_cast<TPauseState*>(fc->Channel("Parallel")->Peek())->Remaining, 240);  // started and updated in the saving frame
  fc->Update(10);
  // The loaded running cue is said once more, and only once, because the log was cleared before
  // loading.
  EXPECT_EQ(links.log, "say Quenna:Look! ");
  links.speechDone = true;
  fc->Update(10);
  EXPECT_TRUE(fc->MainChannel()->IsEmpty());
}

TEST_F(FlowTest, BrokenFlowControlsAreRefusedWithoutHarm) {
  const std::string head = R"(<FlowControl><FlowChannel Name="Main">)";
  const std::string tail = R"(</FlowChannel></FlowControl>)";
  struct Case {
    std::string states;
    const char* message;
  };
  // Each case breaks one thing. ErrorMessage returns the text of what Load throws, and the control
  // must survive the failed load.
  for (const Case& c : {
           Case{R"(<FlowState ClassName="TNoSuchState" Status="0"/>)", "Wrong FlowState class name: TNoSuchState"},
           Case{R"(<FlowState ClassName="TBasicGameState" Status="1" LocationID="Rome_02"/>)",
                "FlowControl owner is an alien location"},
           // The state has joined its channel when it fails: it must leave before it is freed.
           Case{R"(<FlowState ClassName="TPauseState" Status="0" Interval="5"/><FlowState ClassName="TGameObjectState" Status="0" OID="Ghost"/>)",
                "GameObject Ghost is not contained in GameObjectCollector"},
           Case{R"(<FlowState ClassName="TPauseState" Status="7" Interval="5"/>)", "Wrong FlowState status: 7"},
           Case{R"(<FlowState ClassName="TScriptState" Status="0"/>)", "Attribute \"Script\" not found"},
       })
    EXPECT_EQ(ErrorMessage([&] { Load(head + c.states + tail); }), c.message) << c.states;
  // Other channels cannot stand in for Main: a file must have one.
  EXPECT_EQ(ErrorMessage([&] { Load(R"(<FlowControl><FlowChannel Name="Parallel"/></FlowControl>)"); }),
            "FlowControl has no \"Main\" channel");
}

TEST_F(FlowTest, AScriptStateMayClearTheFlowControlThatRunsIt) {
  // The first script clears the control in the middle of the update and queues a pause on the
  // fresh main channel. The update must then stop before the old second script or the Parallel
  // script runs.
  fc->MainChannel()->AddScript("FC.Clear(true); FC.Main.AddPause(100)");
  fc->MainChannel()->AddScript("neverRuns = true");
  fc->Channel("Parallel")->AddScript("parallelRan = true");
  fc->Update(16);
  EXPECT_TRUE(Run("typeof neverRuns == 'undefined' && typeof parallelRan == 'undefined'").AsBool());
  // Clear(true) also removed the registered Parallel channel, so only Main is left.
  ASSERT_EQ(fc->ChannelCount(), 1);
  EXPECT_EQ(fc->MainChannel()->Count(), 1);
  fc->Update(16);
  // Another 16 ms does not use up the 100 ms pause.
  EXPECT_EQ(fc->MainChannel()->Count(), 1);
}
