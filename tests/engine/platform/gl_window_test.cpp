// Presenting into a window of another size, in a program of its own: the window is resized.
#include "gl_env.h"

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
