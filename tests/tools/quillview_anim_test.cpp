// quillview's animation mode: shots at chosen times through the real program, the same frame
// on every run, one-line failures, and the window's keys on real SDL key events.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "engine/anim/animation.h"
#include "engine/anim/live_picture.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/sprite.h"
#include "engine/platform/gl_env.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/quillview/anim_mode.h"

namespace {

using Result = TProgramRun;

Result Quillview(const std::string& args, const TempDir& dir) {
  // The variable assignment before the program applies to that command only, so SDL renders with
  // no display.
  return RunProgram(std::string("SDL_VIDEODRIVER=offscreen ") + QUILLVIEW_PROGRAM + " " + args, dir);
}

void Square(const std::string& path, int size, uint32_t color) {
  TGBitmap b;
  b.SetSize(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) b.SetPixel(x, y, color);
  // ForceFolders creates the folders of the path before the bitmap is saved.
  ForceFolders(PathOf(path));
  b.SaveToFile(path);
}

// A red 20 x 20 square moving from x 0 to 100 over a second at y 10, and a fountain of
// yellow dots in the middle of the frame.
void WriteMoving(const TempDir& dir) {
  // Both images and the .ani go under res/gfx, the layout the tests rely on when they give only
  // the .ani path. The dot sits in gfx/fx, to match the channel's "fx\dot.png" sample.
  Square(dir / "res/gfx/red.png", 20, 0xFFFF0000);
  Square(dir / "res/gfx/fx/dot.png", 4, 0xFFFFFF00);
  SaveStringToFile(dir / "res/gfx/move.ani",
                   R"(<Animation OriginX="0" OriginY="0" Width="800" Height="600">
  <Channel ClassId="LivePicture" Visible="True">
    <X><Term T="0" Value="0"/><Term T="1000" Value="100"/></X>
    <Y><Term T="0" Value="10"/></Y>
    <GfxURL><Term T="0" Value="red.png"/></GfxURL>
  </Channel>
  <Channel ClassId="SimpleParticleEmitter" Visible="True">
    <X><Term T="0" Value="400"/></X><Y><Term T="0" Value="300"/></Y>
    <Density><Term T="0" Value="100"/></Density>
    <ParticleSample><Term T="0" Value="fx\dot.png"/></ParticleSample>
  </Channel>
</Animation>)");
}

}  // namespace

TEST(QuillviewAnimation, ShotsShowTheClockAtTheTimeAsked) {
  TempDir dir;
  WriteMoving(dir);
  struct {
    const char* at;
    int x;
  } cases[] = {{"0", 0}, {"500", 50}, {"1000", 100}, {"2500", 100}};
  for (const auto& c : cases) {
    // Once through the file's own resource root, once through --root and a URL.
    for (const std::string& source :
         {dir / "res/gfx/move.ani", "--root " + dir / "res" + " MOVE.ani"}) {
      Result r = Quillview(source + " --at " + c.at + " --shot " + dir / "shot.png", dir);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      TGBitmap shot;
      shot.LoadFromFile(dir / "shot.png");
      ASSERT_EQ(shot.Width(), 800);
      // The square covers x to x+19 and y 10 to 29, so (x+19, 29) is its last pixel and x+20 is
      // the first column outside it.
      EXPECT_EQ(shot.GetPixel(c.x, 10), 0xFFFF0000u) << c.at;
      EXPECT_EQ(shot.GetPixel(c.x + 19, 29), 0xFFFF0000u) << c.at;
      EXPECT_EQ(shot.GetPixel(c.x + 20, 29), 0xFF000000u) << c.at;
      // Only when x > 0 is there a column left of the square to check.
      if (c.x > 0) {
        EXPECT_EQ(shot.GetPixel(c.x - 1, 10), 0xFF000000u) << c.at;
      }
    }
  }
}

TEST(QuillviewAnimation, AShotIsTheSameOnEveryRun) {
  TempDir dir;
  WriteMoving(dir);
  // Runs a and b take the same time and must match byte for byte; c, 20 ms later, must differ, so
  // the output depends on the time asked for.
  std::string args = dir / "res/gfx/move.ani --at 700 --shot ";
  ASSERT_EQ(Quillview(args + dir / "a.png", dir).status, 0);
  ASSERT_EQ(Quillview(args + dir / "b.png", dir).status, 0);
  ASSERT_EQ(Quillview(dir / "res/gfx/move.ani --at 720 --shot " + dir / "c.png", dir).status, 0);
  EXPECT_EQ(LoadStringFromFile(dir / "a.png"), LoadStringFromFile(dir / "b.png"));
  EXPECT_NE(LoadStringFromFile(dir / "a.png"), LoadStringFromFile(dir / "c.png"));
  // The dots are there: yellow pixels away from the red square.
  TGBitmap shot;
  shot.LoadFromFile(dir / "a.png");
  int yellow = 0;
  // The count starts at y 100, below the square (y 10 to 29), so these pixels can only be dots.
  for (int y = 100; y < 600; ++y)
    for (int x = 0; x < 800; ++x) yellow += shot.GetPixel(x, y) == 0xFFFFFF00u;
  EXPECT_GT(yellow, 100);
}

// The demo's own animations, as baked for this build: each plays without a complaint and
// shows something, and the intro's bay opens out of the dark through its mask.
TEST(QuillviewAnimation, TheDemoAnimationsPlay) {
  TempDir dir;
  const std::string root = QUILL_CONTENT_ROOT;
  // Counts the pixels in [left, right) x [top, bottom) whose low 24 bits are not all zero; the top
  // byte is left out of the test.
  auto lit = [](TGBitmap& shot, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += (shot.GetPixel(x, y) & 0xFFFFFF) != 0;
    return n;
  };
  for (const char* url :
       {"Cursors\\Pointer.ani", "Cursors\\Hint.ani", "Cursors\\ActBlue.ani",
        "Cursors\\GameObject.ani", "Cursors\\GameObjectPulsating.ani",
        "Cursors\\GameObjectWrongPulsating.ani", "Cursors\\GameObjectZoom.ani", "Cursors\\Zoom.ani",
        "Cursors\\Walk.ani", "Cursors\\WalkUp.ani", "Cursors\\WalkDown.ani", "Cursors\\Busy.ani",
        "Effects\\Sparkle.ani", "Effects\\HintGlow.ani"}) {
    // Each URL is single-quoted for the shell, so its backslash reaches the program as it is
    // written here.
    Result r = Quillview("--root " + root + " '" + url + "' --at 300 --shot " + dir / "s.png", dir);
    ASSERT_EQ(r.status, 0) << url << ": " << r.err;
    EXPECT_EQ(r.err, "") << url;
    TGBitmap shot;
    shot.LoadFromFile(dir / "s.png");
    EXPECT_GT(lit(shot, 0, 0, 800, 600), 100) << url;
  }
  // Every intro shot is written to the same file, and the lambda loads it into a new bitmap. The
  // early and late results stay apart that way.
  auto intro = [&](const char* at) {
    Result r = Quillview(
        "--root " + root + " 'Intro\\Intro.ani' --at " + at + " --shot " + dir / "intro.png", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    auto shot = std::make_unique<TGBitmap>();
    shot->LoadFromFile(dir / "intro.png");
    return shot;
  };
  // Early on only the middle of the bay shows and no title; at the end the whole bay, the
  // title and the subtitle do.
  auto early = intro("300");
  // At 300 ms the upper-left box must be all dark while the small box around (400, 250) shows
  // something, and the title band must be dark.
  EXPECT_EQ(lit(*early, 100, 70, 200, 140), 0);
  EXPECT_GT(lit(*early, 395, 245, 405, 255), 0);
  EXPECT_EQ(lit(*early, 200, 455, 600, 530), 0);
  auto late = intro("4500");
  // At 4500 ms more than 5000 of the 7000 pixels in the upper-left box are lit, and both text
  // bands under the bay show light.
  EXPECT_GT(lit(*late, 100, 70, 200, 140), 5000);
  EXPECT_GT(lit(*late, 300, 455, 500, 490), 300);
  EXPECT_GT(lit(*late, 300, 505, 500, 530), 100);
}

TEST(QuillviewAnimation, BadInputIsOneLine) {
  TempDir dir;
  Square(dir / "res/gfx/red.png", 4, 0xFFFF0000);
  SaveStringToFile(dir / "res/gfx/broken.ani",
                   R"(<Animation OriginX="0" OriginY="0" Width="8" Height="8">)"
                   R"(<Channel ClassId="Wobble" Visible="True"/></Animation>)");
  // The unknown channel class makes the run fail with status 1 and exactly this one line on
  // stderr.
  Result r = Quillview(dir / "res/gfx/broken.ani --shot " + dir / "s.png", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillview: broken.ani: Channel 1 of \"broken.ani\": Unknown movie class: Wobble\n");
  r = Quillview(dir / "res/gfx/broken.ani --at soon", dir);
  // A bad --at value gives status 2 here, not the 1 of a load failure.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "quillview: --at takes a time in milliseconds, 0 or more, not \"soon\"\n");
  r = Quillview(dir / "res/gfx/none.ani --shot " + dir / "s.png", dir);
  EXPECT_EQ(r.status, 1);
  // For a missing file only the "no such file" part of the message is checked.
  EXPECT_NE(r.err.find("no such file"), std::string::npos) << r.err;
}

TEST(QuillviewAnimation, TheWindowPausesAndStepsFrames) {
  // This test drives the viewer inside the test process, on the window and device the shared
  // environment already holds, instead of starting the program.
  TGSDLWindow& window = Env().window;
  TGGraphicsDevice& device = *Env().device;
  TGSprite sprite;
  TGBitmap b;
  b.SetSize(8, 8);
  sprite.SetBitmap(b);
  TGAnimation animation;
  auto* picture = new TGLivePicture();
  // The picture moves from x 0 at 0 ms to x 100 at 1000 ms, so the animation ends at 1000 ms.
  picture->GfxURL->SetResource(0, &sprite);
  picture->X->SetReal(0, 0);
  picture->X->SetReal(1000, 100);
  animation.AddChannel(picture);

  // The lambda puts a key-down event for the scancode on SDL's event queue; the next Tick is what
  // takes it off.
  auto press = [](SDL_Scancode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  };
  TGAnimationViewer viewer(window, device, animation, "move.ani");
  // Tick takes elapsed seconds, and 0.25 s moves the clock to 250 ms.
  ASSERT_TRUE(viewer.Tick(0.25f));
  EXPECT_EQ(viewer.Time(), 250);
  struct {
    SDL_Scancode key;
    float seconds;
    int32_t time;
    bool paused;
  } steps[] = {
      {SDL_SCANCODE_SPACE, 0.5f, 250, true},
      {SDL_SCANCODE_RIGHT, 0.5f, 261, true},
      {SDL_SCANCODE_RIGHT, 0.5f, 272, true},
      {SDL_SCANCODE_LEFT, 0.5f, 261, true},
      {SDL_SCANCODE_SPACE, 0.1f, 361, false},
      // Past the end a one-shot animation starts again.
      {SDL_SCANCODE_UNKNOWN, 0.7f, 0, false},
  };
  for (const auto& s : steps) {
    if (s.key != SDL_SCANCODE_UNKNOWN) press(s.key);
    ASSERT_TRUE(viewer.Tick(s.seconds));
    EXPECT_EQ(viewer.Time(), s.time) << SDL_GetScancodeName(s.key);
    EXPECT_EQ(viewer.Paused(), s.paused);
  }
  // The window title shows the name given to the viewer and the current time in milliseconds.
  EXPECT_EQ(viewer.Title(), "quillview - move.ani  0 ms");
  press(SDL_SCANCODE_ESCAPE);
  // Escape makes Tick return false.
  EXPECT_FALSE(viewer.Tick(0));
}
