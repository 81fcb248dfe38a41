/*
 * Tests of the application framework, each starting a framework through the AppEnv fixture against
 * a fake window and event pump. They cover command-line parsing, the plugin chain built for each
 * start mode, and the start and stop order of its plugins. They also cover parameter checks, how
 * the resources location is resolved, and the particle pool's lifetime. Library look-ups, the
 * usage report, sprite drawing, recording file names and the singleton assertions are checked too.
 * Resetting env.framework stops the chain, and the tests then expect the global accessors and the
 * window and pump listeners to be null again.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>

#include "app_env.h"
#include "engine/anim/particles.h"
#include "engine/app/app_input.h"
#include "engine/app/recorder_stand_in.h"
#include "engine/audio/audio_device.h"
#include "engine/core/error.h"
#include "engine/fs/file_system.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/sprite.h"
#include "engine/resource/config.h"
#include "engine/resource/resource_library.h"

namespace {

// Collects each plugin's runtime class name in chain order, so a whole chain can be compared with
// a plain list of strings.
std::vector<std::string> ClassNames(const TGAppFramework& f) {
  std::vector<std::string> names;
  for (auto* p : f.Plugins) names.push_back(p->ClassName());
  return names;
}

}  // namespace

TEST(CommandLine, SwitchesTable) {
  struct Case {
    std::vector<std::string> args;
    TGStartMode mode;
    bool noSound;
    std::string file, url;
  } cases[] = {
      {{}, TGStartMode::Normal, false, "", ""},
      {{"-NoSound"}, TGStartMode::Normal, true, "", ""},
      {{"-P"}, TGStartMode::Playback, false, "", ""},
      {{"-r"}, TGStartMode::Record, false, "", ""},
      {{"-t"}, TGStartMode::Test, false, "", ""},
      {{"-p", "-r"}, TGStartMode::Record, false, "", ""},  // the last mode wins
      {{"-r", "-FILE", "a.rec", "-p"}, TGStartMode::Playback, false, "a.rec", ""},
      {{"-file", "-p"}, TGStartMode::Normal, false, "-p", ""},  // the value is consumed
      {{"-p", "-file"}, TGStartMode::Playback, false, "", ""},  // nothing follows: ignored
      {{"-url", "http://x", "-url"}, TGStartMode::Normal, false, "", "http://x"},
      {{"-startloc", "x.loc", "bogus"}, TGStartMode::Normal, false, "", ""},
  };
  for (const auto& c : cases) {
    TGCommandLine cmd = ParseCommandLine(c.args);
    // Only the first argument labels a failure, so rows that start with the same switch, such as
    // the two starting with "-p", share a label.
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(cmd.Mode, c.mode) << label;
    EXPECT_EQ(cmd.NoSound, c.noSound) << label;
    EXPECT_EQ(cmd.File, c.file) << label;
    EXPECT_EQ(cmd.Url, c.url) << label;
  }
}

// chain lists the plugins in the order events pass through them, and order lists the start
// messages. Starting runs from the application end outward, the reverse of chain: for "-p" the
// chain Player, Input, App starts App, Input, Player.
TEST(Framework, ChainsAndStartStopOrderPerMode) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> chain, order;
  } cases[] = {
      {{}, {"TGAppInput", "TGApp"}, {"TGApp started", "TGAppInput started"}},
      {{"-t"}, {"TGAppInput", "TGApp"}, {"TGApp started", "TGAppInput started"}},
      {{"-r"},
       {"TGAppInput", "TGAppRecorder", "TGApp"},
       {"TGApp started", "TGAppRecorder started", "TGAppInput started"}},
      {{"-p"},
       {"TGAppPlayer", "TGAppInput", "TGApp"},
       {"TGApp started", "TGAppInput started", "TGAppPlayer started"}},
  };
  for (const auto& c : cases) {
    // A fresh environment per mode, so no global device or application is left over from the
    // previous case.
    AppEnv env;
    env.Start(c.args);
    EXPECT_EQ(ClassNames(*env.framework), c.chain);
    EXPECT_EQ(env.PluginLines(), c.order);
    // Input reaches the window and frames run in every mode (the stand-in player ends at
    // once and hands input back).
    auto* input = env.framework->FindPlugin<TGAppInput>();
    EXPECT_TRUE(input->Enabled);
    // A listener on the pump means the input plugin has hooked the window's events.
    EXPECT_EQ(env.pump.Listener != nullptr, true);
    // Events travel the whole chain, through a recorder or player, to the application.
    env.pump.Dispatch({TGEventKind::KeyDown, 'Q'});
    EXPECT_TRUE(App()->KeyStates['Q']);
    // Cleared before stopping, so PluginLines afterwards holds only the stop messages.
    env.logLines.clear();
    env.framework.reset();
    // Stopping runs down the chain; each plugin stops after the ones behind it.
    std::vector<std::string> stops;
    // Each start line is turned into its stop line by keeping the class name before the first
    // space, so "TGAppRecorder started" becomes "TGAppRecorder stopped". The stops are expected in
    // the same order as the starts.
    for (auto it = c.order.begin(); it != c.order.end(); ++it)
      stops.push_back(it->substr(0, it->find(' ')) + " stopped");
    EXPECT_EQ(env.PluginLines(), stops);
    EXPECT_EQ(App(), nullptr);
    EXPECT_EQ(GraphicsDevice(), nullptr);
    EXPECT_EQ(AudioDevice(), nullptr);
    EXPECT_EQ(env.control.Listener, nullptr);
    EXPECT_EQ(env.pump.Listener, nullptr);
  }
}

// The cases break the checks cumulatively from the back. The first row breaks all three and still
// expects the Control message, which shows the checks run in the order Control, ResourcesLocation,
// StartupLog. "-r" asks for the longest chain, yet Plugins stays empty, so the checks fail before
// any plugin exists.
TEST(Framework, ParameterChecksInOrderBeforeAnyPlugin) {
  AppEnv env;
  struct Case {
    bool control, location, log;
    const char* message;
  } cases[] = {
      {false, false, false, "AppParams.Control must be specified"},
      {true, false, false, "AppParams.ResourcesLocation must be specified"},
      {true, true, false, "AppParams.StartupLog must be specified"},
  };
  for (const auto& c : cases) {
    // Params() gives a valid set, and each case then removes only the parameters it tests.
    TGAppParams p = env.Params();
    if (!c.control) p.Control = nullptr;
    if (!c.location) p.ResourcesLocation.clear();
    if (!c.log) p.StartupLog = nullptr;
    TGAppFramework f;
    try {
      f.Start(p, {"-r"});
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const EGException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_TRUE(f.Plugins.empty());
  }
}

TEST(Framework, ResourcesLocation) {
  AppEnv env;
  // Only the folder: used as a folder.
  env.Start();
  // With no archive present, the default location is served from the native folder
  // env.dir/"Resources".
  EXPECT_NE(dynamic_cast<TGNativeFileSystem*>(App()->Library->FileSystem()), nullptr);
  EXPECT_EQ(App()->Library->FileSystem()->GetRoot(), env.dir / "Resources");
  env.framework.reset();

  // An archive beside a folder of the same name wins.
  { TGSingleFileSystem made(nullptr, false, fmCreate, env.dir / "Resources.sfs"); }
  env.Start();
  EXPECT_NE(dynamic_cast<TGSingleFileSystem*>(App()->Library->FileSystem()), nullptr);
  EXPECT_EQ(App()->Library->FileSystem()->GetRoot(), env.dir / "Resources.sfs");
  env.framework.reset();

  // An absolute location, given with any extension, names the folder itself.
  TempDir other;
  ForceFolders(other / "Content");
  TGAppParams p = env.Params();
  // The extension is dropped: "Content.dat" resolves to the existing folder "Content".
  p.ResourcesLocation = other / "Content.dat";
  env.Start(p);
  EXPECT_EQ(App()->Library->FileSystem()->GetRoot(), other / "Content");
  env.framework.reset();

  // A relative name with neither a folder nor an archive behind it fails, and the message repeats
  // the value exactly as given.
  p.ResourcesLocation = "Missing.sfs";
  try {
    env.Start(p);
    ADD_FAILURE();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Invalid ResourcesLocation: Missing.sfs");
  }
  // The half-started chain still stops cleanly and frees the devices and the pool.
  env.framework.reset();
  EXPECT_EQ(GraphicsDevice(), nullptr);
  EXPECT_EQ(AnimatedParticlesPool(), nullptr);
}

// With a pool of 3, CountParticles counts every live particle object, the pool's idle ones
// included. Stopping frees exactly the pool's 3: if pooled is 5, LiveCount reports 2 afterwards.
TEST(Framework, TheParticlePoolLivesFromStartToStopAndIsCounted) {
  AppEnv env;
  TGAppParams p = env.Params();
  p.ParticlePoolSize = 3;
  env.Start(p);
  ASSERT_NE(AnimatedParticlesPool(), nullptr);
  EXPECT_EQ(AnimatedParticlesPool()->Size(), 3);
  // The overlay's count sees every particle object, the pool's idle ones included.
  ASSERT_TRUE(App()->CountParticles);
  int32_t pooled = App()->CountParticles();
  EXPECT_GE(pooled, 3);
  {
    // Exists only inside this scope, raising the count by one until it is destroyed.
    TGParticle extra;
    EXPECT_EQ(App()->CountParticles(), pooled + 1);
  }
  env.framework.reset();
  EXPECT_EQ(AnimatedParticlesPool(), nullptr);
  EXPECT_EQ(TGParticle::LiveCount(), pooled - 3);
}

// "credits.CFG" finds Credits.cfg, so look-ups ignore case. With usage statistics on, stopping
// writes ResourcesUsage.txt beside the resources. The report names the file never loaded (with a
// backslash separator) and leaves out the one that was used.
TEST(Framework, TheLibraryServesTheResourcesAndCountsTheirUse) {
  AppEnv env;
  ForceFolders(env.dir / "Resources/cfg");
  SaveStringToFile(env.dir / "Resources/cfg/Credits.cfg", "<Credits>Made here.</Credits>");
  SaveStringToFile(env.dir / "Resources/cfg/Unused.cfg", "<Unused/>");
  TGAppParams p = env.Params();
  p.UsageStatistics = true;
  env.Start(p);
  EXPECT_EQ(App()->GetConfig("credits.CFG")->Node->Text, "Made here.");
  try {
    // The resource exists but is a config, not a window, so the typed look-up fails on the cast
    // rather than on the name.
    App()->GetWindow("Credits.cfg");
    ADD_FAILURE();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Invalid class typecast");
  }
  env.framework.reset();
  std::string report = LoadStringFromFile(env.dir / "ResourcesUsage.txt");
  EXPECT_NE(report.find("cfg\\Unused.cfg"), std::string::npos) << report;
  EXPECT_EQ(report.find("Credits.cfg"), std::string::npos) << report;
}

// A 3x2 picture saved as a.png is fetched as "A.png" and drawn at (10, 20) on the null device. The
// viewport matches the 800x600 client area. The sprite yields 6 vertices, and vertex 2 lies half a
// pixel up and left of the draw point, at (9.5, 19.5).
TEST(Framework, PicturesLoadThroughTheLibraryAndDrawOnTheDevice) {
  AppEnv env;
  TGBitmap picture;
  picture.SetSize(3, 2);
  ForceFolders(env.dir / "Resources/gfx");
  picture.SaveToFile(env.dir / "Resources/gfx/a.png");
  env.Start();
  ASSERT_NE(GraphicsDevice(), nullptr);
  EXPECT_EQ(GraphicsDevice()->Viewport().Rect.Right, 800);
  EXPECT_EQ(GraphicsDevice()->Viewport().Rect.Bottom, 600);
  TGSprite* sprite = App()->Library->Get<TGSprite>("A.png");
  ASSERT_TRUE(GraphicsDevice()->BeginFrame());
  sprite->Draw(10, 20, 0, 0, 0, 1, 1);
  GraphicsDevice()->EndFrame();
  auto& platform = static_cast<TGNullPlatformDevice&>(GraphicsDevice()->Platform());
  ASSERT_EQ(platform.SpriteVertices.size(), 6u);
  EXPECT_EQ(platform.SpriteVertices[2].x, 9.5f);
  EXPECT_EQ(platform.SpriteVertices[2].y, 19.5f);
}

// With no platform device factory the framework cannot find a display, fails with code 1, and
// still clears the graphics device on stop.
TEST(Framework, AWindowWithoutGLFindsNoDisplayDevice) {
  AppEnv env;
  TGAppParams p = env.Params();
  p.CreatePlatformDevice = nullptr;  // OpenGL, which the fake window cannot host
  try {
    env.Start(p);
    ADD_FAILURE();
  } catch (const EGraphicsDevice& e) {
    EXPECT_EQ(e.Message(), "No compatible display devices found.");
    EXPECT_EQ(e.Code, 1);
  }
  env.framework.reset();
  EXPECT_EQ(GraphicsDevice(), nullptr);
}

// The recorder's default name is the recordings folder plus a "YYYY-MM-DD HH.MM.SS.rec" timestamp.
TEST(Framework, RecordingFile) {
  AppEnv env;
  env.Start({"-r"});
  TGAppFramework& f = *env.framework;
  std::string recordings = f.AppInfo->RecordingsFolder();

  // Record without -file: named after the current time in the recordings folder.
  auto* recorder = f.FindPlugin<TGAppRecorder>();
  EXPECT_TRUE(std::regex_match(
      recorder->FileName, std::regex(recordings + R"(/\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.rec)")))
      << recorder->FileName;

  TGCommandLine cmd;
  cmd.Mode = TGStartMode::Playback;
  // Playback without -file picks the newest file whose extension is .rec in any case. With none in
  // the folder, the result is empty.
  EXPECT_EQ(f.RecordingFile(cmd), "");  // nothing recorded yet
  SaveStringToFile(recordings + "/old.rec", "");
  SaveStringToFile(recordings + "/new.REC", "");
  SaveStringToFile(recordings + "/newest.txt", "");
  // Sets both the access and modification times of old.rec to 1000 seconds after the epoch. That
  // makes new.REC the newest .rec, while newest.txt is skipped for its extension.
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  ::utimensat(AT_FDCWD, (recordings + "/old.rec").c_str(), times, 0);
  EXPECT_EQ(f.RecordingFile(cmd), recordings + "/new.REC");

  // "-file": a bare name lives among the recordings; an absolute path is used as given.
  cmd.File = "mine.rec";
  // A bare name is joined to the recordings folder.
  EXPECT_EQ(f.RecordingFile(cmd), recordings + "/mine.rec");
  cmd.File = env.dir / "elsewhere.rec";
  EXPECT_EQ(f.RecordingFile(cmd), env.dir / "elsewhere.rec");
}

// Constructing a second framework while one is alive raises an assertion. So does asking
// NextPlugin about a plugin that is not in the chain. The last plugin in the chain has no next
// one.
TEST(Framework, SingletonsAndChainMembershipAreChecked) {
  AppEnv env;
  env.Start();
  try {
    TGAppFramework second;
    ADD_FAILURE();
  } catch (const EGException& e) {
    EXPECT_TRUE(e.IsAssertion());
  }
  TGAppRecorder stray("x");
  try {
    TGAppFramework::NextPlugin(&stray);
    ADD_FAILURE();
  } catch (const EGException& e) {
    EXPECT_TRUE(e.IsAssertion());
  }
  EXPECT_EQ(TGAppFramework::NextPlugin(env.framework->Plugins.back()), nullptr);
  env.framework.reset();
  EXPECT_EQ(TGAppFramework::NextPlugin(&stray), nullptr);  // no framework: none
}

TEST(Framework, CommandLineAndParameters) {
  AppEnv env;
  TGAppParams p = env.Params();
  p.UsageStatistics = true;
  // Lowercase "-nosound" is accepted, and "-url" takes the following argument.
  env.Start(p, {"-nosound", "-url", "http://example"});
  EXPECT_TRUE(App()->Params.NoSound);
  EXPECT_EQ(App()->Params.Url, "http://example");
  // Usage statistics must see every file opened, so nothing is cached or preloaded.
  EXPECT_TRUE(App()->Params.NoPreloading);
  EXPECT_TRUE(App()->Params.NoCaching);
  EXPECT_NE(std::find(env.logLines.begin(), env.logLines.end(),
                      "Resource preloading and caching is ignored when resources usage "
                      "statistics is enabled"),
            env.logLines.end());
  // The window was sized to the wanted client area and centred.
  EXPECT_EQ(env.control.width, 800);
  EXPECT_EQ(env.control.height, 600);
  // The fake control records how the framework sized and placed the window.
  EXPECT_TRUE(env.control.centered);
}
