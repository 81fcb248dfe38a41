#include "engine/gfx/texture.h"

#include <gtest/gtest.h>

#include "engine/core/error.h"
#include "null_device_fixture.h"

namespace {

// A w x h picture whose pixel (x, y) is 0xFF000000 | x << 8 | y.
std::unique_ptr<TGBitmap> Picture(int w, int h) {
  auto b = std::make_unique<TGBitmap>();
  b->SetSize(w, h);
  auto* p = reinterpret_cast<uint32_t*>(b->PixelsForWriting());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = 0xFF000000 | (x & 0xFF) << 8 | (y & 0xFF);
  return b;
}

TGNullTexture* Platform(TGSimpleTexture* page) {
  return static_cast<TGNullTexture*>(page->GetHandle());
}

class Textures : public NullDeviceTest {
 protected:
  Textures() { Device().Initialize(800, 600, false, false); }
};

}  // namespace

TEST_F(Textures, PicturesArePlacedOnPagesAndBoundToTheirRectangle) {
  TGManagedTexture own, shared;
  own.SetBitmap(*Picture(64, 64));
  shared.SetBitmap(*Picture(100, 60));
  own.Bind(0);
  EXPECT_TRUE(Null().TextureWraps[0]);  // a page of its own wraps
  EXPECT_EQ(own.Data()->Colour.Page->Width(), 64);
  shared.Bind(1);
  EXPECT_FALSE(Null().TextureWraps[1]);  // a shared page clamps
  TGSimpleTexture* page = shared.Data()->Colour.Page;
  EXPECT_EQ(page->Width(), 256);
  EXPECT_EQ(shared.Data()->Colour.Rect, (TGRect{0, 0, 100, 60}));
  const TGMatrix& m = Null().TextureTransforms[1];
  EXPECT_FLOAT_EQ(m.m[0][0], 100.0f / 256);
  EXPECT_FLOAT_EQ(m.m[1][1], 60.0f / 256);
  EXPECT_EQ(Device().Texture(1), page);
  // The pixels landed at the place, and nothing else was written.
  TGNullTexture* pixels = Platform(page);
  EXPECT_EQ(pixels->Pixels[5 * 256 + 7], 0xFF000705u);
  EXPECT_EQ(pixels->Pixels[5 * 256 + 100], 0u);

  // A second picture shares the page, so a batch can draw both in one call.
  TGManagedTexture other;
  other.SetBitmap(*Picture(50, 40));
  other.Bind(0);
  EXPECT_EQ(other.Data()->Colour.Page, page);
  EXPECT_FALSE(other.SameTexture(&shared));
  TGManagedTexture copy;
  copy.Assign(&shared);
  EXPECT_TRUE(copy.SameTexture(&shared));
  EXPECT_EQ(shared.Data()->RefCount, 2);
}

TEST_F(Textures, GreyscaleCopyKeepsAlpha) {
  TGBitmap b;
  b.SetSize(3, 1);
  b.SetPixel(0, 0, 0x80FF0000);  // red, half transparent
  b.SetPixel(1, 0, 0xFF00FF00);
  b.SetPixel(2, 0, 0xFF0000FF);
  TGManagedTexture t;
  t.SetBitmap(b);
  t.Greyscale = true;
  t.Bind(0);
  const auto& c = t.Data()->Grey;
  TGNullTexture* pixels = Platform(c.Page);
  int w = c.Page->Width();
  // Y = (R*76 >> 8) + (G*151 >> 8) + (B*28 >> 8)
  EXPECT_EQ(pixels->Pixels[c.Rect.Top * w + c.Rect.Left], 0x804B4B4Bu);
  EXPECT_EQ(pixels->Pixels[c.Rect.Top * w + c.Rect.Left + 1], 0xFF969696u);
  EXPECT_EQ(pixels->Pixels[c.Rect.Top * w + c.Rect.Left + 2], 0xFF1B1B1Bu);
  EXPECT_EQ(t.Data()->Colour.Page, nullptr);  // the colour copy was never needed
}

TEST_F(Textures, BudgetEvictsTheOldestPageAndPicturesComeBack) {
  Device().TextureMemoryBudget = 3 * 256 * 256 * 4;
  TGManagedTexture a, b, c, d;
  a.SetBitmap(*Picture(200, 200));
  b.SetBitmap(*Picture(200, 200));
  c.SetBitmap(*Picture(200, 200));
  d.SetBitmap(*Picture(200, 200));
  a.Bind(0);
  b.Bind(0);
  c.Bind(0);
  a.Bind(0);  // a is used again: b is now the oldest
  TGSimpleTexture* pageA = a.Data()->Colour.Page;
  d.Bind(1);
  EXPECT_EQ(b.Data()->Colour.Page, nullptr);
  EXPECT_EQ(a.Data()->Colour.Page, pageA);
  EXPECT_EQ(Device().Storage().Pages().size(), 3u);
  EXPECT_LE(Device().VideoMemoryUsed, int64_t{Device().TextureMemoryBudget});
  b.Bind(0);  // placed and uploaded again without anyone asking
  ASSERT_NE(b.Data()->Colour.Page, nullptr);
  EXPECT_EQ(Platform(b.Data()->Colour.Page)->Pixels[3 * 256 + 2], 0xFF000203u);
}

TEST_F(Textures, OutOfVideoMemoryRetriesTwiceThenFails) {
  TGManagedTexture old;
  old.SetBitmap(*Picture(100, 100));
  old.Bind(0);
  Null().RefuseTextures = 2;
  TGManagedTexture fresh;
  fresh.SetBitmap(*Picture(100, 100));
  fresh.Bind(0);  // fits on the old page: no new texture needed
  TGSimpleTexture big(nullptr, 512, 512);
  big.GetHandle();  // two refusals, two evictions, then it works
  EXPECT_TRUE(big.Realized());
  EXPECT_EQ(old.Data()->Colour.Page, nullptr);  // evicted on the way
  TGSimpleTexture bigger(nullptr, 1024, 1024);
  Null().RefuseTextures = 3;
  try {
    bigger.GetHandle();
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Out of video memory");
  }
  TGSimpleTexture huge(nullptr, 8192, 16);
  try {
    huge.GetHandle();
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Texture size too large");
  }
}

TEST_F(Textures, LockingRules) {
  TGSimpleTexture empty;
  int32_t pitch = 0;
  struct Case {
    TGSimpleTexture* texture;
    const char* message;
  };
  TGSimpleTexture target(nullptr, 16, 16);
  target.SetRenderTarget(true);
  TGSimpleTexture plain(nullptr, 16, 16);
  plain.LockAll(pitch);
  for (const Case& c :
       {Case{&empty, "Can't lock empty texture"}, Case{&target, "Can't lock render target"},
        Case{&plain, "Texture is already locked"}}) {
    try {
      c.texture->LockAll(pitch);
      ADD_FAILURE() << c.message;
    } catch (const EGException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_THROW(plain.SetWidth(32), EGException);  // no resizing while locked
  plain.Unlock();
  EXPECT_THROW(plain.Unlock(), EGException);
  TGManagedTexture managed;
  EXPECT_THROW(managed.SetWidth(4), EGException);
  EXPECT_EQ(managed.GetHandle(), nullptr);  // empty: nothing to draw
}

TEST_F(Textures, ResetDropsEveryPageAndNothingDangles) {
  TGManagedTexture t;
  t.SetBitmap(*Picture(100, 60));
  t.Bind(0);
  Device().PushState(smStage0);
  EXPECT_NE(Device().Texture(0), nullptr);
  Null().Level = TGPlatformResult::DeviceNotReset;
  Device().PopState();
  ASSERT_TRUE(Device().BeginFrame());  // resets: every page goes
  EXPECT_TRUE(Device().Storage().Pages().empty());
  EXPECT_EQ(Device().Texture(0), nullptr);
  EXPECT_EQ(t.Data()->Colour.Page, nullptr);
  EXPECT_EQ(Device().VideoMemoryUsed, 0);
  t.Bind(0);
  EXPECT_NE(t.Data()->Colour.Page, nullptr);
  Device().EndFrame();
}

TEST_F(Textures, PicturesLargerThanTheScratchImageStillUpload) {
  TGManagedTexture wide;
  wide.SetBitmap(*Picture(4096, 16));
  wide.Bind(0);
  TGSimpleTexture* page = wide.Data()->Colour.Page;
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Width(), 4096);
  EXPECT_EQ(Platform(page)->Pixels[3 * 4096 + 3000], 0xFF00B803u);  // x 3000 & 0xFF = 0xB8
}

TEST_F(Textures, PicturesAwayFromTheCornerOfTheirPageBindWithTheirOffset) {
  // 100 x 60 lands at (0, 0); 30 x 30 in the free piece right of it, at (101, 0); 20 x 20 in
  // the piece below that, at (101, 31).
  TGManagedTexture first, second, third;
  first.SetBitmap(*Picture(100, 60));
  second.SetBitmap(*Picture(30, 30));
  third.SetBitmap(*Picture(20, 20));
  first.Bind(0);
  second.Bind(0);
  third.Bind(0);
  ASSERT_EQ(third.Data()->Colour.Page, first.Data()->Colour.Page);
  ASSERT_EQ(third.Data()->Colour.Rect, (TGRect{101, 31, 121, 51}));
  const TGMatrix& m = Null().TextureTransforms[0];
  EXPECT_FLOAT_EQ(m.m[0][0], 20.0f / 256);
  EXPECT_FLOAT_EQ(m.m[1][1], 20.0f / 256);
  EXPECT_FLOAT_EQ(m.m[2][0], 101.0f / 256);
  EXPECT_FLOAT_EQ(m.m[2][1], 31.0f / 256);
  // Coordinates (u, v) become (u m00 + v m10 + m20, u m01 + v m11 + m21): (1, 1) is the
  // picture's far corner on the page.
  EXPECT_FLOAT_EQ((m.m[0][0] + m.m[1][0] + m.m[2][0]) * 256, 121);
  EXPECT_FLOAT_EQ((m.m[0][1] + m.m[1][1] + m.m[2][1]) * 256, 51);
  EXPECT_EQ(Platform(third.Data()->Colour.Page)->Pixels[(31 + 7) * 256 + 101 + 5], 0xFF000507u);
}

TEST_F(Textures, ANewPageNeverEvictsItselfToMakeRoom) {
  // Its own page is larger than the budget and than every other page together: the others go,
  // the new one stays and holds the picture, both when the budget runs out and when the
  // device runs out of memory.
  struct Case {
    const char* what;
    uint32_t budget;
    int refusals;
  } cases[] = {{"over the budget", 16 << 20, 0}, {"out of video memory", 1u << 31, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Device().Storage().ReleaseAll();
    Device().TextureMemoryBudget = c.budget;
    TGManagedTexture a, b, big;
    a.SetBitmap(*Picture(1024, 1024));
    b.SetBitmap(*Picture(1024, 1024));
    big.SetBitmap(*Picture(2049, 1025));
    a.Bind(0);
    b.Bind(0);
    Null().RefuseTextures = c.refusals;
    big.Bind(0);
    TGSimpleTexture* page = big.Data()->Colour.Page;
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Realized());
    EXPECT_EQ(Device().Storage().Pages(), std::vector<TGSimpleTexture*>{page});
    EXPECT_EQ(a.Data()->Colour.Page, nullptr);
    EXPECT_EQ(b.Data()->Colour.Page, nullptr);
    EXPECT_EQ(Device().VideoMemoryUsed, int64_t{4096} * 2048 * 4);
    EXPECT_EQ(Platform(page)->Pixels[size_t{1024} * 4096 + 2048], 0xFF000000u);
  }
}

TEST_F(Textures, LeastRecentlyUsedOrderHoldsPastTheThirtyTwoBitStamp) {
  // Stamps count every request for a texture: a long session passes 2^31 and later 2^32.
  for (uint64_t start : {uint64_t{0x7FFFFFFE}, uint64_t{0xFFFFFFFE}}) {
    SCOPED_TRACE(start);
    Device().Storage().ReleaseAll();
    SetTextureUseCounter(start);
    Device().TextureMemoryBudget = 3 * 256 * 256 * 4;
    TGManagedTexture a, b, c, d;
    for (TGManagedTexture* t : {&a, &b, &c, &d}) t->SetBitmap(*Picture(200, 200));
    a.Bind(0);
    b.Bind(0);
    c.Bind(0);
    a.Bind(0);
    d.Bind(0);  // b is the oldest
    EXPECT_EQ(b.Data()->Colour.Page, nullptr);
    EXPECT_NE(a.Data()->Colour.Page, nullptr);
    EXPECT_NE(c.Data()->Colour.Page, nullptr);
  }
}

TEST_F(Textures, UploadsNeedNoHostMemoryOfThePageOrOfThePictureSize) {
  // A new page is cleared on the device, not by uploading a page of zeros, and a picture
  // larger than the scratch image goes up in bands through it, also from compressed
  // pixels and for the greyscale copy.
  const int w = 2500, h = 900;  // more pixels than the scratch image holds
  std::unique_ptr<TGBitmap> picture = Picture(w, h);
  for (bool compressed : {false, true}) {
    for (bool grey : {false, true}) {
      SCOPED_TRACE(testing::Message() << "compressed " << compressed << " grey " << grey);
      Device().Storage().ReleaseAll();
      TGManagedTexture t;
      t.SetBitmap(*picture);
      if (compressed) {
        t.Data()->Bitmap->SetCompressed(true);
        ASSERT_EQ(t.Data()->Bitmap->State(), 2);
      }
      t.Greyscale = grey;
      t.Bind(0);
      const TGManagedTextureData::Copy& copy = grey ? t.Data()->Grey : t.Data()->Colour;
      TGNullTexture* page = Platform(copy.Page);
      EXPECT_EQ(page->Clears, 1);
      EXPECT_LE(page->LargestUpload, int64_t{2048} * 1024);
      EXPECT_LE(Device().Locker().ScratchBytes(), size_t{2048} * 1024 * 4);
      int wrong = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t want = 0xFF000000u | (x & 0xFF) << 8 | (y & 0xFF);
          if (grey) {
            uint32_t g = ((want >> 8 & 0xFF) * 151 >> 8) + ((want & 0xFF) * 28 >> 8);
            want = 0xFF000000u | g << 16 | g << 8 | g;
          }
          wrong += page->Pixels[size_t(y) * 4096 + x] != want;
        }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(page->Pixels[size_t(h) * 4096 + 10], 0u);  // cleared beyond the picture
      EXPECT_EQ(t.Data()->Bitmap->State(), compressed ? 2 : 0);
    }
  }
}
