// Every OpenGL object the device layer makes is given back. Each case runs in a child process
// with a window and device of its own, so the count starts from nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/gfx/bitmap.h"
#include "engine/gfx/buffers.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"
#include "engine/gfx/texture.h"
#include "engine/platform/gl/gl_device.h"
#include "engine/platform/sdl_window.h"

namespace {

// Draws with everything that makes GL objects: pictures on atlas pages, render targets (one of
// them the device's scratch texture) with their framebuffers, a buffer of its own, and the
// programs of a few stage modes.
void DrawEverything(TGGraphicsDevice& d) {
  TGBitmap picture;
  picture.SetSize(20, 10);
  TGSprite sprite;
  sprite.SetBitmap(picture);
  TGSimpleTexture target(nullptr, 32, 32);
  target.SetRenderTarget(true);
  TGVertexBuffer own(nullptr, 3, vfPositionColor);
  std::memset(own.Lock(3, lmWrite), 0xFF, 3 * 16);
  own.Unlock();
  if (!d.BeginFrame()) std::_Exit(20);
  d.Clear();
  sprite.DrawEx(0xFFFFFFFF, blAlpha, 5, 5, 0, 0, 0, 1, 1, tfPoint);
  for (TGSimpleTexture* t : {&target, d.ScratchTexture()}) {
    TGStateGuard guard(smRenderTarget | smViewport);
    d.SetRenderTarget(t);
    d.ClearTo(0xFF00FF00);
  }
  {
    TGStateGuard guard(smVertexBuffer | smStage0);
    d.SetVertexBuffer(&own);
    d.SetStageMode(0, 2);
    d.DrawTriangles(1);
  }
  d.DrawLine(0xFFFFFFFF, 0, 0, 10, 10);
  d.EndFrame();
}

void CountedUntilDeleted() {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  int failures = 0;
  TGSDLVideo video;
  TGSDLWindow window("gl objects", 64, 64);
  {
    TGGraphicsDevice device(std::make_unique<TGGLPlatformDevice>(window));
    device.Initialize(64, 64, false, false);
    failures += LiveGLObjects() == 0;
    DrawEverything(device);
  }
  failures += LiveGLObjects() != 0;

  // A texture kept past its device can never give its object back: counted and reported.
  auto device = std::make_unique<TGGraphicsDevice>(std::make_unique<TGGLPlatformDevice>(window));
  device->Initialize(64, 64, false, false);
  auto kept = std::make_unique<TGSimpleTexture>(nullptr, 16, 16);
  kept->GetHandle();
  device.reset();
  failures += LiveGLObjects() != 1;
  kept.reset();
  std::fflush(nullptr);
  std::_Exit(failures);
}

}  // namespace

TEST(GLObjects, CountedUntilDeletedAndReportedWhenTheyOutliveTheDevice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CountedUntilDeleted(), testing::ExitedWithCode(0),
              "OpenGL: 1 object\\(s\\) outlive the graphics device and are never deleted");
}
