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
                                "escape", "--at", "1500", "--key", "F5", "--click", "799,599"},
                               o));
  EXPECT_EQ(o.Out, "a.png");
  EXPECT_EQ(o.AtMs, 1500);
  ASSERT_EQ(o.Inputs.size(), 4u);
  EXPECT_EQ(o.Inputs[0].Kind, TShotOptions::TInput::ikClick);
  EXPECT_EQ(o.Inputs[0].At.x, 10);
  EXPECT_EQ(o.Inputs[0].At.y, 20);
  EXPECT_EQ(o.Inputs[1].Key, VK_ESCAPE);
  EXPECT_EQ(o.Inputs[2].Key, VK_F5);
  EXPECT_EQ(o.Inputs[3].At.x, 799);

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
      {{"--shot", "a.png", "--key", "Banana"},
       "--key Banana: no such key; use a letter, a digit, F1..F12 or a name such as Enter, Tab, "
       "Escape, Backspace, Delete, Home, End, Left, Right, Up or Down"},
      {{"--click", "1,2"}, "--at, --click and --key replay input for a shot; add --shot OUT.png"},
      {{"--shot"},
       "--shot needs a value; see quillmere --shot OUT.png [--at MS] [--click X,Y]... [--key "
       "NAME]..."},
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
  std::vector<std::string> profiles;
  TGNativeFileSystem data(nullptr, dir / "data/Quillmere/Quillmere/1.00/Data/Profiles");
  ListFiles(&data, profiles);
  ASSERT_EQ(profiles.size(), 1u) << run.out;
  auto player = [&] {
    TGSingleFileSystem profile(nullptr, true, fmOpenRead, dir / ("data/Quillmere/Quillmere/1.00/Data/Profiles/" + profiles[0]));
    auto s = profile.OpenStream("Player.cfg", fmOpenRead);
    std::string text(size_t(s->Size()), '\0');
    s->ReadBuffer(text.data(), text.size());
    return text;
  };
  std::string saved = player();
  size_t scroll = saved.find("ID=\"Scroll\"");
  ASSERT_NE(scroll, std::string::npos) << saved;
  EXPECT_NE(saved.find("Taken=\"True\"", scroll), std::string::npos) << saved;

  // The next start resumes the same profile with the find kept.
  ShotRun again = Shot(dir, "--shot '" + (dir / "b.png") + "'", "data");
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_NE(player().find("ID=\"Scroll\""), std::string::npos);
}
