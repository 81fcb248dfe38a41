// quillview's window: the keys step through the pictures on real SDL key events, drawn
// through the GL device headless.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/gfx/bitmap.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"
#include "engine/platform/gl/gl_device.h"
#include "engine/platform/gl_env.h"
#include "engine/platform/sdl_window.h"
#include "tools/quillview/viewer.h"

namespace {

// Pushes a synthetic key-down onto SDL's queue for the viewer's next Tick to take. The keycode is
// derived from the scancode so the event carries the same key in both fields. An ASSERT failure
// here only returns from this helper, not from the calling test.
void Press(SDL_Scancode code) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = SDL_GetKeyFromScancode(code);
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

}  // namespace

TEST(QuillviewWindow, KeysStepThroughThePicturesAndWrapRound) {
  TGSDLWindow& window = Env().window;
  TGGLPlatformDevice* gl = Env().gl;
  TGGraphicsDevice& device = *Env().device;
  // Opaque black as the clear colour, so any pixel that neither the picture nor the checkerboard
  // covers reads as black.
  device.ClearColor = 0xFF000000;

  const uint32_t colours[3] = {0xFFFF0000, 0xFF0000FF, 0xFF00FF00};
  TGSprite sprites[3];
  for (int i = 0; i < 3; ++i) {
    TGBitmap b;
    b.SetSize(4, 4);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) b.SetPixel(x, y, colours[i]);
    sprites[i].SetBitmap(b);
  }
  // The viewer keeps pointers to the sprites, so they must outlive it. The names run parallel to
  // the sprites, and index 0 is shown first.
  TGViewer viewer(window, device, {&sprites[0], &sprites[1], &sprites[2]},
                  {"red.png", "blue.png", "green.png"});
  EXPECT_EQ(viewer.Title(), "quillview - red.png (1 of 3)");

  // Right, Down and PageDown step forward; Left, Up and PageUp step back, wrapping at both ends:
  // PageDown from 2 gives 0 and Left from 0 gives 2. A is not a stepping key, so the index stays
  // at 0.
  struct Step {
    SDL_Scancode key;  // SDL_SCANCODE_UNKNOWN: no key this frame
    size_t shown;
  } steps[] = {
      {SDL_SCANCODE_UNKNOWN, 0},  {SDL_SCANCODE_RIGHT, 1}, {SDL_SCANCODE_DOWN, 2},
      {SDL_SCANCODE_PAGEDOWN, 0}, {SDL_SCANCODE_LEFT, 2},  {SDL_SCANCODE_UP, 1},
      {SDL_SCANCODE_PAGEUP, 0},   {SDL_SCANCODE_A, 0},     {SDL_SCANCODE_LEFT, 2},
  };
  // Each Tick handles the pushed key, then draws one frame. (0, 0) and (3, 3) are the corners of
  // the 4 x 4 picture at the origin, and (4, 4) lies just outside it.
  for (const Step& s : steps) {
    if (s.key != SDL_SCANCODE_UNKNOWN) Press(s.key);
    ASSERT_TRUE(viewer.Tick());
    EXPECT_EQ(viewer.Current(), s.shown) << SDL_GetScancodeName(s.key);
    TGBitmap frame;
    gl->ReadBackBuffer(frame);
    EXPECT_EQ(frame.GetPixel(0, 0), colours[s.shown]) << SDL_GetScancodeName(s.key);
    EXPECT_EQ(frame.GetPixel(3, 3), colours[s.shown]);
    EXPECT_EQ(frame.GetPixel(4, 4), kCheckerLight);  // the checkerboard around the picture
  }
  EXPECT_EQ(viewer.Title(), "quillview - green.png (3 of 3)");

  // B turns the checkerboard to black and back.
  struct Background {
    uint32_t at4, at20;  // (4, 4) in a light square, (20, 4) in a dark one
  } backgrounds[] = {{0xFF000000, 0xFF000000}, {kCheckerLight, kCheckerDark}};
  // The first B turns both squares black and the second restores the light and dark squares; the
  // green picture from the last step stays drawn throughout.
  for (const Background& b : backgrounds) {
    Press(SDL_SCANCODE_B);
    ASSERT_TRUE(viewer.Tick());
    TGBitmap frame;
    gl->ReadBackBuffer(frame);
    EXPECT_EQ(frame.GetPixel(4, 4), b.at4);
    EXPECT_EQ(frame.GetPixel(20, 4), b.at20);
    EXPECT_EQ(frame.GetPixel(0, 0), colours[2]);
  }

  // Escape ends the viewer, and Tick keeps returning false on later calls.
  Press(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(viewer.Tick());
  EXPECT_FALSE(viewer.Tick());  // stays ended
}

TEST(QuillviewWindow, HalfTransparentPixelsMixWithTheCheckerboard) {
  TGGraphicsDevice& device = *Env().device;
  // Red at alpha 128 over the light square, alpha 1 (dropped as in the game) next to it.
  TGBitmap b;
  b.SetSize(2, 1);
  b.SetPixel(0, 0, 0x80FF0000);
  b.SetPixel(1, 0, 0x01FF0000);
  TGSprite picture;
  picture.SetBitmap(b);
  std::unique_ptr<TGSprite> tile = MakeCheckerboardTile();
  DrawPicture(device, picture, tile.get());
  TGBitmap frame;
  Env().gl->ReadBackBuffer(frame);
  uint32_t mixed = frame.GetPixel(0, 0);
  const int light = kCheckerLight & 0xFF;
  // The picture's red 255 at alpha 128 mixes with the light square's grey, weighted 127: red is
  // (255 * 128 + light * 127 + 127) / 255. Green is light * 127 alone, because the picture has no
  // green.
  EXPECT_NEAR(int(mixed >> 16 & 0xFF), (255 * 128 + light * 127 + 127) / 255, 1);
  EXPECT_NEAR(int(mixed >> 8 & 0xFF), (light * 127 + 127) / 255, 1);
  EXPECT_EQ(frame.GetPixel(1, 0), kCheckerLight);
}
