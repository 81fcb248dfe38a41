// The game's shot mode: its options, and the program run headless on a fresh data folder,
// writing the same picture from the same input every time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/fs/file_system.h"
#include "engine/gfx/bitmap.h"
#include "engine/platform/keys.h"
#include "game/shot.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

TEST(ShotOptions, ReadsInputInOrder) {
  TShotOptions o;
  ASSERT_TRUE(ParseShotOptions({"-nosound", "--shot", "a.png", "--click", "10,20", "--key",
                                "escape", "--at", "1500", "--key", "F5", "--wait", "250", "--click",
                                "799,599"},
                               o));
  EXPECT_EQ(o.Out, "a.png");
  EXPECT_EQ(o.AtMs, 1500);
  ASSERT_EQ(o.Inputs.size(), 5u);
  EXPECT_EQ(o.Inputs[0].Kind, TShotOptions::TInput::ikClick);
  EXPECT_EQ(o.Inputs[0].At.x, 10);
  EXPECT_EQ(o.Inputs[0].At.y, 20);
  EXPECT_EQ(o.Inputs[1].Key, VK_ESCAPE);
  EXPECT_EQ(o.Inputs[2].Key, VK_F5);
  EXPECT_EQ(o.Inputs[3].Kind, TShotOptions::TInput::ikWait);
  EXPECT_EQ(o.Inputs[3].Ms, 250);
  EXPECT_EQ(o.Inputs[4].At.x, 799);

  TShotOptions none;
  EXPECT_FALSE(ParseShotOptions({"-nosound", "-url", "x"}, none));
}

TEST(ShotOptions, BadValuesSayWhatToWrite) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--shot", "a.png", "--click", "800,10"},
       "--click takes a point X,Y inside the 800 x 600 frame, not \"800,10\""},
      {{"--shot", "a.png", "--click", "12"},
       "--click takes a point X,Y inside the 800 x 600 frame, not \"12\""},
      {{"--shot", "a.png", "--at", "-5"},
       "--at takes milliseconds of game time (0 or more), not \"-5\""},
      {{"--shot", "a.png", "--wait", "soon"},
       "--wait takes milliseconds of game time (0 or more), not \"soon\""},
      {{"--shot", "a.png", "--key", "Banana"},
       "--key Banana: no such key; use a letter, a digit, F1..F12 or a name such as Enter, Tab, "
       "Escape, Backspace, Delete, Home, End, Left, Right, Up or Down"},
      {{"--click", "1,2"},
       "--at, --click, --key and --wait replay input for a shot; add --shot OUT.png"},
      {{"--wait", "10"},
       "--at, --click, --key and --wait replay input for a shot; add --shot OUT.png"},
      {{"--shot"},
       "--shot needs a value; see quillmere --shot OUT.png [--at MS] [--click X,Y | --key NAME | "
       "--wait MS]..."},
  };
  for (const Case& c : cases) {
    TShotOptions o;
    try {
      ParseShotOptions(c.args, o);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const EGException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

namespace {

using ShotRun = TProgramRun;

// Each run starts on its own data folder unless told the name of one to share.
ShotRun Shot(const TempDir& dir, const std::string& args, const std::string& data = "") {
  static int runs = 0;
  std::string folder = dir / (data.empty() ? "data" + std::to_string(++runs) : data);
  return RunProgram("XDG_DATA_HOME='" + folder + "' XDG_RUNTIME_DIR='" + (dir / "run") +
                        "' SDL_VIDEODRIVER=offscreen " + QUILLMERE_EXE + " " + args,
                    dir, true);
}

// A file of the one profile in a run's data folder.
std::string ProfileFile(const TempDir& dir, const std::string& data, const std::string& name) {
  std::string profiles = dir / (data + "/Quillmere/Quillmere/1.00/Data/Profiles");
  std::vector<std::string> found;
  TGNativeFileSystem folder(nullptr, profiles);
  ListFiles(&folder, found);
  if (found.size() != 1) return "(" + std::to_string(found.size()) + " profiles)";
  TGSingleFileSystem profile(nullptr, true, fmOpenRead, profiles + "/" + found[0]);
  auto s = profile.OpenStream(name, fmOpenRead);
  std::string text(size_t(s->Size()), '\0');
  s->ReadBuffer(text.data(), text.size());
  return text;
}

// The saved object element with that ID, or "".
std::string SavedObject(const std::string& player, const std::string& id) {
  size_t at = player.find("ID=\"" + id + "\"");
  return at == std::string::npos ? std::string() : player.substr(at, player.find("/>", at) - at);
}

}  // namespace

TEST(ShotProgram, SameInputSamePicture) {
  TempDir dir;
  ForceFolders(dir / "run");
  std::string input = " --at 300 --click 400,300 --key Escape --click 120,500";
  ShotRun first = Shot(dir, "--shot '" + (dir / "a.png") + "'" + input);
  ASSERT_EQ(first.status, 0) << first.out;
  ShotRun second = Shot(dir, "--shot '" + (dir / "b.png") + "'" + input);
  ASSERT_EQ(second.status, 0) << second.out;

  TGBitmap a, b;
  a.LoadFromFile(dir / "a.png");
  b.LoadFromFile(dir / "b.png");
  EXPECT_EQ(a.Width(), 800);
  EXPECT_EQ(a.Height(), 600);
  // The first run (which builds the picture cache behind a progress window) draws as the
  // second does.
  EXPECT_EQ(LoadStringFromFile(dir / "a.png"), LoadStringFromFile(dir / "b.png"));
  // A shot that cannot be written is one clear line and a failure.
  ShotRun bad = Shot(dir, "--shot '" + (dir / "missing/c.png") + "'");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("quillmere: The shot could not be written to \"" +
                         (dir / "missing/c.png") + "\""),
            std::string::npos)
      << bad.out;
}

TEST(ShotProgram, APickInTheFirstSceneIsSavedAndResumed) {
  TempDir dir;
  ForceFolders(dir / "run");
  // The first click closes the opening briefing; the second picks the scroll from its stall.
  ShotRun run = Shot(dir, "--shot '" + (dir / "a.png") + "' --click 400,200 --click 480,345 --at 9000", "data");
  ASSERT_EQ(run.status, 0) << run.out;
  std::string saved = ProfileFile(dir, "data", "Player.cfg");
  EXPECT_NE(SavedObject(saved, "Scroll").find("Taken=\"True\""), std::string::npos) << saved;

  // The next start resumes the same profile with the find kept.
  ShotRun again = Shot(dir, "--shot '" + (dir / "b.png") + "'", "data");
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_NE(ProfileFile(dir, "data", "Player.cfg").find("ID=\"Scroll\""), std::string::npos);
}

// The first scene played to its end with the mouse alone, as a player would: every object of
// the list, the key from the backpack on the chest, the medallion inside it, and the gate.
TEST(ShotProgram, TheFirstScenePlayedToItsEndWalksIntoTheSecond) {
  TempDir dir;
  ForceFolders(dir / "run");
  std::string play =
      // The briefing, then the list: amphora, laurel, scroll, both coins, the lyre before the
      // owl it hides, olive branch, helmet, sandal, oil lamp, grapes; and the bronze key.
      " --click 400,200 --click 84,282 --click 358,84 --click 480,350 --click 614,404"
      " --click 222,422 --click 724,142 --click 710,108 --click 169,140 --click 550,238"
      " --click 406,415 --click 284,200 --click 607,326 --click 115,371"
      // Everything lands and the list clears for the medallion: the key from the tools page
      // onto the chest's lock, then the medallion the open chest shows.
      " --wait 2500 --click 410,443 --click 198,486 --click 468,282 --wait 500 --click 468,278"
      // The gate lets the player through once the medallion has landed; the shot comes after
      // the fade, in the harbour.
      " --wait 1600 --click 770,260 --wait 500";
  ShotRun run = Shot(dir, "--shot '" + (dir / "walk.png") + "'" + play, "data");
  ASSERT_EQ(run.status, 0) << run.out;
  std::string brief = ProfileFile(dir, "data", "Brief.cfg");
  EXPECT_NE(brief.find("LocationURL=\"02_Athens_Harbour.loc\""), std::string::npos) << brief;
  std::string player = ProfileFile(dir, "data", "Player.cfg");
  EXPECT_NE(SavedObject(player, "OwlMedallion").find("Taken=\"True\""), std::string::npos)
      << player;
}
