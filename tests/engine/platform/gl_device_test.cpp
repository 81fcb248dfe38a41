// Pixels through the OpenGL device on SDL's offscreen driver (EGL on Mesa). Without a GL 3.3
// core context these fail: the pixel paths must not go untested unnoticed.
#include "engine/platform/gl/gl_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/gfx/bitmap.h"
#include "engine/gfx/buffers.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"
#include "engine/gfx/texture.h"
#include "engine/platform/progress_window.h"
#include "engine/platform/sdl_window.h"
#include "gl_env.h"
#include "support/temp_dir.h"

namespace {

// A picture whose every pixel differs, opaque.
void TestPicture(TGBitmap& b, int32_t w, int32_t h) {
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b.SetPixel(x, y,
                 0xFF000000u | uint32_t(x * 40 + 10) << 16 | uint32_t(y * 60 + 5) << 8 |
                     uint32_t((x * 7 + y * 31) & 0xFF));
}

}  // namespace

TEST(GLDevice, AxisAlignedSpriteLandsPixelForPixel) {
  TGBitmap picture;
  TestPicture(picture, 5, 3);
  TGSprite sprite;
  sprite.SetBitmap(picture);
  // Point filtering hides nothing; linear filtering would blend neighbours at any offset.
  for (TGTextureFilter filter : {tfPoint, tfLinear}) {
    SCOPED_TRACE(int(filter));
    TGGraphicsDevice& d = Frame();
    sprite.DrawEx(0xFFFFFFFF, blOpaque, 0, 0, 0, 0, 0, 1, 1, filter);
    sprite.DrawEx(0xFFFFFFFF, blOpaque, 17, 9, 0, 0, 0, 1, 1, filter);
    d.EndFrame();
    TGBitmap shot;
    ReadBack(shot);
    ASSERT_EQ(shot.Width(), 800);
    ASSERT_EQ(shot.Height(), 600);
    for (auto [ox, oy] : {std::pair{0, 0}, std::pair{17, 9}}) {
      for (int32_t y = -1; y <= 3; ++y)
        for (int32_t x = -1; x <= 5; ++x) {
          bool inside = x >= 0 && y >= 0 && x < 5 && y < 3;
          if (ox + x < 0 || oy + y < 0) continue;
          uint32_t want = inside ? picture.GetPixel(x, y) : 0xFF000000;
          ASSERT_EQ(shot.GetPixel(ox + x, oy + y), want) << "at " << ox + x << "," << oy + y;
        }
    }
  }
}

TEST(GLDevice, PicturesAwayFromTheCornerOfTheirPageDrawTheirOwnPixels) {
  TGGraphicsDevice& d = Frame();
  d.Storage().ReleaseAll();  // fresh pages, so where the pictures land is known
  // 100 x 60 at (0, 0) of a shared page, 30 x 30 at (101, 0), 20 x 20 at (101, 31).
  const int sizes[3][2] = {{100, 60}, {30, 30}, {20, 20}};
  TGSprite sprites[3];
  TGBitmap pictures[3];
  for (int i = 0; i < 3; ++i) {
    pictures[i].SetSize(sizes[i][0], sizes[i][1]);
    for (int32_t y = 0; y < sizes[i][1]; ++y)
      for (int32_t x = 0; x < sizes[i][0]; ++x)
        pictures[i].SetPixel(x, y,
                             0xFF000000u | uint32_t(x * 7 + i * 50) % 256 << 16 |
                                 uint32_t(y * 5) % 256 << 8 | uint32_t(i * 100));
    sprites[i].SetBitmap(pictures[i]);
    sprites[i].DrawEx(0xFFFFFFFF, blOpaque, float(i * 150), 100, 0, 0, 0, 1, 1, tfPoint);
  }
  d.EndFrame();
  ASSERT_EQ(sprites[2].Texture().Data()->Colour.Page, sprites[0].Texture().Data()->Colour.Page);
  ASSERT_EQ(sprites[2].Texture().Data()->Colour.Rect, (TGRect{101, 31, 121, 51}));
  TGBitmap shot;
  ReadBack(shot);
  for (int i = 0; i < 3; ++i)
    for (int32_t y = 0; y < sizes[i][1]; ++y)
      for (int32_t x = 0; x < sizes[i][0]; ++x)
        ASSERT_EQ(shot.GetPixel(i * 150 + x, 100 + y), pictures[i].GetPixel(x, y))
            << "picture " << i << " at " << x << "," << y;
}

// Pictures unscaled and unturned at whole pixels may be sampled at the nearest texel, which
// must give exactly what linear filtering gives there; anything off that grid keeps linear
// filtering, which blends neighbours and so draws other pixels than point sampling does.
TEST(GLDevice, OnlyPicturesOnWholePixelsSkipLinearFiltering) {
  TGBitmap picture;
  picture.SetSize(37, 23);
  for (int32_t y = 0; y < 23; ++y)
    for (int32_t x = 0; x < 37; ++x)
      picture.SetPixel(x, y,
                       uint32_t(x * 97 + y * 61) % 256 << 24 | uint32_t(x * 40 + y) % 256 << 16 |
                           uint32_t(y * 53 + x * 3) % 256 << 8 | uint32_t(x * y * 7) % 256);
  TGSprite sprite;
  sprite.SetBitmap(picture);
  struct Case {
    const char* name;
    float x, y, angle, scale;
    TGMatrix view;
    float otherX;  // the picture again in the same draw call; below 0 not
    bool same;
  };
  const TGMatrix none = TGMatrix::Identity();
  const Case cases[] = {
      {"whole pixels", 10, 20, 0, 1, none, -1, true},
      {"moved a whole pixel by the view", 10, 20, 0, 1, MatrixTranslation(3, -2, 0), -1, true},
      {"half a pixel off", 10.5f, 20, 0, 1, none, -1, false},
      {"scaled", 10, 20, 0, 1.5f, none, -1, false},
      {"turned", 40, 40, 0.5f, 1, none, -1, false},
      {"moved half a pixel by the view", 10, 20, 0, 1, MatrixTranslation(0, 0.5f, 0), -1, false},
      {"zoomed by the view", 10, 20, 0, 1, MatrixScaling(2, 2, 1), -1, false},
      {"batched with one off the grid", 10, 20, 0, 1, none, 200.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shot = [&](TGTextureFilter filter) {
      TGGraphicsDevice& d = Frame();
      d.ClearTo(0xFF204060);
      {
        TGStateGuard guard(smTransforms | smStage0);
        d.SetMatrix(mtView, c.view);
        d.SetTextureFilter(0, filter);
        TGBatchScope batch;
        sprite.DrawEx(0xFFFFFFFF, blAlpha, c.x, c.y, 0, 0, c.angle, c.scale, c.scale, tfKeep);
        if (c.otherX >= 0) sprite.DrawEx(0xFFFFFFFF, blAlpha, c.otherX, c.y, 0, 0, 0, 1, 1, tfKeep);
      }
      d.EndFrame();
      TGBitmap b;
      ReadBack(b);
      return b.Pixels();
    };
    auto linear = shot(tfLinear), point = shot(tfPoint);
    EXPECT_EQ(*linear == *point, c.same);
  }
}

TEST(GLDevice, BlendingModesOnKnownColours) {
  const TGColor background = 0xFF4080C0;  // r 64, g 128, b 192
  const TGColor source = 0x80FF2010;      // alpha 128: r 255, g 32, b 16
  struct Case {
    TGBlending mode;
    int r, g, b;
  };
  auto mix = [](int s, int d, double sf, double df) { return s * sf + d * df; };
  double a = 128 / 255.0;
  const Case cases[] = {
      {blOpaque, 255, 32, 16},
      {blAlpha, int(mix(255, 64, a, 1 - a) + .5), int(mix(32, 128, a, 1 - a) + .5),
       int(mix(16, 192, a, 1 - a) + .5)},
      // The frame has no alpha channel, so destination alpha reads as 1.
      {blOneDestAlpha, 255, 160, 208},
      {blMultiply, 64, 16, 12},
      {blAdditive, int(mix(255, 64, a, 1) + .5), int(mix(32, 128, a, 1) + .5),
       int(mix(16, 192, a, 1) + .5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    TGGraphicsDevice& d = Frame();
    d.SetBlending(blOpaque);
    d.FillRect(background, 10, 10, 30, 30);
    d.SetBlending(c.mode);
    d.FillRect(source, 15, 15, 25, 25);
    d.EndFrame();
    TGBitmap shot;
    ReadBack(shot);
    uint32_t p = shot.GetPixel(20, 20);
    EXPECT_NEAR(int(p >> 16 & 0xFF), c.r, 1);
    EXPECT_NEAR(int(p >> 8 & 0xFF), c.g, 1);
    EXPECT_NEAR(int(p & 0xFF), c.b, 1);
    // Outside the source only the background, and the fill covers exactly its rectangle.
    EXPECT_EQ(shot.GetPixel(14, 20), background);
    EXPECT_EQ(shot.GetPixel(25, 20), background);
    EXPECT_EQ(shot.GetPixel(29, 29), background);
    EXPECT_EQ(shot.GetPixel(30, 30), 0xFF000000u);
  }
}

TEST(GLDevice, AlphaTestDropsPixelsAtOrBelowTheReference) {
  TGGraphicsDevice& d = Frame();
  d.SetBlending(blOpaque);
  d.FillRect(0x01FFFFFF, 0, 0, 10, 10);  // alpha 1: not greater than 1
  d.FillRect(0x02FFFFFF, 10, 0, 20, 10);
  d.EndFrame();
  TGBitmap shot;
  ReadBack(shot);
  EXPECT_EQ(shot.GetPixel(5, 5), 0xFF000000u);
  EXPECT_EQ(shot.GetPixel(15, 5), 0xFFFFFFFFu);
}

TEST(GLDevice, EveryAlphaFunctionAgainstTheReference) {
  // Alphas just below, at and just above the reference 128; true where the pixel is drawn.
  struct Case {
    uint8_t function;
    bool below, at, above;
  } cases[] = {
      {cmpNever, false, false, false},      {cmpLess, true, false, false},
      {cmpEqual, false, true, false},       {cmpLessEqual, true, true, false},
      {cmpGreater, false, false, true},     {cmpNotEqual, true, false, true},
      {cmpGreaterEqual, false, true, true}, {cmpAlways, true, true, true},
  };
  for (const Case& c : cases) {
    TGGraphicsDevice& d = Frame();
    d.SetBlending(blOpaque);
    d.SetAlphaFunction(c.function);
    d.SetAlphaReference(128);
    d.FillRect(0x7FFFFFFF, 0, 0, 10, 10);
    d.FillRect(0x80FFFFFF, 10, 0, 20, 10);
    d.FillRect(0x81FFFFFF, 20, 0, 30, 10);
    d.SetAlphaFunction(cmpGreater);
    d.SetAlphaReference(1);
    d.EndFrame();
    TGBitmap shot;
    ReadBack(shot);
    EXPECT_EQ(shot.GetPixel(5, 5) == 0xFFFFFFFFu, c.below) << int(c.function);
    EXPECT_EQ(shot.GetPixel(15, 5) == 0xFFFFFFFFu, c.at) << int(c.function);
    EXPECT_EQ(shot.GetPixel(25, 5) == 0xFFFFFFFFu, c.above) << int(c.function);
  }
}

TEST(GLDevice, AlphaReferencesAtAndBeyondTheEnds) {
  // Alphas 0, 1, 254 and 255; true where the pixel is drawn.
  struct Case {
    uint8_t function;
    int32_t reference;
    bool drawn[4];
  } cases[] = {
      {cmpGreater, 0, {false, true, true, true}},
      {cmpLessEqual, 0, {true, false, false, false}},
      {cmpGreaterEqual, 255, {false, false, false, true}},
      {cmpLess, 255, {true, true, true, false}},
      {cmpLess, 300, {true, true, true, true}},
      {cmpGreater, -1, {true, true, true, true}},
      {cmpEqual, 256, {false, false, false, false}},
      {cmpNotEqual, -1, {true, true, true, true}},
  };
  const TGColor alphas[4] = {0x00FFFFFF, 0x01FFFFFF, 0xFEFFFFFF, 0xFFFFFFFF};
  for (const Case& c : cases) {
    TGGraphicsDevice& d = Frame();
    d.SetBlending(blOpaque);
    d.SetAlphaFunction(c.function);
    d.SetAlphaReference(c.reference);
    for (int i = 0; i < 4; ++i) d.FillRect(alphas[i], float(i * 10), 0, float(i * 10 + 10), 10);
    d.SetAlphaFunction(cmpGreater);
    d.SetAlphaReference(1);
    d.EndFrame();
    TGBitmap shot;
    ReadBack(shot);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(shot.GetPixel(i * 10 + 5, 5) == 0xFFFFFFFFu, c.drawn[i])
          << int(c.function) << " " << c.reference << " alpha " << (alphas[i] >> 24);
  }
}

TEST(GLDevice, OnlyWhiteVerticesSkipTheirColour) {
  // Modulating by opaque white is selecting the texture, so white vertices are drawn without
  // the multiplication. Tinted vertices must keep their colour whether they were written in
  // the last lock, left from an earlier one, or reached only through indices. Without a
  // texture the stage samples white, so each triangle shows its vertices' colour.
  using V = TGColorTexVertex;
  Env();
  const uint32_t white = 0xFFFFFFFF, green = 0xFF00FF00;
  auto triangle = [](V* out, float x, uint32_t c) {
    out[0] = {x, 0, 0, c, 0, 0};
    out[1] = {x + 10, 0, 0, c, 0, 0};
    out[2] = {x, 10, 0, c, 0, 0};
  };
  TGVertexBuffer vb(nullptr, 6, vfPositionColorTex);
  TGIndexBuffer ib(nullptr, 3);
  auto write = [&](int32_t count, uint32_t first, uint32_t second) {
    V v[6];
    triangle(v, 0, first);
    triangle(v + 3, 20, second);
    std::memcpy(vb.Lock(count, lmWrite), v, sizeof(V) * static_cast<size_t>(count));
    vb.Unlock();
  };
  auto draw = [&](int indexed) {  // 0: both triangles; else through indices from `indexed`
    TGGraphicsDevice& d = Frame();
    d.SetBlending(blOpaque);
    d.SetTexture(0, nullptr);
    d.SetStageMode(0, 3);
    d.SetVertexBuffer(&vb);
    if (indexed) {
      uint16_t* i = ib.Lock(3, lmWrite);
      for (int k = 0; k < 3; ++k) i[k] = static_cast<uint16_t>(indexed + k);
      ib.Unlock();
      d.SetIndexBuffer(&ib);
      d.DrawIndexedTriangles(0, 1, 3, indexed);
    } else {
      d.DrawTriangles(2);
    }
    d.SetVertexBuffer(nullptr);
    d.SetIndexBuffer(nullptr);
    d.EndFrame();
  };
  TGBitmap shot;
  write(6, white, green);  // one lock, white then tinted
  draw(0);
  ReadBack(shot);
  EXPECT_EQ(shot.GetPixel(2, 2), white);
  EXPECT_EQ(shot.GetPixel(22, 2), green);

  write(6, green, green);
  write(3, white, white);  // the tinted second triangle is left from the lock before
  draw(0);
  ReadBack(shot);
  EXPECT_EQ(shot.GetPixel(2, 2), white);
  EXPECT_EQ(shot.GetPixel(22, 2), green);

  write(6, white, green);
  draw(3);  // only the indices name the tinted vertices
  ReadBack(shot);
  EXPECT_EQ(shot.GetPixel(2, 2), 0xFF000000u);
  EXPECT_EQ(shot.GetPixel(22, 2), green);

  write(6, white, white);  // all white: drawn as the texture alone
  draw(0);
  ReadBack(shot);
  EXPECT_EQ(shot.GetPixel(2, 2), white);
  EXPECT_EQ(shot.GetPixel(22, 2), white);
}

TEST(GLDevice, DepthIsClearedBeforeTheDepthTestUsesIt) {
  // The depth clear waits until the depth test is on; a frame that turns it on after its
  // clear must still find the depth buffer cleared. The first frame leaves depth 0 behind;
  // the second draws at depth 0.5, which only a cleared buffer lets through.
  struct Case {
    TGColor colour;
    float z;
  } cases[] = {{0xFFFF0000u, 0}, {0xFF00FF00u, -0.5f}};
  for (const Case& c : cases) {
    TGGraphicsDevice& d = Frame();  // clears with the depth test off
    d.SetDepthTest(true);
    d.PushState(smWorld);
    d.Translate({0, 0, c.z});
    d.FillRect(c.colour, 0, 0, 10, 10);
    d.PopState();
    d.SetDepthTest(false);
    d.EndFrame();
    TGBitmap shot;
    ReadBack(shot);
    EXPECT_EQ(shot.GetPixel(5, 5), c.colour);
  }
}

TEST(GLDevice, ClearTouchesOnlyTheViewport) {
  TGGraphicsDevice& d = Frame();
  d.SetViewport({{100, 50, 200, 80}, 0, 1});
  d.ClearTo(0xFF00FF00);
  d.EndFrame();
  TGBitmap shot;
  ReadBack(shot);
  EXPECT_EQ(shot.GetPixel(100, 50), 0xFF00FF00u);
  EXPECT_EQ(shot.GetPixel(199, 79), 0xFF00FF00u);
  for (auto [x, y] :
       {std::pair{99, 60}, std::pair{200, 60}, std::pair{150, 49}, std::pair{150, 80}})
    EXPECT_EQ(shot.GetPixel(x, y), 0xFF000000u) << x << "," << y;
}

TEST(GLDevice, LinesAndAGrownSharedBufferDraw) {
  // The shared position buffer grows in place for the fill after the line: same buffer
  // object for the device's shadow, new GL memory underneath.
  TGGraphicsDevice& d = Frame();
  d.DrawLine(0xFFFF0000, 10, 20, 30, 20);
  d.FillRect(0xFF0000FF, 40, 40, 50, 50);
  d.EndFrame();
  TGBitmap shot;
  ReadBack(shot);
  EXPECT_EQ(shot.GetPixel(10, 20), 0xFFFF0000u);
  EXPECT_EQ(shot.GetPixel(29, 20), 0xFFFF0000u);
  EXPECT_EQ(shot.GetPixel(20, 21), 0xFF000000u);
  EXPECT_EQ(shot.GetPixel(45, 45), 0xFF0000FFu);
}

TEST(GLDevice, AFreedVertexBufferIsNeverDrawnFrom) {
  // The device's shadow forgets a freed buffer without telling the platform; the GL layer
  // must not keep drawing from it.
  TGGraphicsDevice& d = Frame();
  auto* vb = new TGVertexBuffer(nullptr, 3, vfPositionColor);
  std::memset(vb->Lock(3, lmWrite), 0xFF, 3 * 16);
  vb->Unlock();
  d.SetVertexBuffer(vb);
  delete vb;
  EXPECT_EQ(d.VertexBuffer(), nullptr);
  d.DrawTriangles(1);
  d.EndFrame();
  TGBitmap shot;
  ReadBack(shot);
  EXPECT_EQ(shot.GetPixel(0, 0), 0xFF000000u);
}

TEST(GLDevice, RenderTargetDrawsIntoATexture) {
  TGSimpleTexture target(nullptr, 64, 32);
  target.SetRenderTarget(true);
  TGGraphicsDevice& d = Frame();
  {
    TGStateGuard guard(smRenderTarget | smViewport | smTransforms);
    d.SetRenderTarget(&target);
    d.SetViewport({{0, 0, 64, 32}, 0, 1});
    d.SetCurrentMatrix(mtProjection);
    d.ResetWorld();
    d.MultiplyOrtho(0, 64, 32, 0, 0, 1);
    d.SetCurrentMatrix(mtWorld);
    d.ClearTo(0xFF0000FF);
    d.FillRect(0xFFFFFF00, 0, 0, 8, 4);
  }
  // The texture drawn 1:1 onto the frame: a quad of its size, point-filtered.
  using V = TGColorTexVertex;
  const V quad[6] = {{-0.5f, 31.5f, 0, ~0u, 0, 1}, {63.5f, 31.5f, 0, ~0u, 1, 1},
                     {-0.5f, -0.5f, 0, ~0u, 0, 0}, {-0.5f, -0.5f, 0, ~0u, 0, 0},
                     {63.5f, 31.5f, 0, ~0u, 1, 1}, {63.5f, -0.5f, 0, ~0u, 1, 0}};
  TGVertexBuffer* vb = d.SharedVertexBuffer(vfPositionColorTex, 6, 24);
  std::memcpy(vb->Lock(6, lmWrite), quad, sizeof quad);
  vb->Unlock();
  d.SetVertexBuffer(vb);
  d.SetBlending(blOpaque);
  d.SetTextureFilter(0, tfPoint);
  target.Bind(0);
  d.SetStageMode(0, 3);
  d.DrawTriangles(2);
  d.EndFrame();
  TGBitmap shot;
  ReadBack(shot);
  EXPECT_EQ(shot.GetPixel(0, 0), 0xFFFFFF00u);
  EXPECT_EQ(shot.GetPixel(7, 3), 0xFFFFFF00u);
  EXPECT_EQ(shot.GetPixel(8, 3), 0xFF0000FFu);
  EXPECT_EQ(shot.GetPixel(7, 4), 0xFF0000FFu);
  EXPECT_EQ(shot.GetPixel(63, 31), 0xFF0000FFu);
  EXPECT_EQ(shot.GetPixel(64, 31), 0xFF000000u);
  d.SetTexture(0, nullptr);
}

TEST(GLDevice, AResetDeviceDrawsPicturesAgain) {
  TGBitmap picture;
  TestPicture(picture, 4, 4);
  TGSprite sprite;
  sprite.SetBitmap(picture);
  TGGraphicsDevice& d = Frame();
  sprite.DrawEx(0xFFFFFFFF, blOpaque, 0, 0, 0, 0, 0, 1, 1, tfPoint);
  d.EndFrame();
  // Lost, then ready to reset: pages go, every state is sent again, and the picture is
  // placed and uploaded anew.
  Env().gl->Level = TGPlatformResult::DeviceLost;
  EXPECT_FALSE(d.BeginFrame());
  Env().gl->Level = TGPlatformResult::DeviceNotReset;
  d.SetTextureFilter(0, tfPoint);
  ASSERT_TRUE(d.BeginFrame());
  EXPECT_TRUE(d.Storage().Pages().empty());
  d.ClearTo(0xFF000000);
  sprite.DrawEx(0xFFFFFFFF, blOpaque, 3, 2, 0, 0, 0, 1, 1, tfPoint);
  d.EndFrame();
  TGBitmap shot;
  ReadBack(shot);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) ASSERT_EQ(shot.GetPixel(3 + x, 2 + y), picture.GetPixel(x, y));
}

TEST(GLDevice, ScreenshotHoldsTheFrame) {
  TempDir dir;
  TGGraphicsDevice& d = Frame();
  d.SetBlending(blOpaque);
  d.FillRect(0xFFFF0000, 0, 0, 400, 600);
  d.EndFrame();
  std::string name = d.Screenshot(dir.Path());
  EXPECT_EQ(name, dir / "screenshot0000.jpg");
  TGBitmap shot;
  shot.LoadFromFile(name);
  ASSERT_EQ(shot.Width(), 800);
  uint32_t left = shot.GetPixel(100, 300), right = shot.GetPixel(700, 300);
  EXPECT_GE(int(left >> 16 & 0xFF), 250);
  EXPECT_LE(int(left & 0xFF), 5);
  EXPECT_LE(int(right >> 16 & 0xFF), 5);
}

// The start-up progress window comes and goes while the device exists (the picture cache is
// built after the device is made): the device still draws through its own context afterwards.
TEST(GLDevice, TheStartUpProgressWindowLeavesTheDeviceDrawing) {
  TGGraphicsDevice& d = *Env().device;
  int32_t limit = Env().gl->MaxTextureSize();
  ASSERT_GT(limit, 0);
  {
    TGProgressWindow progress(402, 146, 117, 69, 150, 20);
    progress.SetBarWidth(75);
  }
  EXPECT_EQ(Env().gl->MaxTextureSize(), limit);
  Frame();
  d.ClearTo(0xFF00FF00);
  d.EndFrame();
  TGBitmap shot;
  ReadBack(shot);
  EXPECT_EQ(shot.GetPixel(400, 300), 0xFF00FF00u);
}
