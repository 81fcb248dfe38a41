// Presenting into a window of another size. This program runs without the leak check: a
// resized offscreen window leaves a driver thread ending as the process exits, and the leak
// checker's tracer then reads a dynamic TLS block that is already gone and crashes (a fault
// of the sanitizer runtime, not of this code). The other GL tests keep the leak check.
#include "gl_env.h"

extern "C" int __lsan_is_turned_off() {
  return 1;
}

TEST(GLWindow, PresentLetterboxesIntoAWindowOfAnotherAspect) {
  TGGraphicsDevice& d = Frame();
  d.ClearTo(0xFFFFFFFF);
  d.EndFrame();
  TGSDLWindow& window = Env().window;
  // A window as large as the frame shows its very pixels; a squarer one shows it scaled to
  // fit and centred between black bars.
  Env().gl->BlitToWindow();
  TGBitmap same;
  Env().gl->ReadWindow(same);
  ASSERT_EQ(same.Width(), 800);
  EXPECT_EQ(same.GetPixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(same.GetPixel(799, 599), 0xFFFFFFFFu);

  window.SetClientSize(400, 400);
  Env().gl->BlitToWindow();
  TGBitmap square;
  Env().gl->ReadWindow(square);
  window.SetClientSize(800, 600);
  ASSERT_EQ(square.Width(), 400);
  ASSERT_EQ(square.Height(), 400);
  for (int32_t x : {0, 200, 399}) {
    EXPECT_EQ(square.GetPixel(x, 49), 0xFF000000u) << x;
    EXPECT_EQ(square.GetPixel(x, 50), 0xFFFFFFFFu) << x;
    EXPECT_EQ(square.GetPixel(x, 349), 0xFFFFFFFFu) << x;
    EXPECT_EQ(square.GetPixel(x, 350), 0xFF000000u) << x;
  }
}
