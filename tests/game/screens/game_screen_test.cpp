// The game screen driven as the program drives it: the application on the null device, the
// game session on the demo's interface content, and two small locations of the test's own.
#include "game/screens/game_screen.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../engine/app/app_env.h"
#include "engine/gfx/text.h"
#include "engine/ui/label.h"
#include "game/game_session.h"
#include "game/player/player.h"
#include "game/player/speech.h"
#include "game/script/script_processor.h"
#include "game/world/backpack.h"
#include "game/world/game_object.h"
#include "game/world/game_object_collection.h"
#include "game/world/location.h"

namespace {

namespace fs = std::filesystem;

const char* kAthens = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<Location ID="Athens_01" Goal="Find everything in the item list.">
  <Object ID="Amphora" Left="100" Top="100" Width="40" Height="40" ExtentHit="True" AllowMouse="True" BehaviorName="Pickable" AddToHintList="True" HintListCaption="Amphora" Shuffle="False"/>
  <Object ID="Owl" Left="200" Top="100" Width="40" Height="40" ExtentHit="True" AllowMouse="True" BehaviorName="Pickable" AddToHintList="True" HintListCaption="Owl" Shuffle="False"/>
  <Object ID="Mask" Left="300" Top="100" Width="40" Height="40" ExtentHit="True" AllowMouse="True" BehaviorName="Pickable" AddToHintList="True" HintListCaption="Mask" Hidden="True" Shuffle="False"/>
  <Object ID="Key" Left="400" Top="100" Width="40" Height="40" ExtentHit="True" AllowMouse="True" BehaviorName="Pickable" BackPackBehaviorName="Actable" IsTool="True" HintListCaption="Key" Shuffle="False"/>
  <Object ID="Gate" Left="700" Top="100" Width="60" Height="200" ExtentHit="True" AllowMouse="True" CursorURL="Cursors\Walk.ani" OnLocationMouseDown="Player.GoToLocationEx('02_Harbour.loc', true)"/>
  <Object ID="Chest" Left="100" Top="250" Width="40" Height="40" ExtentHit="True" AllowMouse="True" HotSpot="True"/>
  <Object ID="Lens" Left="200" Top="250" Width="40" Height="40" ExtentHit="True" AllowMouse="True" CursorURL="Cursors\Zoom.ani"/>
</Location>
)XML";

const char* kHarbour = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<Location ID="Harbour_02" ChapterText="Chapter Two" Goal="Find the rope.">
  <Object ID="Rope" Left="100" Top="100" Width="40" Height="40" ExtentHit="True" AllowMouse="True" BehaviorName="Pickable" AddToHintList="True" HintListCaption="Rope" Shuffle="False"/>
</Location>
)XML";

// Effects of the screen in their smallest form: a bolt of 500 ms, a spark of 1000 ms, a
// highlight of 2000 ms.
std::string Movie(int ms) {
  return Format(
      R"(<Channel ClassId="LivePicture" Visible="True"><X><Term T="0" Value="0"/><Term T="%d" Value="0"/></X><Y><Term T="0" Value="0"/></Y><GfxURL><Term T="0" Value="Effects\glow.png"/></GfxURL></Channel>)",
      ms);
}
std::string Animation(int ms) {
  return "<Animation OriginX=\"0\" OriginY=\"0\" Width=\"100\" Height=\"20\">" + Movie(ms) +
         Movie(ms) + "</Animation>";
}

// A copy of `from` made of links to its files, leaving out the folders named in `skip`.
void MirrorTree(const fs::path& from, const fs::path& to, const std::vector<std::string>& skip) {
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from)) {
    std::string name = e.path().filename().string();
    if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    if (e.is_directory())
      MirrorTree(e.path(), to / name, {});
    else
      fs::create_symlink(e.path(), to / name);
  }
}

// The test's own version of a file, in place of the content's.
void WriteOver(const fs::path& path, const std::string& text) {
  fs::remove(path);
  fs::create_directories(path.parent_path());
  SaveStringToFile(path.string(), text);
}

class GameScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path root = env.dir / "Resources";
    fs::remove_all(root);
    MirrorTree(QUILL_CONTENT_DIR, root, {"loc", "cfg"});
    fs::create_directories(root / "loc");
    fs::create_directories(root / "cfg");
    SaveStringToFile((root / "loc/01_Athens.loc").string(), kAthens);
    SaveStringToFile((root / "loc/02_Harbour.loc").string(), kHarbour);
    SaveStringToFile((root / "cfg/CommonScript.cfg").string(),
                     "<CommonScript><![CDATA[var x = 0;]]></CommonScript>");
    WriteOver(root / "gfx/UI/GameWindow/Lightning.ani", Animation(500));
    WriteOver(root / "gfx/Game/HintObject.ani", Animation(1000));
    WriteOver(root / "gfx/Game/GameObjHighlight.ani", Animation(2000));
    env.Start();
    App()->AppActivate();
    StartSession();
  }
  void TearDown() override { session.reset(); }

  void StartSession() {
    session = std::make_unique<TGameSession>();
    screen = session->Screen();
    player = session->Player();
    // The opening fade.
    Wait(400);
    ASSERT_EQ(screen->FadeState(), 0);
  }
  // Saves and closes the game, then starts it again from the profile.
  void Restart() {
    session.reset();
    StartSession();
  }
  // A fresh profile, as on a first run.
  void NewGame() {
    session.reset();
    fs::remove_all(env.dir / "data");
    StartSession();
  }

  void Frame() {
    bool drawn = false;
    time_ += 11;
    App()->Draw(drawn, time_);
  }
  void Wait(int ms) {
    for (int t = 0; t < ms; t += 11) Frame();
  }
  void Click(int x, int y) {
    App()->MouseMove({x, y});
    App()->MouseDown(mbLeft);
    Frame();
    App()->MouseUp(mbLeft);
    Frame();
  }
  void Miss() { Click(500, 300); }
  TGameObject* Object(const std::string& id) { return GameObjectRegistry().Find(id); }
  TGLabel* Entry(int n) {
    return static_cast<TGLabel*>(screen->GetWidget(
        Format("GameInterface\\PageControl\\BackPackItems\\Item%s", TwoDigits(n))));
  }
  void ClickEntry(int n) {
    TGRectF r = Entry(n)->GetScreenRect();
    Click(int((r.Left + r.Right) / 2), int((r.Top + r.Bottom) / 2));
  }
  std::string Goal() { return player->CurrentLocation()->Goal(); }

  AppEnv env;
  std::unique_ptr<TGameSession> session;
  TGameScreen* screen = nullptr;
  TPlayer* player = nullptr;
  int64_t time_ = 1000;
};

}  // namespace

TEST_F(GameScreenTest, APickFliesIntoTheListAndAMissCounts) {
  EXPECT_EQ(Entry(1)->Color, 0xFFFFFFFFu);
  Click(120, 120);
  TGameObject* amphora = Object("Amphora");
  EXPECT_TRUE(screen->IsFlying(amphora));
  EXPECT_EQ(player->CurrentLocation()->Objects->IndexOf(amphora), -1);
  Wait(1600);
  EXPECT_FALSE(screen->IsFlying(amphora));
  EXPECT_TRUE(amphora->IsTaken());
  EXPECT_EQ(Entry(1)->Color, 0xFF808080u);

  Miss();
  EXPECT_EQ(player->Scanner.MissCount, 1);
  EXPECT_EQ(screen->ClickIntervalCount(), 1);
  // A press on the interface is no miss.
  Click(400, 580);
  EXPECT_EQ(player->Scanner.MissCount, 1);
  // A pick resets both counters.
  Click(220, 120);
  EXPECT_EQ(player->Scanner.MissCount, 0);
  EXPECT_EQ(screen->ClickIntervalCount(), 0);
}

TEST_F(GameScreenTest, MissSequencesBreakTheScannerByTheRules) {
  struct Case {
    const char* name;
    std::vector<int> gaps;  // ms before each miss
    bool broken;
    int32_t repairTime;
  } cases[] = {
      {"seven in a row", {0, 1000, 1000, 1000, 1000, 1000, 1000}, true, 700},
      {"six quick", {0, 100, 100, 100, 100, 100}, true, 30000},
      {"the sixth late", {0, 100, 100, 100, 100, 8000}, true, 30000},
      {"six slow", {0, 1000, 1000, 1000, 1000, 1000}, false, 0},
      {"five just over 3 s", {0, 800, 800, 800, 800, 100}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewGame();
    for (int gap : c.gaps) {
      Wait(gap);
      Miss();
    }
    EXPECT_EQ(player->Scanner.Broken, c.broken);
    EXPECT_EQ(player->Scanner.RepairTime, c.repairTime);
    EXPECT_EQ(screen->FindWidget("GameInterface\\ScannerBroken")->Visible, c.broken);
    EXPECT_EQ(screen->FindWidget("GameInterface\\Scanner")->Visible, !c.broken);
    if (c.broken) {
      EXPECT_EQ(screen->AvatarType(), 2);
      EXPECT_EQ(Goal(), "Scanner broken. Under repair.");
    }
  }
  // A broken scanner mends after its repair time and half a second more.
  NewGame();
  for (int i = 0; i < 7; ++i) {
    Wait(1000);
    Miss();
  }
  ASSERT_TRUE(player->Scanner.Broken);
  ASSERT_EQ(player->Scanner.RepairTime, 700);
  Wait(1000);
  EXPECT_TRUE(player->Scanner.Broken);
  Wait(300);
  EXPECT_FALSE(player->Scanner.Broken);
  EXPECT_TRUE(screen->FindWidget("GameInterface\\Scanner")->Visible);
}

TEST_F(GameScreenTest, LongPausesNeitherOverflowTheClickClockNorKeepTheScannerBroken) {
  Miss();
  // Weeks between two misses: the clock stops growing long before it could wrap around.
  for (int i = 0; i < 2200; ++i) screen->UpdateTree(1000.0f);
  for (int i = 0; i < 5; ++i) {
    Wait(100);
    Miss();
  }
  EXPECT_FALSE(player->Scanner.Broken);
  // A repair clock that jumps past the end still mends the scanner.
  screen->BreakScanner(700);
  ASSERT_TRUE(player->Scanner.Broken);
  screen->UpdateTree(5.0f);
  EXPECT_FALSE(player->Scanner.Broken);
}

TEST_F(GameScreenTest, HintsPointAtTheScannerObjectOrLetThePlayerChoose) {
  // Nothing on the scanner and several entries open: the player chooses an entry.
  screen->HintClick();
  EXPECT_TRUE(screen->HintSelecting());
  EXPECT_EQ(Goal(), "Select the item to find.");
  App()->MouseMove({0, 0});
  TGRectF r = Entry(2)->GetScreenRect();
  App()->MouseMove({int((r.Left + r.Right) / 2), int((r.Top + r.Bottom) / 2)});
  Frame();
  EXPECT_EQ(screen->HintSelected(), Object("Owl"));
  EXPECT_EQ(Entry(2)->Color, 0xFFFFFF00u);
  ClickEntry(2);
  EXPECT_FALSE(screen->HintSelecting());
  EXPECT_EQ(player->HintsCount(), 2);
  EXPECT_EQ(screen->BoltCount(), 1);
  EXPECT_EQ(screen->SparkCount(), 1);
  EXPECT_EQ(Goal(), "Here it is!");
  // Bolts and sparks go when their animations end.
  Wait(600);
  EXPECT_EQ(screen->BoltCount(), 0);
  Wait(600);
  EXPECT_EQ(screen->SparkCount(), 0);

  // An entry clicked puts its object on the scanner; the hint goes to it at once.
  ClickEntry(1);
  EXPECT_EQ(screen->ScannerObject(), Object("Amphora"));
  screen->HintClick();
  EXPECT_FALSE(screen->HintSelecting());
  EXPECT_EQ(player->HintsCount(), 1);
  EXPECT_EQ(screen->BoltCount(), 1);
  // A pick of the scanner's object empties the scanner.
  Click(120, 120);
  Wait(1600);
  EXPECT_EQ(screen->ScannerObject(), nullptr);
}

TEST_F(GameScreenTest, AFadeWaitsForTheChapterTitleAndIgnoresClicks) {
  Click(730, 200);
  EXPECT_EQ(screen->FadeState(), 2);
  // A click while the old place fades out picks nothing of it.
  Click(120, 120);
  EXPECT_FALSE(screen->IsFlying(Object("Amphora")));
  while (screen->FadeState() == 2) Frame();
  EXPECT_EQ(player->CurrentLocationURL, "02_Harbour.loc");
  EXPECT_TRUE(screen->FullFade());
  EXPECT_EQ(screen->ChapterState(), 1);
  // Eleven characters at 100 ms each, then 1.5 s of the whole title before the fade goes on.
  Wait(2500);
  EXPECT_EQ(screen->ChapterTyped(), 11);
  EXPECT_EQ(screen->FadeState(), 1);
  EXPECT_EQ(screen->FadeAlpha(), 0);
  Wait(500);
  EXPECT_EQ(screen->FadeState(), 0);
  EXPECT_EQ(screen->ChapterState(), 4);
  EXPECT_EQ(screen->ShownGoal(), "Find the rope.");

  // A click skips the typing.
  NewGame();
  Click(730, 200);
  while (screen->ChapterState() != 1) Frame();
  Wait(200);
  Click(10, 10);
  EXPECT_EQ(screen->ChapterState(), 3);
  EXPECT_EQ(screen->ChapterTyped(), 11);
}

TEST_F(GameScreenTest, ListColoursFollowTheEntries) {
  EXPECT_EQ(screen->ShownGoal(), "Find everything in the item list.");
  EXPECT_EQ(Entry(1)->Color, 0xFFFFFFFFu);
  EXPECT_EQ(Entry(3)->Color, 0xFF70AFD3u);  // hidden objects need a tool first
  EXPECT_FALSE(Entry(4)->Visible);          // three entries only
  Click(120, 120);
  Wait(1600);
  EXPECT_EQ(Entry(1)->Color, 0xFF808080u);
  // Clicking a completed entry puts nothing on the scanner.
  ClickEntry(1);
  EXPECT_EQ(screen->ScannerObject(), nullptr);
}

TEST_F(GameScreenTest, PagesStayWhileAToolFliesIntoTheBackpack) {
  Click(420, 120);
  EXPECT_TRUE(screen->IsFlying(Object("Key")));
  EXPECT_EQ(screen->ActivePageIndex(), 1);
  screen->GotoPage(0, false);
  EXPECT_EQ(screen->ActivePageIndex(), 1);
  Wait(1600);
  ASSERT_EQ(player->BackPack()->ToolCount(), 1);
  EXPECT_TRUE(screen->FindWidget("GameInterface\\PageControl\\BackPackTools\\Item01")->Visible);
  screen->GotoPage(0, false);
  EXPECT_EQ(screen->ActivePageIndex(), 0);
}

TEST_F(GameScreenTest, TheScannerAndHintClocksSurviveASaveAtAnyMoment) {
  for (int i = 0; i < 6; ++i) {
    Wait(100);
    Miss();
  }
  ASSERT_TRUE(player->Scanner.Broken);
  Wait(1000);
  screen->HintClick();  // the hint pause starts again
  int32_t clock = player->Scanner.RepairClock;
  Restart();
  EXPECT_TRUE(player->Scanner.Broken);
  EXPECT_EQ(player->Scanner.RepairTime, 30000);
  EXPECT_NEAR(player->Scanner.RepairClock, clock, 450);
  EXPECT_LT(screen->HintCooldown(), 1.0f);
  EXPECT_FALSE(screen->FindWidget("GameInterface\\Scanner")->Visible);
  // The message shows for the rest of its five seconds, then goes.
  EXPECT_EQ(Goal(), "Scanner broken. Under repair.");
  Wait(4200);
  EXPECT_NE(Goal(), "Scanner broken. Under repair.");
  // The saved clock runs on to the end of the repair.
  Wait(30000 + 500 - player->Scanner.RepairClock + 100);
  EXPECT_FALSE(player->Scanner.Broken);
}

TEST_F(GameScreenTest, AFlightWhoseObjectIsFreedEndsCleanly) {
  Click(120, 120);
  TGameObject* amphora = Object("Amphora");
  ASSERT_TRUE(screen->IsFlying(amphora));
  delete amphora;
  Wait(1600);
  EXPECT_EQ(Object("Amphora"), nullptr);
  EXPECT_EQ(player->BackPack()->ItemList->Slot(0)->Count(), 0);
  // The screen forgot it as the object under the mouse and as the pressed one.
  Click(120, 120);
  Restart();
}

TEST_F(GameScreenTest, TheCursorTellsThePlaceWhatItShows) {
  auto hover = [&](int x, int y) {
    App()->MouseMove({x, y});
    Frame();
    Frame();
  };
  const std::string base = "Find everything in the item list.";
  hover(120, 270);
  EXPECT_EQ(Goal(), "A tool is needed for this area.");
  // Off the hot spot its message goes, or it would stay for good.
  hover(600, 300);
  EXPECT_EQ(Goal(), base);
  hover(220, 270);
  EXPECT_EQ(Goal(), "Click to magnify.");
  hover(120, 270);
  EXPECT_EQ(Goal(), "A tool is needed for this area.");
  hover(220, 270);
  EXPECT_EQ(Goal(), base);  // straight from the hot spot: nothing but its message goes
  hover(600, 300);
  EXPECT_EQ(Goal(), base);
}

TEST_F(GameScreenTest, SpeechKeepsClearOfTheGoalLineAndInsideTheScene) {
  TGRectF goal = screen->FindWidget("GameInterface\\Goal")->GetScreenRect();
  // The heroine and a companion by the avatar, and a speaker nobody placed.
  for (const char* speaker : {"Quenna", "Dorvik", "Stranger"}) {
    screen->Say(speaker, "A line long enough to need three lines in a bubble, as the archivist "
                "would have written it in his market ledger.", "");
    Frame();
    TGWidget* bubble = screen->FindWidget("SpeechBubble");
    ASSERT_TRUE(bubble->Visible) << speaker;
    TGRectF r = bubble->GetScreenRect();
    // The frame reaches 8 pixels beside the text and 6 above and below it.
    EXPECT_LT(r.Bottom + 6, goal.Top) << speaker;
    EXPECT_GE(r.Top - 6, 0) << speaker;
    EXPECT_GE(r.Left - 8, 0) << speaker;
    EXPECT_LE(r.Right + 8, 800) << speaker;
    EXPECT_GT(r.Bottom - r.Top, 40) << speaker;  // sized to its lines
    screen->CloseSpeech();
    Frame();
  }
}

TEST_F(GameScreenTest, ALineStaysItsTimeThenTheNextShowsAndAClickStillClosesIt) {
  auto* bubble = static_cast<TGLabel*>(screen->FindWidget("SpeechBubble"));
  auto shown = [&] { return bubble->Visible ? Utf16ToUtf8(bubble->Text()->Text()) : std::string(); };
  const std::string one = "The owl is gone.";
  const std::string three = "A line long enough to need three lines in a bubble, as the archivist "
                            "would have written it in his market ledger.";
  screen->Say("Quenna", one, "GameScreen.HintsCount = 7;");
  screen->Say("Quenna", three, "");
  screen->Say("Quenna", "Now the gate.", "");
  Frame();
  // Five seconds a line, twelve at most; then the line closes as a click would (its script
  // runs) and the next one shows at once.
  for (const auto& [text, ms] : {std::pair{one, 5000}, std::pair{three, 12000}}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(shown(), text);
    int waited = 0;
    while (shown() == text && waited < 20000) {
      Frame();
      waited += 11;
    }
    EXPECT_NEAR(waited, ms, 22);
  }
  EXPECT_EQ(screen->HintsCount(), 7);
  EXPECT_EQ(shown(), "Now the gate.");
  // The game standing still under the menu holds the clock.
  player->PushState(gsInGameMenu);
  Wait(6000);
  player->PopState(gsInGameMenu);
  EXPECT_EQ(shown(), "Now the gate.");
  // A click closes it early, and the emptied queue leaves the bubble hidden.
  Wait(1000);
  Miss();
  EXPECT_EQ(shown(), "");
  EXPECT_TRUE(player->SpeechQueue()->IsEmpty());
}

TEST_F(GameScreenTest, ScriptsReachTheScreen) {
  TScriptProcessor* scripts = ScriptProcessor();
  EXPECT_EQ(scripts->Execute("GameScreen.HintsCount = 150; GameScreen.HintsCount").AsInt(), 99);
  EXPECT_EQ(scripts->Execute("GameScreen.HintsCount = -4; GameScreen.HintsCount").AsInt(), 0);
  EXPECT_FALSE(screen->FindWidget("GameInterface\\Hint")->Enabled());
  scripts->Execute("GameScreen.GotoPage(1, true); GameScreen.LevelComplete()");
  EXPECT_EQ(screen->ActivePageIndex(), 1);
  EXPECT_EQ(screen->AvatarType(), 1);
  scripts->Execute("GameScreen.HighlightObject(O.Owl); Tips.Push('x')");
  EXPECT_EQ(screen->SparkCount(), 1);
  // One name for each effect, whatever it is aimed at.
  scripts->Execute("GameScreen.ShowLightningBolt(10, 10); GameScreen.ShowLightningBolt(1, 2, 3, 4);"
                   "GameScreen.ShowLightningBolt(O.Owl); GameScreen.ShowSpark(O.Owl);"
                   "GameScreen.ShowSpark(5, 5)");
  EXPECT_EQ(screen->BoltCount(), 3);
  EXPECT_EQ(screen->SparkCount(), 3);
  EXPECT_EQ(scripts->Execute("GameScreen.GameInterface.Visible").AsBool(), true);
}
