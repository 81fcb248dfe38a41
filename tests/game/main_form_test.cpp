#include "game/main_form.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "../engine/app/app_env.h"
#include "engine/audio/audio_device.h"
#include "engine/gfx/graphics_device.h"
#include "game/screens/game_screen.h"

namespace {

// The game starts straight into play, so the program folder needs the game's content. It is
// the build's own content, linked: nothing may be written under it.
void UseDemoContent(AppEnv& env) {
  DeleteFolderTree(env.dir / "Resources");
  ASSERT_EQ(::symlink(QUILL_CONTENT_DIR, (env.dir / "Resources").c_str()), 0);
}

}  // namespace

TEST(MainForm, StartsUpWithTheRootWindowAndSwitches) {
  AppEnv env;
  UseDemoContent(env);
  TempDir cwd;
  ForceFolders(cwd / "configs");
  SaveStringToFile(cwd / "configs/NoMusic.cnf", "");
  // Leaving the application would otherwise pause the game with a modal menu.
  SaveStringToFile(cwd / "configs/NoPauseOnDeactivate.cnf", "");
  ScopedCwd inCwd(cwd.Path());
  {
    TMainForm form(&env.control);
    form.CreatePlatformDevice = AppEnv::NullDevices;
    ASSERT_TRUE(form.FormCreate());
    ASSERT_NE(App(), nullptr);
    EXPECT_EQ(App()->Windows.size(), 1u);
    EXPECT_TRUE(App()->TopWindow()->CoversEntireScreen());
    EXPECT_EQ(App()->TopWindow(), GameScreen());
    EXPECT_FALSE(App()->ShowDebugInfo);
    EXPECT_FALSE(env.control.cursorVisible);  // the engine draws the cursor
    // The game screen chooses its cursor each frame: over nothing to do, the pointer.
    GameScreen()->UpdateCursor();
    ASSERT_NE(App()->TopWindow()->Cursor(), nullptr);
    EXPECT_EQ(App()->TopWindow()->Cursor()->URL(), "Cursors\\Pointer.ani");
    EXPECT_EQ(GraphicsDevice()->ClearColor, 0u);
    EXPECT_EQ(GraphicsDevice()->TextureMemoryBudget, 0x3000000u);
    EXPECT_EQ(AudioDevice()->MusicVolume(), 0);
    // A new profile's sound volume; the switch silenced the music over the profile's.
    EXPECT_EQ(AudioDevice()->SoundVolume(), 80);

    // In full screen, leaving the application minimises it.
    GraphicsDevice()->SetFullScreen(true);
    env.pump.Dispatch({TGEventKind::Deactivate});
    EXPECT_TRUE(env.control.minimized);
  }
  EXPECT_EQ(AppFramework(), nullptr);
}

TEST(MainForm, CloseBoxOnlyRaisesTheQuitRequest) {
  AppEnv env;
  UseDemoContent(env);
  TMainForm form(&env.control);
  form.CreatePlatformDevice = AppEnv::NullDevices;
  ASSERT_TRUE(form.FormCreate());
  env.control.OnCloseQuery = [&] { return form.FormCloseQuery(); };
  QuitRequested = false;
  env.pump.Dispatch({TGEventKind::CloseQuery});
  EXPECT_TRUE(QuitRequested);
  EXPECT_FALSE(env.pump.Terminated());
  EXPECT_FALSE(App()->Closing);
  QuitRequested = false;
}

TEST(MainForm, StartupFailureIsReportedAndEndsTheLoop) {
  AppEnv env;
  DeleteFolderTree(env.dir / "Resources");
  TMainForm form(&env.control);
  form.CreatePlatformDevice = AppEnv::NullDevices;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(form.FormCreate());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Quillmere: Error: Invalid ResourcesLocation: Resources.sfs."),
            std::string::npos)
      << err;
  EXPECT_TRUE(env.control.minimized);
  EXPECT_TRUE(env.pump.Terminated());
}

TEST(MainForm, EachShutdownStepRunsWhenAnEarlierOneFails) {
  AppEnv env;
  UseDemoContent(env);
  std::vector<std::string> steps;
  {
    TMainForm form(&env.control);
    form.CreatePlatformDevice = AppEnv::NullDevices;
    ASSERT_TRUE(form.FormCreate());
    form.SaveBriefInfo = [&] {
      steps.push_back("brief");
      throw std::runtime_error("disk full");
    };
    form.SaveGameData = [&] {
      steps.push_back("data");
      throw std::runtime_error("disk full");
    };
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"brief", "data"}));
  EXPECT_EQ(AppFramework(), nullptr);
  EXPECT_EQ(App(), nullptr);
}
