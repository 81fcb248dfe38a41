/*
 * Exercises the game data: scanning the profiles folder, choosing and deleting the current player,
 * moving unreadable profiles aside, and keeping the running time and the cliffhanger flag in
 * data.xml. The fixture writes each profile as an archive that holds only a Brief.cfg with the
 * given creation and saving times. It reads the players' names back in list order.
 */
#include "game/player/game_data.h"

#include <gtest/gtest.h>

#include "game/player/player.h"
#include "game/player/profile_file.h"
#include "support/error_message.h"
#include "support/player_fixture.h"

namespace {

class GameDataTest : public PlayerTest {
 protected:
  std::string Profiles() { return dir_ / "data/Profiles"; }
  // created and saved are brief-info times, and the ordering and selection checked in the tests
  // depend on them.
  void Profile(const std::string& file, const std::string& name, double created, double saved) {
    ForceFolders(Profiles());
    TProfileWriter out(Profiles() + "/" + file);
    TBriefPlayerInfo b;
    b.PlayerName = name;
    b.CreationTime = created;
    b.SavingTime = saved;
    b.LocationURL = "01_Athens.loc";
    std::unique_ptr<TGXMLNode> node(WriteBriefInfo(b));
    out.Write("Brief.cfg", node->SaveToString(), false);
    out.Commit();
  }
  std::vector<std::string> Names(TGameData& d) {
    std::vector<std::string> names;
    for (int i = 0; i < d.Players->Count(); ++i) names.push_back(d.Players->Items(i)->PlayerName());
    return names;
  }
};

}  // namespace

TEST_F(GameDataTest, ProfilesLoadOldestFirstAndTheLastSavedIsSelected) {
  Profile("Profile01.plr", "Ann", 40000, 45000);
  Profile("PROFILE07.PLR", "Bob", 39000, 46000);
  Profile("Profile03.plr", "Cid", 41000, 44000);
  // Names outside the ProfileNN.plr pattern are ignored, while PROFILE07.PLR shows that case does
  // not matter.
  Profile("MyProfile.plr", "Not", 1, 1);
  Profile("profile01.bak", "Not", 1, 1);
  TGameData data(dir_ / "data");
  data.LoadProfiles();
  // Profiles are ordered by creation time: Bob 39000, Ann 40000, Cid 41000. Bob has the latest
  // saving time, 46000, so he is selected.
  EXPECT_EQ(Names(data), (std::vector<std::string>{"Bob", "Ann", "Cid"}));
  EXPECT_EQ(data.CurrentPlayer()->PlayerName(), "Bob");
  // Numbers 01, 03 and 07 are taken, so the first free number is 02.
  EXPECT_EQ(data.NewProfileFileName(), Profiles() + "/Profile02.plr");
  EXPECT_EQ(ErrorMessage([&] { data.AddPlayer(""); }), "Player must have a name");
  EXPECT_EQ(ErrorMessage([&] { data.SelectPlayer(3); }), "Player index out of bounds");

  // Deleting the selected profile leaves none selected.
  EXPECT_EQ(data.DeletePlayer(0), 0);
  EXPECT_FALSE(FileExists(Profiles() + "/PROFILE07.PLR"));
  EXPECT_EQ(ErrorMessage([&] { data.CurrentPlayer(); }), "Player must be reselected first");
  data.GameScreenExists = [] { return true; };
  EXPECT_EQ(ErrorMessage([&] { data.SelectPlayer(0); }), "GameScreen object must be freed before reselecting player");
}

TEST_F(GameDataTest, AnUnreadableProfileIsMovedAsideAndTheOthersStillLoad) {
  Profile("Profile01.plr", "Ann", 40000, 45000);
  SaveStringToFile(Profiles() + "/Profile02.plr", "this is no archive");
  // An older .damaged file already exists, so the new one gets a 2 suffix and the old file is
  // kept.
  SaveStringToFile(Profiles() + "/Profile02.plr.damaged", "an older casualty");
  ForceFolders(Profiles());
  {
    TProfileWriter out(Profiles() + "/Profile03.plr");  // an archive without "Brief.cfg"
    out.Write("Player.cfg", "<Player/>", true);
    out.Commit();
  }
  // The leftover temporary file of a save that was cut short is removed rather than listed as
  // damaged.
  SaveStringToFile(Profiles() + "/Profile04.plr.tmp", "left by a save that was cut short");
  TGameData data(dir_ / "data");
  data.LoadProfiles();
  EXPECT_EQ(Names(data), (std::vector<std::string>{"Ann"}));
  ASSERT_EQ(data.Damaged.size(), 2u);
  // An unreadable archive is moved aside and its reason recorded. Profile03 opens but lacks its
  // brief, which gives the second entry.
  EXPECT_EQ(data.Damaged[0].MovedTo, Profiles() + "/Profile02.plr.damaged2");
  EXPECT_NE(data.Damaged[0].Reason, "");
  EXPECT_EQ(data.Damaged[1].Reason, "The profile has no \"Brief.cfg\"");
  EXPECT_EQ(LoadStringFromFile(Profiles() + "/Profile02.plr.damaged"), "an older casualty");
  EXPECT_EQ(LoadStringFromFile(Profiles() + "/Profile02.plr.damaged2"), "this is no archive");
  EXPECT_TRUE(FileExists(Profiles() + "/Profile03.plr.damaged"));
  EXPECT_FALSE(FileExists(Profiles() + "/Profile04.plr.tmp"));
  // The names of the damaged profiles are free again.
  EXPECT_EQ(data.NewProfileFileName(), Profiles() + "/Profile02.plr");
}

TEST_F(GameDataTest, WithoutProfilesAnUnnamedOneIsMadeAndSelected) {
  TGameData data(dir_ / "data");
  data.LoadProfiles();
  // With no profiles, one default profile is written as Profile01.plr and selected, and it starts
  // in full screen.
  ASSERT_EQ(data.Players->Count(), 1);
  EXPECT_EQ(data.CurrentIndex, 0);
  EXPECT_TRUE(data.CurrentPlayer()->DefaultProfile());
  EXPECT_TRUE(FileExists(Profiles() + "/Profile01.plr"));
  EXPECT_TRUE(data.CurrentPlayer()->FullScreen());
}

TEST_F(GameDataTest, DataXmlKeepsTheRunningTimeAndAMalformedOneStartsAfresh) {
  // The clock starts 0x100 ticks before the 32-bit value wraps.
  uint32_t now = 0xFFFFFF00u;
  TGameData::SetTickClock([&] { return now; });
  std::string path = dir_ / "data/data.xml";
  {
    TGameData data(dir_ / "data");
    data.ReadProfiles();
    EXPECT_EQ(data.SavedApplicationTime, 0u);
    now += 0x200;  // the clock wraps: the difference still counts
    // 0xFFFFFF00 plus 0x200 wraps to 0x100. Unsigned subtraction of 0xFFFFFF00 from 0x100 still
    // gives 0x200.
    EXPECT_EQ(data.ApplicationTime(), 0x200u);
    data.SaveGameData();
  }
  EXPECT_EQ(ParseGameData(LoadStringFromFile(path)).ApplicationTime, 0x200u);
  // A value that is not a number, a truncated document and a wrong root element each make reading
  // start from zero and write a fresh file.
  for (const char* bad : {"<GameData ApplicationTime=\"many\"/>", "<GameData", "<Other/>"}) {
    SaveStringToFile(path, bad);
    TGameData data(dir_ / "data");
    data.ReadProfiles();
    EXPECT_EQ(data.SavedApplicationTime, 0u) << bad;
    EXPECT_FALSE(data.CliffhangerPlayed);
    EXPECT_EQ(ParseGameData(LoadStringFromFile(path)).ApplicationTime, 0u) << bad;
  }
  // The clock is restored so that later tests use the real one.
  TGameData::SetTickClock(nullptr);
}

TEST_F(GameDataTest, TheCliffhangerPlaysOncePerInstallation) {
  uint32_t now = 1000;
  TGameData::SetTickClock([&] { return now; });
  TGameData data(dir_ / "data");
  data.LoadProfiles();
  int shown = 0;
  data.ShowCliffhanger = [&](const std::string& pictures) {
    ++shown;
    EXPECT_EQ(pictures, "CliffHanger\\Dialogue01, CliffHanger\\Dialogue02, CliffHanger\\Dialogue03");
  };
  // At exactly 3300000 ticks of running time the cliffhanger does not show. One tick more does, so
  // the threshold is strictly greater than that.
  now += 3300000;
  data.CheckCliffhanger();
  EXPECT_EQ(shown, 0);
  now += 1;
  data.CheckCliffhanger();
  // Checking again after it has been shown does nothing.
  data.CheckCliffhanger();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(data.CurrentPlayer()->ThornvaleAvail);
  data.SaveGameData();
  // New game data reading the same folder sees the flag saved in data.xml, so the cliffhanger is
  // not shown again.
  TGameData later(dir_ / "data");
  later.LoadProfiles();
  EXPECT_TRUE(later.CliffhangerPlayed);
  TGameData::SetTickClock(nullptr);
}
