#include "engine/gfx/sprite.h"

#include <gtest/gtest.h>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "null_device_fixture.h"

namespace {

std::unique_ptr<TGBitmap> Solid(int w, int h, uint32_t color) {
  auto b = std::make_unique<TGBitmap>();
  b->SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel(x, y, color);
  return b;
}

class Sprites : public NullDeviceTest {
 protected:
  Sprites() { Device().Initialize(800, 600, false, false); }
  std::unique_ptr<TGSprite> Make(int w, int h, uint32_t color = 0xFFFFFFFF) {
    auto s = std::make_unique<TGSprite>();
    s->SetBitmap(*Solid(w, h, color));
    return s;
  }
};

}  // namespace

TEST_F(Sprites, OnePictureOneBlendingOneDrawCall) {
  // Two rectangles of one picture (as frames of a sheet are) share its place in the atlas.
  auto a = Make(30, 20);
  std::unique_ptr<TGSprite> b(static_cast<TGSprite*>(a->Clone(nullptr)));
  b->SetRect(10, 10, 20, 20);
  auto other = Make(30, 20);
  Null().Calls.clear();
  {
    TGBatchScope batch;
    a->Draw(100, 50, 0, 0, 0, 1, 1);
    b->Draw(0, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(CountCalls("DrawPrimitive"), 0);
    a->DrawEx(0xFFFFFFFF, blAdditive, 0, 0, 0, 0, 0, 1, 1, tfKeep);  // another blending
    EXPECT_EQ(CountCalls("DrawPrimitive TriangleList 0 4"), 1);
    other->Draw(0, 0, 0, 0, 0, 1, 1);  // another picture
    EXPECT_EQ(CountCalls("DrawPrimitive TriangleList 0 2"), 1);
  }
  EXPECT_EQ(CountCalls("DrawPrimitive TriangleList 0 2"), 2);
  // The first sprite's corners: half a pixel up and left, moved to (100, 50).
  const auto& v = Null().SpriteVertices;
  ASSERT_GE(v.size(), 12u);
  EXPECT_FLOAT_EQ(v[2].x, 99.5f);
  EXPECT_FLOAT_EQ(v[2].y, 49.5f);
  EXPECT_FLOAT_EQ(v[1].x, 129.5f);
  EXPECT_FLOAT_EQ(v[1].y, 69.5f);
  EXPECT_FLOAT_EQ(v[1].u, 1.0f);
  EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
  // The second's texture coordinates address its rectangle of the picture.
  EXPECT_FLOAT_EQ(v[8].u, 10.0f / 30);
  EXPECT_FLOAT_EQ(v[8].v, 10.0f / 20);
  EXPECT_EQ(Device().StackDepth(), 0);
  EXPECT_EQ(Device().Blending(), blAlpha);
}

// A picture without transparency drawn at full alpha needs no blending; one with any
// transparent pixel, a faded draw, another blending or a mask on stage 1 keeps it.
TEST_F(Sprites, AnOpaquePictureAtFullAlphaIsDrawnUnblended) {
  auto opaque = Make(16, 16, 0xFF336699);
  auto holed = Make(16, 16, 0xFF336699);
  std::unique_ptr<TGBitmap> b = Solid(16, 16, 0xFF336699);
  b->SetPixel(15, 15, 0xFE336699);
  holed->SetBitmap(*b);
  struct Case {
    const char* name;
    TGSprite* sprite;
    TGColor color;
    TGBlending blending;
    bool masked;
    bool unblended;
  } cases[] = {
      {"opaque", opaque.get(), 0xFFFFFFFF, blKeep, false, true},
      {"one pixel not opaque", holed.get(), 0xFFFFFFFF, blKeep, false, false},
      {"faded", opaque.get(), 0xFEFFFFFF, blKeep, false, false},
      {"additive", opaque.get(), 0xFFFFFFFF, blAdditive, false, false},
      {"masked", opaque.get(), 0xFFFFFFFF, blKeep, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.masked) Device().SetStageMode(1, 3);
    Null().Calls.clear();
    c.sprite->DrawEx(c.color, c.blending, 0, 0, 0, 0, 0, 1, 1, tfKeep);
    EXPECT_EQ(CountCalls("SetRenderState AlphaBlendEnable 0"), c.unblended ? 1 : 0);
    EXPECT_EQ(CountCalls("DrawPrimitive TriangleList 0 2"), 1);
    EXPECT_EQ(Device().Blending(), blAlpha);  // as it was
    Device().SetStageMode(1, 0);
  }
}

TEST_F(Sprites, TheHundredAndFirstSpriteFlushesTheFirstHundred) {
  auto s = Make(4, 4);
  Null().Calls.clear();
  SpriteBatch().BeginBatch();
  for (int i = 0; i < 101; ++i) s->Draw(static_cast<float>(i), 0, 0, 0, 0, 1, 1);
  EXPECT_EQ(CountCalls("DrawPrimitive TriangleList 0 200"), 1);
  EXPECT_EQ(SpriteBatch().Queued(), 1);
  SpriteBatch().EndBatch();
  EXPECT_EQ(CountCalls("DrawPrimitive"), 2);
  EXPECT_EQ(std::count(Null().Calls.begin(), Null().Calls.end(), "DrawPrimitive TriangleList 0 2"),
            1);
}

TEST_F(Sprites, HitTestNeedsAlphaTenAndStaysInsideTheBox) {
  auto bitmap = Solid(4, 4, 0x0A000000);
  bitmap->SetPixel(2, 1, 0x09000000);
  TGSprite s;
  s.SetBitmap(*bitmap);
  EXPECT_TRUE(s.HitTestPoint({1, 1}));
  EXPECT_FALSE(s.HitTestPoint({2, 1}));  // alpha 9
  EXPECT_FALSE(s.HitTestPoint({0, 1}));  // the left edge is outside
  EXPECT_FALSE(s.HitTestPoint({1, 4}));
}

TEST_F(Sprites, LoadsByContentSavesPreparedAndWarnsWhenLarge) {
  auto source = Solid(3, 2, 0xFF102030);
  TGMemoryStream png;
  source->SaveToStream(png, ".png");
  png.SetPosition(0);
  TGSprite s;
  s.SetURL("odd\\name.jpg");  // the content decides, not the name
  s.LoadFromStream(png, nullptr);
  EXPECT_EQ(s.Size(), (TGVec3{3, 2, 0}));
  TGMemoryStream prepared;
  s.WritePrepared(prepared);
  EXPECT_EQ(prepared.Data().substr(0, 4), ".SPR");
  prepared.SetPosition(0);
  TGSprite again;
  again.LoadFromStream(prepared, nullptr);
  EXPECT_EQ(again.Texture().Bitmap().Width(), 3);

  std::vector<std::string> lines;
  TGLogSink old = SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  TGSprite wide;
  wide.SetURL("big.png");
  wide.SetBitmap(*Solid(4096, 100, 0xFF000000));
  SetLogSink(old);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Warning: big.png size is larger than 2048x1024 (4096x100)");
}

TEST_F(Sprites, SymbolsCloneFollowAndHitThroughTheirTransform) {
  auto sprite = Make(10, 10);
  sprite->SetURL("hero.png");
  TGSymbol symbol;
  symbol.SetGraphic(sprite.get());
  ASSERT_NE(symbol.Instance(), nullptr);
  EXPECT_NE(symbol.Instance(), sprite.get());
  EXPECT_EQ(symbol.Size(), (TGVec3{10, 10, 0}));
  symbol.SetPlacement(200, 100, 0.5f, 0.5f, 0, 2, 2);
  // Local (1, 1) is drawn at 200 + (1 - 5) * 2 = 192; HitTest takes local coordinates of
  // the symbol's parent, so screen-like points go through the inverse transform.
  EXPECT_TRUE(symbol.HitTestPoint({192, 92}));
  EXPECT_FALSE(symbol.HitTestPoint({100, 100}));
  symbol.Color = 0x80FFFFFF;
  Null().SpriteVertices.clear();
  symbol.Render();
  ASSERT_EQ(Null().SpriteVertices.size(), 6u);
  EXPECT_EQ(Null().SpriteVertices[0].color, 0x80FFFFFFu);
  EXPECT_FLOAT_EQ(Null().SpriteVertices[2].x, 200 - 10 - 1);  // (-0.5 - 5) * 2 + 200

  // A reload gives the picture new pixels; the symbol clones it again. (The new copy may
  // sit at the freed one's address, so the size tells, not the pointer.)
  sprite->SetBitmap(*Solid(16, 12, 0xFFFFFFFF));
  EXPECT_EQ(symbol.Size(), (TGVec3{10, 10, 0}));
  sprite->Notify(&ntReloaded);
  EXPECT_EQ(symbol.Size(), (TGVec3{16, 12, 0}));
  sprite.reset();  // the shared picture goes first
  EXPECT_EQ(symbol.Graphic(), nullptr);
  TGSymbol copy;
  copy.Assign(&symbol);
  EXPECT_EQ(copy.Color, 0x80FFFFFFu);
}

TEST_F(Sprites, TriangleListBoxAndDrawing) {
  TGTriList mesh;
  EXPECT_EQ(mesh.Origin.x, 3.4e38f);
  EXPECT_EQ(mesh.Size().x, -3.4e38f);
  mesh.AddVertex({1, 2, 0}, 0, 0);
  mesh.AddVertex({5, 2, 0}, 1, 0);
  mesh.AddVertex({1, 8, 0}, 0, 1);
  EXPECT_EQ(mesh.Origin, (TGVec3{1, 2, 0}));
  EXPECT_EQ(mesh.Size(), (TGVec3{5, 8, 0}));
  mesh.Texture().SetBitmap(*Solid(2, 2, 0xFFFFFFFF));
  Null().Calls.clear();
  mesh.Render();
  EXPECT_EQ(CountCalls("DrawPrimitive TriangleList 0 1"), 1);
  EXPECT_EQ(Device().StackDepth(), 0);
  EXPECT_EQ(Device().StageMode(0), 1);
}

TEST_F(Sprites, TriangleListGivenItsOwnTextureKeepsIt) {
  TGTriList mesh;
  mesh.AddVertex({0, 0, 0}, 0, 0);
  mesh.AddVertex({4, 0, 0}, 1, 0);
  mesh.AddVertex({0, 4, 0}, 0, 1);
  TGManagedTexture* own = &mesh.Texture();
  own->SetBitmap(*Solid(2, 2, 0xFFFFFFFF));
  mesh.SetTexture(own);
  EXPECT_EQ(&mesh.Texture(), own);
  Null().Calls.clear();
  mesh.Render();
  EXPECT_EQ(CountCalls("DrawPrimitive TriangleList 0 1"), 1);
  // Another texture replaces it and belongs to the mesh from then on.
  auto* other = new TGManagedTexture();
  mesh.SetTexture(other);
  EXPECT_EQ(&mesh.Texture(), other);
  EXPECT_EQ(other->Owner(), &mesh);
}

TEST_F(Sprites, ASymbolScaledToNothingHitsNothing) {
  auto sprite = Make(10, 10);
  TGSymbol symbol;
  symbol.SetGraphic(sprite.get());
  struct Case {
    float sx, sy;
  } cases[] = {{0, 0}, {0, 1}, {1, 0}, {1e-30f, 1e-30f}};
  for (const Case& c : cases) {
    symbol.SetPlacement(0, 0, 0, 0, 0, c.sx, c.sy);
    for (TGVec2 p : {TGVec2{5, 5}, TGVec2{0.5f, 0.5f}, TGVec2{0, 0}})
      EXPECT_FALSE(symbol.HitTestPoint(p)) << c.sx << " x " << c.sy << " at " << p.x << "," << p.y;
  }
  symbol.SetPlacement(0, 0, 0, 0, 0, 1, 1);
  EXPECT_TRUE(symbol.HitTestPoint({5, 5}));
}

TEST_F(Sprites, PicturesAreKeptCompressedWhenThatPays) {
  // Only held for uploading: compressed when zlib saves 8 KiB and 5 %, and prepared
  // (cached) in that form; small or noisy pictures stay raw.
  auto noise = std::make_unique<TGBitmap>();
  noise->SetSize(100, 100);
  uint32_t seed = 1;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) noise->SetPixel(x, y, seed = seed * 134775813 + 1);
  struct Case {
    const char* what;
    std::unique_ptr<TGBitmap> picture;
    uint8_t state;
  } cases[] = {{"large and plain", Solid(300, 200, 0xFF336699), 2},
               {"small", Solid(60, 60, 0xFF336699), 1},
               {"noise", std::move(noise), 1}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TGSprite s;
    s.SetBitmap(*c.picture);
    EXPECT_EQ(s.Texture().Bitmap().State(), c.state);
    EXPECT_EQ(c.picture->State(), 0);  // the caller's copy is left as it was
    TGMemoryStream prepared;
    s.WritePrepared(prepared);
    size_t raw = size_t(c.picture->Width()) * c.picture->Height() * 4;
    if (c.state == 2)
      EXPECT_LT(prepared.Data().size(), raw / 10);
    else
      EXPECT_GT(prepared.Data().size(), raw);
    prepared.SetPosition(0);
    TGSprite again;
    again.LoadFromStream(prepared, nullptr);
    EXPECT_EQ(again.Texture().Bitmap().State(), c.state);
    EXPECT_EQ(*again.Texture().Bitmap().Pixels(), *c.picture->Pixels());
  }
}

TEST_F(Sprites, QueuedSpritesDrawWithTheStateTheyWereQueuedUnder) {
  auto s = Make(8, 8);
  std::unique_ptr<TGSprite> t(static_cast<TGSprite*>(s->Clone(nullptr)));
  Null().Calls.clear();
  {
    TGBatchScope batch;
    s->Draw(0, 0, 0, 0, 0, 1, 1);
    // A point-filtered sprite: the linear one queued before it is drawn first, and the
    // point one is drawn before the filter goes back.
    t->DrawEx(0xFFFFFFFF, blKeep, 20, 0, 0, 0, 0, 1, 1, tfPoint);
    TGViewport clip{{0, 0, 100, 100}, 0, 1};
    Device().SetViewport(clip);
  }
  std::vector<std::string> order;
  for (const std::string& c : Null().Calls)
    if (c.rfind("DrawPrimitive", 0) == 0 || c.rfind("SetTextureFilter", 0) == 0 ||
        c.rfind("SetViewport", 0) == 0)
      order.push_back(c);
  EXPECT_EQ(order,
            (std::vector<std::string>{"DrawPrimitive TriangleList 0 2", "SetTextureFilter 0 2",
                                      "DrawPrimitive TriangleList 0 2", "SetTextureFilter 0 1",
                                      "SetViewport 0 0 100 100"}));
  EXPECT_EQ(Device().StackDepth(), 0);
}
