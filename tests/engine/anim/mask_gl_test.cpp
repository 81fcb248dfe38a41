// Masked channels through the OpenGL device: the movie shows only where the mask channel
// after it drew, with the mask's alpha, wherever the animation is placed.
#include <gtest/gtest.h>

#include "engine/anim/animation.h"
#include "engine/anim/live_picture.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/sprite.h"
#include "engine/platform/gl_env.h"

namespace {

std::unique_ptr<TGSprite> Solid(int32_t w, int32_t h, uint32_t argb) {
  TGBitmap b;
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.SetPixel(x, y, argb);
  auto sprite = std::make_unique<TGSprite>();
  sprite->SetBitmap(b);
  return sprite;
}

TGLivePicture* Picture(TGAnimation& a, TGSprite* sprite, float x, float y) {
  auto* p = new TGLivePicture();
  p->GfxURL->SetResource(0, sprite);
  p->X->SetReal(0, x);
  p->Y->SetReal(0, y);
  a.AddChannel(p);
  return p;
}

}  // namespace

TEST(MaskedChannels, TheMovieShowsOnlyWhereTheMaskDrewWithItsAlpha) {
  Env();
  auto red = Solid(64, 64, 0xFFFF0000);
  auto hole = Solid(16, 16, 0xFFFFFFFF);
  auto half = Solid(16, 16, 0x80FFFFFF);
  auto green = Solid(8, 8, 0xFF00FF00);
  TGAnimation a;
  Picture(a, red.get(), 100, 100);  // masked by the two pictures after it
  Picture(a, hole.get(), 110, 110)->Mask = true;
  Picture(a, green.get(), 300, 300);  // unmasked: no mask follows
  TGAnimation b;
  Picture(b, red.get(), 100, 100);
  Picture(b, half.get(), 140, 140)->Mask = true;  // reaches beyond the movie
  for (TGAnimation* anim : {&a, &b}) anim->SetTime(0);

  // The animations drawn where they are, and moved by the world transform.
  for (auto [dx, dy] : {std::pair{0, 0}, std::pair{250, 120}}) {
    SCOPED_TRACE(dx);
    TGGraphicsDevice& d = Frame();
    d.PushState(smWorld);
    d.Translate({float(dx), float(dy), 0});
    a.Render();
    d.Translate({300, 0, 0});
    b.Render();
    d.PopState();
    d.EndFrame();
    EXPECT_EQ(d.StackDepth(), 0);
    EXPECT_EQ(d.RenderTarget(), nullptr);
    TGBitmap shot;
    ReadBack(shot);
    auto at = [&](int x, int y) { return shot.GetPixel(x + dx, y + dy); };
    // Inside the hole the movie shows; elsewhere in its box, and where the mask is not,
    // the black background does. The mask itself is never drawn.
    EXPECT_EQ(at(112, 112), 0xFFFF0000u);
    EXPECT_EQ(at(123, 123), 0xFFFF0000u);
    EXPECT_EQ(at(117, 117), 0xFFFF0000u);
    EXPECT_EQ(at(104, 104), 0xFF000000u);
    EXPECT_EQ(at(150, 120), 0xFF000000u);
    EXPECT_EQ(at(120, 160), 0xFF000000u);
    // The next channel draws whole, with no mask left on.
    EXPECT_EQ(at(300, 300), 0xFF00FF00u);
    EXPECT_EQ(at(307, 307), 0xFF00FF00u);
    // A half-transparent mask lets part of the movie through; beyond the movie it shows
    // nothing.
    uint32_t through = at(300 + 145, 145);
    EXPECT_GT(through >> 16 & 0xFF, 0x20u);
    EXPECT_LT(through >> 16 & 0xFF, 0xE0u);
    EXPECT_EQ(through & 0xFFFF, 0u);
    EXPECT_EQ(at(300 + 161, 145), 0xFF000000u);  // the mask's own pixels outside the movie
    EXPECT_EQ(at(300 + 145, 161), 0xFF000000u);
    EXPECT_EQ(at(300 + 130, 130), 0xFF000000u);
  }
}
