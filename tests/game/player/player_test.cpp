#include "game/player/player.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <thread>
#include <filesystem>
#include <chrono>

#include "engine/fs/archive.h"
#include "engine/fs/archive_stream.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/image_codecs.h"
#include "engine/gfx/sprite.h"
#include "game/player/museum_items.h"
#include "game/player/player_screen.h"
#include "game/player/profile_file.h"
#include "game/player/speech.h"
#include "game/world/backpack.h"
#include "support/error_message.h"
#include "support/player_fixture.h"

namespace {

// Only the brief information is read, from the Brief.cfg entry of the file on disk.
TBriefPlayerInfo BriefOf(const std::string& path) {
  TGXMLNode node;
  node.LoadFromString(PlayerTest::Entries(path).at("Brief.cfg"));
  return ReadBriefInfo(node);
}

// A profile written by hand: the brief information and a game state.
void WriteProfile(const std::string& path, const std::string& playerCfg) {
  // Player.cfg goes in with the flag set, matching the saves checked below, whose Player.cfg bytes
  // are its packed text.
  TProfileWriter out(path);
  out.Write("Brief.cfg", R"(<Player PlayerName="Eve" LocationURL="01_Athens.loc"/>)", false);
  out.Write("Player.cfg", playerCfg, true);
  out.Commit();
}

// A puzzle host that reports one open puzzle, so that Save must refuse.
class OnePuzzleOpen : public TPuzzleHost {
 public:
  int32_t OpenCount() const override { return open; }
  bool OpenPuzzle(const std::string&) override { return false; }
  void CloseAll() override { open = 0; }
  int32_t open = 1;
};

}  // namespace

TEST_F(PlayerTest, ANewProfileStartsWithTheDefaultsOnDisk) {
  TPlayer* p = NewPlayer("");
  // An empty name gives the default name and marks the profile as default.
  EXPECT_EQ(p->PlayerName(), "Tamsire");
  EXPECT_TRUE(p->DefaultProfile());
  auto entries = Entries(ProfilePath());
  // A new profile holds one entry, its Brief.cfg.
  ASSERT_EQ(entries.size(), 1u);
  TBriefPlayerInfo b = BriefOf(ProfilePath());
  EXPECT_EQ(b.PlayerName, "Tamsire");
  EXPECT_TRUE(b.DefaultProfile);
  EXPECT_EQ(b.LocationURL, "01_Athens.loc");
  EXPECT_EQ(b.MusicVolume, 27);
  EXPECT_EQ(b.SoundVolume, 80);
  EXPECT_FALSE(b.ScannerVisible);
  // Times are in days, so the tolerance is one second.
  EXPECT_NEAR(b.CreationTime, p->CreationTime(), 1.0 / 86400);

  // Naming it "Tamsire" still makes it a named profile, on disk at once.
  p->SetPlayerName("Tamsire");
  EXPECT_FALSE(BriefOf(ProfilePath()).DefaultProfile);
  TPlayer* again = ReadPlayer(ProfilePath());
  EXPECT_FALSE(again->DefaultProfile());
  EXPECT_EQ(again->CurrentLocationURL, "01_Athens.loc");
}

TEST(BriefInfo, TimesAndRangesAreKept) {
  EXPECT_EQ(DateFromBriefTime(0), 32371.0);  // 16 August 1988, 00:00
  // One day after the base date gives 172800, which is two units per second.
  EXPECT_EQ(BriefTimeFromDate(32372.0), 172800u);
  // Dates before the base clamp to 0, and dates too far ahead clamp to the largest 32-bit value.
  EXPECT_EQ(BriefTimeFromDate(30000.0), 0u);
  EXPECT_EQ(BriefTimeFromDate(1e9), 0xFFFFFFFFu);
  struct Case {
    const char* attributes;
    int music, sound;
  } cases[] = {{"", 65, 100}, {R"(MusicVolume="-5" SoundVolume="250")", 0, 100}, {R"(MusicVolume="40" SoundVolume="7")", 40, 7}};
  for (const Case& c : cases) {
    TGXMLNode node;
    node.LoadFromString(std::string("<Player ") + c.attributes + "/>");
    TBriefPlayerInfo b = ReadBriefInfo(node);
    EXPECT_EQ(b.MusicVolume, c.music) << c.attributes;
    EXPECT_EQ(b.SoundVolume, c.sound) << c.attributes;
    EXPECT_EQ(b.PlayerName, "Player");
  }
  TGXMLNode wrong;
  wrong.LoadFromString("<GameData/>");
  EXPECT_EQ(ErrorMessage([&] { ReadBriefInfo(wrong); }), "\"Brief.cfg\" holds a \"GameData\" element instead of \"Player\"");
}

TEST_F(PlayerTest, APlayedGameLoadsBackExactlyAsSaved) {
  TPlayer* p = NewPlayer();
  Start(p);
  EXPECT_EQ(p->ActiveLocation()->ID(), "Athens_01");
  EXPECT_EQ(p->BackPack()->ItemCount(), 2);  // the amphora and the coins
  Click("Amphora");
  Click("Coin1");
  Click("Key");
  EXPECT_EQ(Run("picks").AsText(), "Amphora ");
  EXPECT_TRUE(p->InBackPack(GameObjectRegistry().Find("Key")));
  EXPECT_EQ(p->NotTakenCount(), 0);  // counts slots whose first object is left
  EXPECT_FALSE(p->IsEverythingCollected());
  // This touches a location meta property, a player flag and the speech queue, so the round trip
  // covers each kind of state.
  Run("Athens_01.Counter = 7; Player.KallidraAvail = true; Player.SpeechQueue.Say('Dorvik', 'Later.')");
  p->SetChapterState(2, 1);
  p->SetHintsCount(12);
  p->MuseumItems()->AddItem("OwlMedallion");
  p->ScannerTipShown = true;
  p->Save();
  auto saved = Entries(ProfilePath());
  EXPECT_TRUE(saved.contains("loc\\01_Athens.loc"));
  EXPECT_FALSE(saved.contains("loc\\02_Harbour.loc"));  // never played
  // Unloading frees every game object, so the reload below starts from an empty registry.
  p->Unload();
  EXPECT_FALSE(p->Loaded());
  EXPECT_EQ(GameObjectRegistry().Count(), 0);

  TPlayer* q = ReadPlayer(ProfilePath());
  screen_ = nullptr;
  screens_.push_back(std::make_unique<TStandInGameScreen>(nullptr, q));
  q->SetScreen(screens_.back().get());
  q->Load();
  q->Save();  // before the fade lands: exactly what was read
  auto reloaded = Entries(ProfilePath());
  for (auto& [name, data] : saved) {
    // Brief.cfg is skipped because it carries the saving time of each save.
    if (name == "Brief.cfg") continue;
    EXPECT_EQ(reloaded[name], data) << name;
  }
  TBriefPlayerInfo a = BriefOf(ProfilePath());
  EXPECT_EQ(a.PlayerName, "Ada");
  EXPECT_EQ(q->ChapterState(2), 1);
  EXPECT_EQ(q->HintsCount(), 12);
  EXPECT_TRUE(q->KallidraAvail);
  EXPECT_TRUE(q->MuseumItems()->HasItem("owlmedallion"));
  EXPECT_EQ(q->SpeechQueue()->Count(), 1);
  EXPECT_TRUE(q->InBackPack(GameObjectRegistry().Find("Key")));
  EXPECT_EQ(Run("Athens_01.Counter").Int(), 7);
  // Groups come back whole once the location is analysed again.
  screens_.back()->Update(0);
  // Coin1 and Coin2 share one slot captioned Coin once the location is analysed again.
  EXPECT_EQ(q->BackPack()->ItemList->Slot(1)->Caption(), "Coin");
  EXPECT_FALSE(q->IsEverythingCollected());
}

TEST_F(PlayerTest, ToolsGroupsAndTheMasterItemLeadOnToTheNextLocation) {
  TPlayer* p = NewPlayer();
  Start(p);
  Click("Key");
  // The gate refuses to open while items remain, says why, and starts no fade to another location.
  Click("Gate");
  EXPECT_EQ(screen_->Events.back(), "fade 01_Athens.loc");  // the load's fade; no new one
  EXPECT_EQ(p->SpeechQueue()->LastCue.Text, "We can't leave this location until we find all the items");

  Run("Player.AssignToCursor(O.Key)");
  Click("Box");
  // Using the key on the box runs the box's handler, which sets Counter to 100.
  EXPECT_EQ(Run("Athens_01.Counter").Int(), 100);
  EXPECT_TRUE(p->InBackPack(GameObjectRegistry().Find("Key")));  // flown back
  for (const char* id : {"Amphora", "Coin1", "Coin2"}) Click(id);
  EXPECT_TRUE(p->IsEverythingCollected());
  p->CurrentLocation()->Update(1001);  // the master item appears
  EXPECT_TRUE(p->CurrentLocation()->MasterItemSearch());
  // The list now holds only the master item, so collecting is incomplete again until it is picked.
  EXPECT_EQ(p->BackPack()->ItemCount(), 1);
  EXPECT_FALSE(p->IsEverythingCollected());
  Click("Medal");
  Click("Gate");
  EXPECT_EQ(p->ActiveLocation()->ID(), "Harbour_02");
  EXPECT_EQ(p->BackPack()->ItemCount(), 1);  // the rope; the old list went
  EXPECT_FALSE(p->InBackPack(GameObjectRegistry().Find("Key")));  // and so did the tools not Fixed

  Click("ShipFigurine_01_02");
  EXPECT_TRUE(p->MuseumItems()->HasItem("ShipFigurine_01_02"));
  // The switch wrote Athens to the profile without a separate Save.
  EXPECT_EQ(Entries(ProfilePath()).count("loc\\01_Athens.loc"), 1u);
}

TEST_F(PlayerTest, OnlyLocationsPlayedSinceTheLastSaveAreWrittenAgain) {
  TPlayer* p = NewPlayer();
  Start(p);
  p->Save();
  std::string athens = Entries(ProfilePath()).at("loc\\01_Athens.loc");
  p->SwitchToLocation("02_Harbour.loc", true);
  // Changed in memory, but not played since: the profile keeps what it had.
  p->FindLocation("01_Athens.loc")->MetaProperties->Set("Counter", 55);
  p->Save();
  auto entries = Entries(ProfilePath());
  // Athens was not played since the last save, so its old entry is kept byte for byte despite
  // Counter 55 in memory.
  EXPECT_EQ(entries.at("loc\\01_Athens.loc"), athens);
  EXPECT_TRUE(entries.contains("loc\\02_Harbour.loc"));
}

// An entry whose text comes out as it was last saved is written from the bytes packed then.
// Every save must still hold the state of its moment, back and forth, and each compressed
// entry exactly what packing its text gives, however the save came by it.
TEST_F(PlayerTest, EntriesWrittenAgainAsPackedBeforeFollowEveryChange) {
  TPlayer* p = NewPlayer();
  Start(p);
  TLocation* athens = p->FindLocation("01_Athens.loc");
  struct Step {
    const char* code;
    int hints;
  } steps[] = {{"", 3}, {"", 3}, {"Athens_01.Counter = 9", 3}, {"", 5}, {"Athens_01.Counter = 0", 5}, {"Athens_01.Counter = 9", 3}};
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.code) + " / " + std::to_string(s.hints));
    // Ending with Player.CurrentLocation puts Athens in play, so this save writes it again rather
    // than keeping its entry from before.
    Run(std::string(s.code) + "; Player.CurrentLocation");
    p->SetHintsCount(s.hints);
    p->Save();
    auto entries = Entries(ProfilePath());
    EXPECT_EQ(entries.at("loc\\01_Athens.loc"), athens->SaveToString());
    EXPECT_NE(entries.at("Player.cfg").find("HintsCount=\"" + std::to_string(s.hints) + "\""), std::string::npos);
    auto archive = TSingleFileSystem::Open(ProfilePath());
    for (const char* name : {"loc\\01_Athens.loc", "Player.cfg"}) {
      TSFSUserFileStream raw(archive.get(), name, fmOpenRead);
      // Whether packed now or reused, the stored bytes of each entry must equal what packing its
      // current text gives.
      EXPECT_EQ(raw.ReadToEnd(), TProfileWriter::Pack(entries.at(name))) << name;
    }
  }
}

// A location whose writer calls come out as they did at its last save is not written again.
// Every kind of change to what its text holds must still reach the next save: each step
// changes one, and the entry saved must be the location's text, and differ from the last.
TEST_F(PlayerTest, EveryKindOfChangeReachesTheNextSave) {
  TPlayer* p = NewPlayer();
  Start(p);
  TLocation* athens = p->FindLocation("01_Athens.loc");
  const char* steps[] = {
      "",                                       // nothing: the same entry
      "O.Amphora.Left = O.Amphora.Left + 0.5",  // a number
      "O.Amphora.Visible = false",              // a flag
      "O.Amphora.HintListCaption = 'A vase'",   // a text
      "O.Amphora.HintListCaption = 'A Vase'",   // a text of the same length
      "O.Amphora.SetStrAttr('Note', 'x')",      // a string attribute
      "O.Amphora.SetStrAttr('Note', 'y')",
      "O.Amphora.Color = 0x80FFFFFF",           // a colour
      "O.Amphora.Angle = 12",
      "Athens_01.Counter = 7",                  // a meta property
      "",
      "Athens_01.Goal = 'Look closer.'",        // the location's own
      "Athens_01.FC.RegisterChannel('Side')",   // the flow control
      "Athens_01.Activate()",                   // the visit count
  };
  std::string last;
  for (const char* code : steps) {
    SCOPED_TRACE(code);
    Run(std::string(code) + "; Player.CurrentLocation");
    p->Save();
    std::string saved = Entries(ProfilePath()).at("loc\\01_Athens.loc");
    EXPECT_EQ(saved, athens->SaveToString());
    // A step with code must change the entry, and an empty step after a save must leave it as it
    // was.
    if (*code) {
      EXPECT_NE(saved, last);
    } else if (!last.empty()) {
      EXPECT_EQ(saved, last);
    }
    last = saved;
  }
  // An object picked leaves the location's list.
  Click("Coin1");
  p->Save();
  std::string saved = Entries(ProfilePath()).at("loc\\01_Athens.loc");
  EXPECT_EQ(saved, athens->SaveToString());
  EXPECT_NE(saved, last);
}

// The file a save replaces is closed off the saving thread; it is closed all the same, save
// after save, and nothing of the player's profile stays open once the player is gone.
TEST_F(PlayerTest, ReplacedProfilesAreClosed) {
  // This counts descriptors in /proc/self/fd that point into the profile. With replacedOnly set it
  // counts only those whose file was replaced, which Linux marks with a "(deleted)" suffix.
  auto openProfiles = [&](bool replacedOnly) {
    int count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      std::string target = std::filesystem::read_symlink(fd.path(), error).string();
      if (!error && target.starts_with(ProfilePath()) && (!replacedOnly || target.ends_with("(deleted)"))) ++count;
    }
    return count;
  };
  auto replacedClose = [&] {
    // The close happens on another thread, so this polls up to 2000 times, one millisecond apart.
    for (int wait = 0; wait < 2000 && openProfiles(true) > 0; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return openProfiles(true) == 0;
  };
  TPlayer* p = NewPlayer();
  Start(p);
  for (int i = 0; i < 5; ++i) {
    p->Save();
    EXPECT_TRUE(replacedClose()) << "save " << i;
  }
  EXPECT_EQ(openProfiles(false), 1);  // the profile's own archive
  p->Save();
  DropPlayers();
  // Dropping the players closes the profile's own archive too.
  EXPECT_EQ(openProfiles(false), 0);
}

// A save writes its locations on two threads from parts gathered first on the game's
// thread: a JSON meta property (the script engine's), the flow control's states and the tools'
// icons, which writing fills in. Whatever thread wrote an entry, it is the location's text as
// written in turn, save after save, changed in place by scripts or not.
TEST_F(PlayerTest, LocationsWrittenOnTwoThreadsAreTheirTextsWrittenInTurn) {
  std::vector<std::string> urls = {"01_Athens.loc", "02_Harbour.loc"};
  // There are ten locations in all. Each extra one has a JSON array meta property holding its
  // number and a tool that has only a GfxURL.
  for (int n = 3; n <= 10; ++n) {
    std::string id = "Extra_" + std::to_string(n);
    urls.push_back(Format("%.2d_Extra.loc", n));
    AddLocation(
        urls.back(),
        Format(
            R"(<Location ID="%s"><MetaProperties><Data Type="9" Value="[%d]" Format="JSON"/></MetaProperties>)"
            R"(<Object ID="Tool%d" Left="1" Top="2" Width="3" Height="4" GfxURL="Tools\T%d.png" IsTool="True"/></Location>)",
            id, n, n, n));
  }
  Mount();
  TPlayer* p = NewPlayer();
  Start(p);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (const std::string& url : urls) {
      // Visiting every URL in turn loads each location, so each is played and written on this
      // round's save.
      p->CurrentLocationURL = url;
      p->CurrentLocation();
    }
    // Round 1 changes some arrays in place, round 2 none.
    if (round == 1) Run("Extra_4.Data.push('a'); Extra_9.Data.push({b: 1})");
    p->Save();
    auto entries = Entries(ProfilePath());
    for (const std::string& url : urls)
      EXPECT_EQ(entries.at("loc\\" + url), p->FindLocation(url)->SaveToString()) << url;
    // What the player reads from after the save is the file on disk.
    for (const auto& [name, data] : entries) EXPECT_EQ(p->ReadProfileEntry(name), data) << name;
    // Tool9 had only GfxURL. After the save, both its entry and the object carry that path as
    // IconURL.
    EXPECT_NE(entries.at("loc\\09_Extra.loc").find(R"(IconURL="Tools\T9.png")"), std::string::npos);
    EXPECT_EQ(GameObjectRegistry().Find("Tool9")->IconURL, "Tools\\T9.png");
    if (round > 0) {
      // The object pushed in round 1 appears in the JSON, with its quotes escaped as &quot; inside
      // the attribute, and it is still there in round 2.
      EXPECT_NE(entries.at("loc\\09_Extra.loc").find("[9,{&quot;b&quot;:1}]"), std::string::npos);
    }
  }
}

TEST_F(PlayerTest, AFinishedGameDropsEveryLocationAndStartsAgain) {
  TPlayer* p = NewPlayer();
  Start(p);
  p->WriteProfileEntry("win\\Puzzle.win", "<Window/>");
  p->SwitchToLocation("02_Harbour.loc", true);
  // The switch carried the pending window entry into the profile.
  EXPECT_TRUE(Entries(ProfilePath()).contains("win\\Puzzle.win"));
  p->FinishGame();
  p->Save();
  auto entries = Entries(ProfilePath());
  // After the game is finished, no location or window entries remain, and the next game starts at
  // the first location.
  for (auto& [name, data] : entries) EXPECT_FALSE(name.starts_with("loc\\") || name.starts_with("win\\")) << name;
  EXPECT_EQ(BriefOf(ProfilePath()).LocationURL, "01_Athens.loc");
  EXPECT_FALSE(p->GameFinished());
}

TEST_F(PlayerTest, AfterTheStageScreenTheProfileResumesWhereThePlayerLeft) {
  struct ToMuseum : TStandInGameScreen {
    using TStandInGameScreen::TStandInGameScreen;
    // Reports the stage screen as shown, so the player treats the museum as a visit away from the
    // game.
    bool ShowStageCompletion(const std::string&, bool) override { return true; }
  };
  TPlayer* p = NewPlayer();
  screens_.push_back(std::make_unique<ToMuseum>(nullptr, p));
  screen_ = screens_.back().get();
  p->SetScreen(screen_);
  p->Load();
  screen_->Update(0);
  p->SwitchToLocation("02_Harbour.loc", true);
  EXPECT_TRUE(p->ShowStageCompletionScreen("Medal"));
  p->CurrentLocationURL = "01_Athens.loc";  // where the museum would be
  p->Save();
  // The location before the stage screen, not CurrentLocationURL, is saved as the place to resume.
  EXPECT_EQ(BriefOf(ProfilePath()).LocationURL, "02_Harbour.loc");
}

TEST_F(PlayerTest, URLsThatNameNoLocationAreReportedWithTheURL) {
  TPlayer* p = NewPlayer();
  Start(p);
  EXPECT_EQ(ErrorMessage([&] { p->SwitchToLocation("Nowhere.loc", false); }), "Location URL Nowhere.loc not found");
  EXPECT_EQ(ErrorMessage([&] { p->GoToLocationEx("Nowhere.loc", false); }), "Location URL Nowhere.loc not found");
  p->CurrentLocationURL = "Nowhere.loc";
  // The two paths give different messages: switching reports the URL bare, while CurrentLocation
  // quotes it.
  EXPECT_EQ(ErrorMessage([&] { p->CurrentLocation(); }), "There is no location with URL \"Nowhere.loc\"");
}

TEST_F(PlayerTest, TheItemListHoldsTwelveEntriesWhateverKindOfItemsAskForMore) {
  auto scene = [](const char* prefix, int fixed, int shuffled) {
    std::string xml = "<Location>";
    for (int i = 0; i < fixed + shuffled; ++i)
      xml += Format(R"(<Object ID="%s%d" Left="0" Top="0" Width="1" Height="1" AllowMouse="True" BehaviorName="Pickable" AddToHintList="True"%s/>)",
                    prefix, i, i < fixed ? " Shuffle=\"False\"" : "");
    return xml + "</Location>";
  };
  AddLocation("03_Many.loc", scene("I", 9, 6));
  Mount();
  TPlayer* p = NewPlayer();
  Start(p);
  p->SwitchToLocation("03_Many.loc", true);
  // Fifteen items compete for twelve slots. All nine fixed ones fit, so three of the six shuffled
  // ones are left out.
  EXPECT_EQ(p->BackPack()->ItemCount(), 12);
  int idle = 0;
  for (int i = 9; i < 15; ++i) {
    TGameObject* o = GameObjectRegistry().Find(Format("I%d", i));
    if (!p->BackPack()->ItemsContain(o)) {
      ++idle;
      // An item left out of the list is made inert, with no mouse and no behaviour.
      EXPECT_FALSE(o->AllowMouse);
      EXPECT_EQ(o->BehaviorName, "");
    }
  }
  EXPECT_EQ(idle, 3);
  p->Unload();

  // Fourteen fixed items, none shuffled, are also cut to twelve.
  AddLocation("04_Crowd.loc", scene("J", 14, 0));
  Mount();
  TPlayer* q = ReadPlayer(ProfilePath());
  Start(q);
  q->SwitchToLocation("04_Crowd.loc", true);
  EXPECT_EQ(q->BackPack()->ItemCount(), 12);
  q->Save();  // the list still fits its element
}

TEST_F(PlayerTest, AGameStateOutOfRangeIsRefusedOrClamped) {
  struct Case {
    const char* playerCfg;
    const char* error;  // empty: loads
    int hints;
  } cases[] = {
      {R"(<Player><ChapterStates><Chapter Index="7" State="1"/></ChapterStates></Player>)",
       "Player.cfg: Chapter index 7 is out of range 0..6", 0},
      {R"(<Player><ChapterStates><Chapter Index="-1" State="1"/></ChapterStates></Player>)",
       "Player.cfg: Chapter index -1 is out of range 0..6", 0},
      {R"(<Player HintsCount="500"/>)", "", 99},
      {R"(<Player HintsCount="-3"/>)", "", 0},
      {R"(<Player><BackPack><Tool OID="Vanished"/><Item OID="Amphora"/></BackPack></Player>)", "", 3},
  };
  for (const Case& c : cases) {
    WriteProfile(ProfilePath(), c.playerCfg);
    TPlayer* p = ReadPlayer(ProfilePath());
    p->SetScreen(nullptr);
    if (*c.error) {
      std::string message = ErrorMessage([&] { p->Load(); });
      EXPECT_NE(message.find(c.error), std::string::npos) << message;
      EXPECT_FALSE(p->Loaded());
      // A failed load leaves nothing behind: the player is not loaded and no game objects stay
      // registered.
      EXPECT_EQ(GameObjectRegistry().Count(), 0);
    } else {
      p->Load();
      EXPECT_EQ(p->HintsCount(), c.hints) << c.playerCfg;
      p->Unload();
    }
  }
}

TEST_F(PlayerTest, SavingWithAPuzzleOpenIsRefusedBeforeAnythingIsWritten) {
  TPlayer* p = NewPlayer();
  Start(p);
  p->Save();
  std::string before = LoadStringFromFile(ProfilePath());
  OnePuzzleOpen puzzles;
  p->SetPuzzles(&puzzles);
  EXPECT_EQ(ErrorMessage([&] { p->Save(); }), "All puzzles must be closed before saving a player");
  p->SetPuzzles(nullptr);
  p->BackPacks()->Push(new TBackPack);  // a puzzle's own backpack
  EXPECT_EQ(ErrorMessage([&] { p->Save(); }), "All puzzles must be closed before saving a player");
  delete p->BackPacks()->Pop();
  // Both refusals come before any write, so the profile is unchanged and no temporary file is
  // left.
  EXPECT_EQ(LoadStringFromFile(ProfilePath()), before);
  EXPECT_FALSE(FileExists(ProfileTempPath(ProfilePath())));
}

TEST_F(PlayerTest, AFullDiskLeavesTheLastSaveAndTheNextSaveCatchesUp) {
  TPlayer* p = NewPlayer();
  Start(p);
  p->Save();
  std::string before = LoadStringFromFile(ProfilePath());
  Run("Athens_01.Counter = 9; Player.CurrentLocation");
  // Files of this process may not grow past 3 KiB: the disk is full.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // The limit is 3072 bytes, so the save cannot be written in full. SIGXFSZ is ignored, so the
  // write fails with EFBIG instead of ending the process.
  small.rlim_cur = 3072;
  setrlimit(RLIMIT_FSIZE, &small);
  std::string message = ErrorMessage([&] { p->Save(); });
  // The limit is restored at once so the rest of the test can write.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_NE(message.find("File too large"), std::string::npos) << message;
  EXPECT_EQ(LoadStringFromFile(ProfilePath()), before);
  EXPECT_FALSE(FileExists(ProfileTempPath(ProfilePath())));
  // The player's view of its entries is still the file on disk.
  EXPECT_EQ(p->ReadProfileEntry("Player.cfg"), Entries(ProfilePath()).at("Player.cfg"));

  p->Save();
  TGXMLNode athens;
  athens.LoadFromString(Entries(ProfilePath()).at("loc\\01_Athens.loc"));
  // The next save still carries Counter 9, so the change that failed to be written is not lost.
  EXPECT_NE(athens.SaveToString().find("<Counter Type=\"3\" Value=\"9\"/>"), std::string::npos);
}

TEST_F(PlayerTest, PuzzleStatesWaitForTheNextSave) {
  TPlayer* p = NewPlayer();
  Start(p);
  p->WriteProfileEntry("win\\Wheel.win", "<Window A=\"1\"/>");
  // Entry names are matched without regard to case.
  EXPECT_TRUE(p->ProfileEntryExists("WIN\\wheel.win"));
  // A written entry stays in memory until the next save.
  EXPECT_FALSE(Entries(ProfilePath()).contains("win\\Wheel.win"));
  p->Save();
  EXPECT_EQ(Entries(ProfilePath()).at("win\\Wheel.win"), "<Window A=\"1\"/>");
  p->WriteProfileEntry("win\\Wheel.win", "<Window A=\"2\"/>");
  EXPECT_EQ(p->ReadProfileEntry("win\\Wheel.win"), "<Window A=\"2\"/>");
  p->Save();
  EXPECT_EQ(p->ReadProfileEntry("win\\Wheel.win"), "<Window A=\"2\"/>");
  EXPECT_EQ(Entries(ProfilePath()).size(), 4u);  // Brief, Player, one location, one window
}

TEST_F(PlayerTest, TheObjectListEscapesCaptionsAndStaysInItsFolder) {
  AddLocation("01_Athens.loc", R"(<Location>
    <Object ID="..\..\Evil" Left="0" Top="0" Width="1" Height="1" AddToHintList="True" HintListCaption="&lt;b&gt;Fish &amp; Chips" GfxURL="Fish.png"/>
  </Location>)");
  TGBitmap fish;
  fish.SetSize(2, 2);
  fish.SetPixel(0, 0, 0xFF00FF00);
  ForceFolders(dir_ / "content/gfx");
  SaveStringToFile(dir_ / "content/gfx/Fish.png", EncodePng(fish));
  RegisterSpriteResourceClasses();
  Mount();
  TempDir cwd;
  ScopedCwd inside(cwd.Path());
  ForceFolders(cwd / "configs");
  // The ObjList.cnf switch in the working folder's configs makes starting the game write the
  // object list there.
  SaveStringToFile(cwd / "configs/ObjList.cnf", "");
  TPlayer* p = NewPlayer();
  Start(p);
  std::string html = LoadStringFromFile(cwd / "ObjectList.htm");
  // The caption stays escaped. The image name has the six dots and backslashes of the ID turned
  // into underscores, so the picture lands inside ObjectList. Rope has no graphic, so its cell is
  // empty.
  EXPECT_EQ(html, "<html><body><br><b>01_Athens</b><br><table border=1 bordercolor=#000000>"
                  "<tr><td>&lt;b&gt;Fish &amp; Chips</td><td><img src=\"ObjectList/______Evil.png\"></img></td></tr>"
                  "</table><br><b>Harbour_02</b><br><table border=1 bordercolor=#000000><tr><td>Rope</td><td></td></tr>"
                  "</table></body></html>");
  std::vector<std::string> written;
  TGNativeFileSystem fs(nullptr, cwd.Path());
  ListFiles(&fs, written);
  std::sort(written.begin(), written.end());
  // Only the page, one image and the switch file were written, all under the working folder.
  EXPECT_EQ(written, (std::vector<std::string>{"ObjectList.htm", "ObjectList\\______Evil.png", "configs\\ObjList.cnf"}));
}

TEST_F(PlayerTest, TheStateStackReportsMismatchesAndPopsAnyway) {
  TPlayer* p = NewPlayer();
  std::vector<std::string> lines;
  TGLogSink old = SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  // Popping an empty stack logs a line and changes nothing.
  p->PopState(gsGame);
  p->PushState(gsGame);
  p->PushState(gsPuzzle);
  // Popping gsGame over gsPuzzle logs a mismatch but still pops, which leaves gsGame.
  p->PopState(gsGame);
  SetLogSink(old);
  EXPECT_EQ(p->GameStateStack(), std::vector<TGameState>{gsGame});
  EXPECT_EQ(lines, (std::vector<std::string>{"Game state stack is empty", "Poped state is not equal to the last pushed state"}));
  EXPECT_EQ(ErrorMessage([&] { p->SetChapterState(7, 1); }), "Chapter index 7 is out of range 0..6");
}

TEST_F(PlayerTest, AProfileLeftWhereTheContentHasNoLocationNowResumesAtTheStart) {
  {
    TProfileWriter out(ProfilePath());
    out.Write("Brief.cfg", R"(<Player PlayerName="Eve" LocationURL="Gone.loc"/>)", false);
    out.Commit();
  }
  TPlayer* p = ReadPlayer(ProfilePath());
  Start(p);
  // Gone.loc is not in the content, so loading resumes at the first location.
  EXPECT_EQ(p->ActiveLocation()->ID(), "Athens_01");
}

TEST_F(PlayerTest, TheToolRoomCountsToolsOnTheirWayIntoTheBackpack) {
  std::string xml = "<Location>";
  for (int i = 0; i < 11; ++i)
    xml += Format(R"(<Object ID="T%d" Left="0" Top="0" Width="1" Height="1" AllowMouse="True" BehaviorName="Pickable" IsTool="True" OnObjectPick="picks += 'T%d '"/>)", i, i);
  AddLocation("05_Tools.loc", xml + "</Location>");
  Mount();
  TPlayer* p = NewPlayer();
  Start(p);
  p->SwitchToLocation("05_Tools.loc", true);
  for (int i = 0; i < 9; ++i) Click(Format("T%d", i));
  ASSERT_EQ(p->BackPack()->ToolCount(), 9);
  // T9's flight is not over, yet it takes the tenth and last place, so T10 is refused.
  screen_->GameObjectMouseDown(GameObjectRegistry().Find("T9"), 0);  // still in flight
  Run("picks = ''");
  screen_->GameObjectMouseDown(GameObjectRegistry().Find("T10"), 0);
  EXPECT_EQ(Run("picks").AsText(), "");  // refused, and left as it was
  EXPECT_TRUE(p->InLocation(GameObjectRegistry().Find("T10")));
  // The refusal sets a goal now, and a speech cue follows on the next update.
  EXPECT_EQ(p->CurrentLocation()->GoalStack->CurrentGoal(), "Use some tools to make more room.");
  screen_->Update(0);
  EXPECT_EQ(p->SpeechQueue()->LastCue.Text, "I don't have room to carry any more tools.");
  // T9 lands on that update, which makes ten tools.
  EXPECT_EQ(p->BackPack()->ToolCount(), 10);
}
