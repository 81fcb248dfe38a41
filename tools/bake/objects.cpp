// The hidden objects and tools of the demo's scenes: emoji from the system's colour emoji
// font, rendered with FreeType at the font's own size, then turned, scaled down with
// supersampling into the size the location gives the object, and toned to the scene's
// evening light so they sit in the painting instead of shining on it. What has no emoji
// (the chest and the crate, the lyre, the wreath, the oar, the crowbar, the medallion) is
// drawn or composed here.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "tools/bake/bake.h"
#include "tools/bake/canvas.h"
#include "tools/bake/paint.h"

namespace {

constexpr const char* kEmojiFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr const char* kEmojiPackage = "fonts-noto-color-emoji";

// A picture to place: premultiplied pixels, cropped to what is not transparent.
struct TSource {
  int w = 0, h = 0;
  std::vector<TRGBA> px;
  TRGBA At(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return {};
    return px[size_t(y) * size_t(w) + size_t(x)];
  }
  TRGBA Sample(float x, float y) const {  // bilinear, pixel centres at +0.5
    x -= 0.5f, y -= 0.5f;
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    float u = x - float(ix), v = y - float(iy);
    TRGBA a = At(ix, iy), b = At(ix + 1, iy), c = At(ix, iy + 1), d = At(ix + 1, iy + 1);
    auto lerp = [](TRGBA p, TRGBA q, float t) {
      return TRGBA{p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t,
                   p.a + (q.a - p.a) * t};
    };
    return lerp(lerp(a, b, u), lerp(c, d, u), v);
  }
};

class TEmojiFont {
 public:
  TEmojiFont() {
    if (!FileExists(kEmojiFont))
      throw EngineErrorFmt(
          "Font file \"%s\" not found; install the Debian package %s (./quill setup does)",
          kEmojiFont, kEmojiPackage);
    if (FT_Init_FreeType(&library_)) throw EngineError("FreeType could not be initialised");
    // A bitmap colour font: choose its one fixed size.
    if (FT_New_Face(library_, kEmojiFont, 0, &face_) || face_->num_fixed_sizes < 1 ||
        FT_Select_Size(face_, 0))
      throw EngineErrorFmt("FreeType cannot read the font \"%s\"; reinstall the package %s",
                           kEmojiFont, kEmojiPackage);
  }
  ~TEmojiFont() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  TEmojiFont(const TEmojiFont&) = delete;
  TEmojiFont& operator=(const TEmojiFont&) = delete;

  TSource Render(char32_t code) {
    FT_UInt index = FT_Get_Char_Index(face_, code);
    if (index == 0 || FT_Load_Glyph(face_, index, FT_LOAD_COLOR) ||
        (face_->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
         FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL)))
      throw EngineErrorFmt(
          "The emoji U+%X is not in \"%s\"; install a newer %s or choose another emoji",
          unsigned(code), kEmojiFont, kEmojiPackage);
    const FT_Bitmap& bm = face_->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA)
      throw EngineErrorFmt("The font \"%s\" has no colour pictures; reinstall the package %s",
                           kEmojiFont, kEmojiPackage);
    // Crop to the ink.
    int l = int(bm.width), t = int(bm.rows), r = -1, b = -1;
    auto pixel = [&bm](int x, int y) { return bm.buffer + y * bm.pitch + x * 4; };
    for (int y = 0; y < int(bm.rows); ++y)
      for (int x = 0; x < int(bm.width); ++x)
        if (pixel(x, y)[3] > 8)
          l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
    TSource s;
    if (r < 0) return s;
    s.w = r - l + 1, s.h = b - t + 1;
    s.px.resize(size_t(s.w) * size_t(s.h));
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        const unsigned char* p = pixel(l + x, t + y);  // premultiplied BGRA
        s.px[size_t(y) * size_t(s.w) + size_t(x)] = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f,
                                                     p[3] / 255.0f};
      }
    return s;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// How an object is toned to its scene: brightness, and a colour laid over it by luminance
// (a bronze helmet from a steel one, a dusk cast).
struct TTone {
  float Brightness = 0.9f;
  uint32_t Cast = 0xFFFFB878;  // the evening light
  float CastAmount = 0.12f;
  uint32_t Recolor = 0;  // 0: keep the colours
};

TRGBA Toned(TRGBA c, const TTone& tone) {
  if (tone.Recolor) {
    float lum = 0.3f * c.r + 0.55f * c.g + 0.15f * c.b;
    TRGBA metal = Rgba(tone.Recolor);
    c = {metal.r * lum * 1.6f, metal.g * lum * 1.6f, metal.b * lum * 1.6f, c.a};
  }
  TRGBA cast = Rgba(tone.Cast);
  c = {c.r * (1 - tone.CastAmount + tone.CastAmount * cast.r),
       c.g * (1 - tone.CastAmount + tone.CastAmount * cast.g),
       c.b * (1 - tone.CastAmount + tone.CastAmount * cast.b), c.a};
  return Shade(c, tone.Brightness);
}

// Draws `s` with its centre at (cx, cy), turned `angle` degrees clockwise and scaled by
// `scale`, 4 x 4 samples a pixel.
void Place(TCanvas& c, const TSource& s, float cx, float cy, float scale, float angle,
           const TTone& tone) {
  if (s.w == 0) return;
  float rad = angle * 3.14159265f / 180, cs = std::cos(rad), sn = std::sin(rad);
  float half = 0.5f * scale * std::hypot(float(s.w), float(s.h)) + 2;
  TBox box{int(cx - half), int(cy - half), int(cx + half + 1), int(cy + half + 1)};
  c.Fill(
      Everywhere,
      [&](float x, float y) {
        TRGBA sum{};
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i) {
            float dx = x - 0.5f + (float(i) + 0.5f) / 4 - cx,
                  dy = y - 0.5f + (float(j) + 0.5f) / 4 - cy;
            // back into the source: undo the turn, then the scale
            float sx = (dx * cs + dy * sn) / scale + float(s.w) / 2;
            float sy = (-dx * sn + dy * cs) / scale + float(s.h) / 2;
            TRGBA p = s.Sample(sx, sy);
            sum = {sum.r + p.r, sum.g + p.g, sum.b + p.b, sum.a + p.a};
          }
        if (sum.a <= 0) return TRGBA{};
        TRGBA straight{sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / 16};
        return Toned(straight, tone);
      },
      box);
}

// The scale at which `s`, turned by `angle`, fits a w x h box with a pixel to spare.
float FitScale(const TSource& s, int w, int h, float angle) {
  float rad = angle * 3.14159265f / 180, cs = std::fabs(std::cos(rad)),
        sn = std::fabs(std::sin(rad));
  float rw = float(s.w) * cs + float(s.h) * sn, rh = float(s.w) * sn + float(s.h) * cs;
  return std::min((float(w) - 2) / rw, (float(h) - 2) / rh);
}

struct TEmojiObject {
  const char* Path;  // under gfx/
  int W, H;          // the object's size in its location
  char32_t Code;
  float Angle;
  TTone Tone;
};

const TEmojiObject kEmojiObjects[] = {
    {"Athens/Objects/Amphora.png", 64, 64, 0x1F3FA, -9, {}},
    {"Athens/Objects/Owl.png", 40, 40, 0x1F989, 6, {0.82f}},
    {"Athens/Objects/Scroll.png", 60, 40, 0x1F4DC, 14, {}},
    {"Athens/Objects/Coin.png", 24, 24, 0x1FA99, -20, {}},
    {"Athens/Objects/Coin2.png", 24, 24, 0x1FA99, 35, {0.8f}},
    {"Athens/Objects/Olive.png", 58, 40, 0x1FAD2, -28, {0.85f, 0xFF8AA070, 0.2f}},
    {"Athens/Objects/Helmet.png", 60, 56, 0x1FA96, 12, {0.95f, 0xFFFFB878, 0.1f, 0xFFC8883A}},
    {"Athens/Objects/Sandal.png", 52, 30, 0x1FA74, 160, {0.85f}},
    {"Athens/Objects/OilLamp.png", 48, 40, 0x1FA94, -6, {}},
    {"Athens/Objects/Grapes.png", 44, 52, 0x1F347, 18, {0.88f}},
    {"Athens/Objects/BronzeKey.png", 40, 22, 0x1F5DD, -12, {0.95f, 0xFFFFB878, 0.1f, 0xFFD09040}},
    {"Athens/Objects/Anchor.png", 60, 60, 0x2693, -18, {0.8f, 0xFF8A9AC0, 0.25f}},
    {"Athens/Objects/Rope.png", 70, 40, 0x1FAA2, 8, {0.85f}},
    {"Athens/Objects/Shell.png", 26, 22, 0x1F41A, -15, {0.9f}},
    {"Athens/Objects/Shell2.png", 26, 22, 0x1F41A, 40, {0.8f}},
    {"Athens/Objects/Shell3.png", 26, 22, 0x1F41A, 170, {0.75f, 0xFF8A9AC0, 0.25f}},
    {"Athens/Objects/Crab.png", 44, 32, 0x1F980, 10, {0.85f}},
    {"Athens/Objects/Lantern.png", 34, 54, 0x1F3EE, 0, {1.0f, 0xFFFFC878, 0.2f}},
    {"Athens/Objects/Bucket.png", 46, 48, 0x1FAA3, -6, {0.8f, 0xFF8A9AC0, 0.2f, 0xFF9A7048}},
    {"Athens/Objects/Sponge.png", 40, 28, 0x1F9FD, 20, {0.85f, 0xFFFFB878, 0.15f, 0xFFC8A060}},
    {"Athens/Objects/SilverRing.png", 26, 24, 0x1F48D, -20, {1.0f, 0xFFFFFFFF, 0.0f, 0xFFC8D0DA}},
    {"Athens/Objects/ShipFigurine.png", 30, 30, 0x26F5, 0, {0.95f, 0xFFFFB878, 0.1f, 0xFFC08838}},
    {"Athens/Objects/BronzeTrident.png",
     40,
     44,
     0x1F531,
     15,
     {0.95f, 0xFFFFB878, 0.1f, 0xFFC88A3A}},
};

// ---- pictures with no emoji of their own

// A wooden chest with bronze bands: closed, or with its lid thrown back.
std::string Chest(bool open) {
  TCanvas c(96, 64);
  TRGBA wood = Rgba(0xFF6A4226), bronze = Rgba(0xFFB88A3C);
  auto boards = [=](float top, float bottom) {
    return [=](float x, float y) {
      float grain = Fbm(x / 30, y / 2.5f, 3, 7);
      float board = std::fmod((y - top) / ((bottom - top) / 3), 1.0f);
      return Shade(wood, (board < 0.08f ? 0.6f : 0.85f) + 0.3f * grain);
    };
  };
  float body = open ? 30 : 26;
  if (open) {  // the lid stands up behind, its inside in shadow
    c.Fill([](float x, float y) { return RoundRectDistance(x, y, 6, 2, 90, 30, 4); },
           [=](float x, float y) { return Shade(boards(2, 30)(x, y), 0.7f); });
    c.Fill([](float x, float y) { return RoundRectDistance(x, y, 10, 6, 86, 28, 3); },
           Rgba(0xFF3A2414));
  } else {
    c.Fill([](float x, float y) { return RoundRectDistance(x, y, 4, 4, 92, 30, 10); },
           boards(4, 30));
  }
  c.Fill([=](float x, float y) { return RoundRectDistance(x, y, 4, body, 92, 62, 3); },
         boards(body, 62));
  if (open)
    c.Fill([](float x, float y) { return RoundRectDistance(x, y, 8, 28, 88, 36, 2); },
           Rgba(0xFF1E120A));
  for (float x : {14.0f, 78.0f})
    c.Fill([=](float px,
               float py) { return RoundRectDistance(px, py, x, open ? 2 : 4, x + 6, 62, 1); },
           [=](float, float y) { return Shade(bronze, 0.8f + 0.3f * (1 - y / 64)); });
  c.Fill([=](float x, float y) { return RoundRectDistance(x, y, 4, body - 2, 92, body + 3, 1); },
         Shade(bronze, 0.9f));
  if (!open) {  // the lock plate with its keyhole
    c.Fill([](float x, float y) { return RoundRectDistance(x, y, 40, 22, 56, 42, 3); }, bronze);
    c.Fill([](float x, float y) { return CircleDistance(x, y, 48, 30, 2.5f); }, Rgba(0xFF1A100A));
    c.Fill([](float x, float y) { return RoundRectDistance(x, y, 47, 30, 49, 37, 0.5f); },
           Rgba(0xFF1A100A));
  }
  c.Border([=](float x, float y) { return RoundRectDistance(x, y, 4, body, 92, 62, 3); }, 1.2f,
           Rgba(0xFF2A1A0E));
  return c.Png();
}

// A crate of rough boards, nailed shut, or with its lid off and straw inside: 110 x 90.
std::string Crate(bool open) {
  TCanvas c(110, 90);
  TRGBA wood = Rgba(0xFF9A7448);
  auto boards = [=](float x, float y) {
    float board = std::fmod((y - 16) / 18.5f, 1.0f);
    return Shade(wood, (board < 0.07f ? 0.55f : 0.85f) + 0.3f * Fbm(x / 30, y / 2.5f, 3, 13));
  };
  // the front and the top in perspective
  c.Fill([](float x, float y) { return RoundRectDistance(x, y, 4, 16, 96, 88, 2); }, boards);
  c.Fill(
      [](float x, float y) {
        return PolygonDistance(x, y, {{96, 16}, {108, 4}, {108, 76}, {96, 88}});
      },
      [=](float x, float y) { return Shade(boards(x, y), 0.7f); });
  if (open) {
    c.Fill(
        [](float x, float y) {
          return PolygonDistance(x, y, {{4, 16}, {16, 4}, {108, 4}, {96, 16}});
        },
        Rgba(0xFF2A1C10));
    c.Fill(
        [](float x, float y) {  // straw heaped in the opening
          return PolygonDistance(x, y, {{8, 16}, {20, 8}, {50, 5}, {80, 9}, {104, 6}, {96, 16}});
        },
        [](float x, float y) {
          float strand = std::fabs(std::sin(x * 0.8f + y * 2.1f + 6 * Fbm(x / 6, y / 6, 2, 21)));
          return Shade(Rgba(0xFFE0C070), 0.65f + 0.4f * strand);
        });
  } else {
    c.Fill(
        [](float x, float y) {
          return PolygonDistance(x, y, {{4, 16}, {16, 4}, {108, 4}, {96, 16}});
        },
        [=](float x, float y) { return Shade(boards(x, y + 7), 1.05f); });
  }
  for (float x : {10.0f, 90.0f})  // corner posts and nails
    c.Fill([=](float px, float py) { return RoundRectDistance(px, py, x - 4, 16, x + 4, 88, 1); },
           [=](float px, float py) { return Shade(boards(px, py), 0.8f); });
  c.Fill([](float x, float y) { return StrokeDistance(x, y, 12, 22, 88, 82, 7); },
         [=](float x, float y) { return Shade(boards(x, y), 0.75f); });
  for (float y : {24.0f, 48.0f, 72.0f})
    for (float x : {10.0f, 90.0f})
      c.Fill([=](float px, float py) { return CircleDistance(px, py, x, y, 1.5f); },
             Rgba(0xFF3A3A40));
  c.Border([](float x, float y) { return RoundRectDistance(x, y, 4, 16, 96, 88, 2); }, 1,
           Rgba(0xFF3A2614));
  return c.Png();
}

// A long oar, blade to the right: 110 x 28.
std::string Oar() {
  TCanvas c(110, 28);
  TRGBA wood = Rgba(0xFFB08050);
  c.Fill([](float x, float y) { return StrokeDistance(x, y, 4, 14, 80, 14, 5); },
         [=](float x, float y) {
           return Shade(wood, 0.8f + 0.3f * Fbm(x / 12, y, 2, 31) + 0.15f * (16 - y) / 5);
         });
  c.Fill([](float x, float y) { return RoundRectDistance(x, y, 72, 5, 106, 23, 8); },
         [=](float x, float y) { return Shade(wood, 0.85f + 0.3f * Fbm(x / 14, y / 3, 3, 33)); });
  c.Fill([](float x, float y) { return StrokeDistance(x, y, 3, 14, 14, 14, 6); }, Rgba(0xFF5A3A22));
  c.Border([](float x, float y) { return RoundRectDistance(x, y, 72, 5, 106, 23, 8); }, 1,
           Rgba(0xFF5A3A22));
  return c.Png();
}

// An iron crowbar with its bent, split end to the left: 72 x 20.
std::string Crowbar() {
  TCanvas c(72, 20);
  auto bar = [](float x, float y) {
    return std::min({StrokeDistance(x, y, 14, 10, 68, 10, 4.5f),
                     StrokeDistance(x, y, 14, 10, 6, 4, 4.5f),
                     StrokeDistance(x, y, 6, 4, 2, 6, 3.5f)});
  };
  c.Fill(bar, [](float x, float y) {
    TRGBA iron = Mix(Rgba(0xFF9AA0A8), Rgba(0xFF3A4048), std::fabs(y - 9) / 3);
    return Shade(iron, 0.85f + 0.25f * Fbm(x / 4, y, 2, 41));
  });
  return c.Png();
}

// A lyre: two curved horns of dark wood, a crossbar, strings and a sound box.
std::string Lyre() {
  TCanvas c(48, 64);
  TRGBA horn = Rgba(0xFF5A3418), gold = Rgba(0xFFD0A048);
  auto arm = [](float side) {
    return [side](float x, float y) {
      // a horn bowing out and back: a thick stroke along a curve, as segments
      float d = 1e9f;
      float px = 24 + side * 8, py = 54;
      for (int i = 1; i <= 12; ++i) {
        float t = float(i) / 12;
        float qx = 24 + side * (8 + 12 * std::sin(t * 2.6f) - 2 * t), qy = 54 - 50 * t;
        d = std::min(d, StrokeDistance(x, y, px, py, qx, qy, 4.5f - 1.5f * t));
        px = qx, py = qy;
      }
      return d;
    };
  };
  c.Fill(arm(-1),
         [=](float x, float y) { return Shade(horn, 0.8f + 0.4f * Fbm(x / 3, y / 6, 2, 3)); });
  c.Fill(arm(1),
         [=](float x, float y) { return Shade(horn, 0.8f + 0.4f * Fbm(x / 3, y / 6, 2, 5)); });
  c.Fill([](float x, float y) { return StrokeDistance(x, y, 10, 12, 38, 12, 3.5f); }, gold);
  for (int i = 0; i < 5; ++i) {
    float x = 18 + i * 3.0f;
    c.Fill([=](float px, float py) { return StrokeDistance(px, py, x, 12, x, 52, 0.8f); },
           Rgba(0xFFF0E0B0));
  }
  c.Fill([](float x, float y) { return RoundRectDistance(x, y, 12, 50, 36, 62, 5); },
         [=](float x, float y) {
           return Shade(Rgba(0xFF8A5A2A), 0.8f + 0.3f * Fbm(x / 8, y / 2, 2, 9));
         });
  c.Fill([](float x, float y) { return RoundRectDistance(x, y, 14, 52, 34, 54, 1); }, gold);
  return c.Png();
}

// A laurel wreath: two branches of leaves rising from a ribbon at the bottom and nearly
// meeting at the top, each leaf pointing along the ring.
std::string Laurel() {
  TCanvas c(56, 44);
  for (int side = -1; side <= 1; side += 2) {
    c.Fill(
        [=](float x, float y) {  // the twig
          float u = (x - 28) / 19, v = (y - 22) / 15;
          float ring = (std::sqrt(u * u + v * v) - 1) * 15;
          return std::max(std::fabs(ring) - 0.7f, float(-side) * (x - 28) - 2);
        },
        Rgba(0xFF5A4A24));
    for (int i = 0; i < 9; ++i) {
      float t = (float(i) + 0.5f) / 9;
      float a = 3.14159f * (0.12f + 0.8f * t);  // from the bottom (0) over to the top (pi)
      float out = i % 2 ? 3.0f : -3.0f;         // leaves alternate outside and inside
      float cx = 28 + float(side) * (19 + out) * std::sin(a), cy = 22 + (15 + out) * std::cos(a);
      float dx = float(side) * std::cos(a), dy = -std::sin(a) * 0.8f;
      float len = std::hypot(dx, dy);
      dx /= len, dy /= len;
      // turn each leaf a little away from the twig
      float tilt = (i % 2 ? 0.5f : -0.5f) * float(side);
      float ux = dx * std::cos(tilt) - dy * std::sin(tilt),
            uy = dx * std::sin(tilt) + dy * std::cos(tilt);
      TRGBA green = Mix(Rgba(0xFF3E5A24), Rgba(0xFF7E9A48), float(i % 3) / 2);
      c.Fill(
          [=](float x, float y) {
            float u = (x - cx) * ux + (y - cy) * uy, v = -(x - cx) * uy + (y - cy) * ux;
            return (std::sqrt(u * u / 30.0f + v * v / 5.0f) - 1) * 2.2f;
          },
          [=](float x, float y) {
            float v = -(x - cx) * uy + (y - cy) * ux;
            return std::fabs(v) < 0.4f ? Shade(green, 0.7f) : Shade(green, 1 - 0.15f * v);
          },
          {int(cx - 8), int(cy - 8), int(cx + 9), int(cy + 9)});
    }
  }
  c.Fill([](float x, float y) { return StrokeDistance(x, y, 23, 38, 33, 38, 3); },
         Rgba(0xFFB8902C));  // the ribbon where the branches meet
  return c.Png();
}

// The archivist's medallion: a gold disc with the owl struck into it.
std::string OwlMedallion(const TSource& owl) {
  TCanvas c(32, 32);
  c.Fill([](float x, float y) { return CircleDistance(x, y, 16, 16, 15); },
         [](float x, float y) {
           float lit = 0.75f + 0.45f * (1 - (x + y) / 64);
           return Shade(Rgba(0xFFE0B040), lit);
         });
  c.Border([](float x, float y) { return CircleDistance(x, y, 16, 16, 15); }, 2, Rgba(0xFF9A6A18));
  Place(c, owl, 16, 16.5f, 20.0f / float(std::max(owl.w, owl.h)), 0,
        {1.0f, 0xFFE0B040, 0.0f, 0xFFB8802A});
  return c.Png();
}

}  // namespace

void PlanObjects(TBaker&, std::vector<TBakeJob>& jobs) {
  for (const TEmojiObject& o : kEmojiObjects) {
    TBakeJob job;
    job.Name = "gfx/" + std::string(o.Path);
    job.Inputs = {kEmojiFont};
    job.Outputs = {job.Name};
    job.Run = [o](TBaker& b, const TBakeJob& j) {
      TEmojiFont font;
      TSource s = font.Render(o.Code);
      TCanvas c(o.W, o.H);
      Place(c, s, float(o.W) / 2, float(o.H) / 2, FitScale(s, o.W, o.H, o.Angle), o.Angle, o.Tone);
      b.WriteOutput(j.Outputs[0], c.Png());
    };
    jobs.push_back(std::move(job));
  }
  AddPictureJob(jobs, "gfx/Athens/Objects/Chest.png", [] { return Chest(false); });
  AddPictureJob(jobs, "gfx/Athens/Objects/ChestOpen.png", [] { return Chest(true); });
  AddPictureJob(jobs, "gfx/Athens/Objects/Lyre.png", Lyre);
  AddPictureJob(jobs, "gfx/Athens/Objects/Crate.png", [] { return Crate(false); });
  AddPictureJob(jobs, "gfx/Athens/Objects/CrateOpen.png", [] { return Crate(true); });
  AddPictureJob(jobs, "gfx/Athens/Objects/Oar.png", Oar);
  AddPictureJob(jobs, "gfx/Athens/Objects/Crowbar.png", Crowbar);
  AddPictureJob(jobs, "gfx/Athens/Objects/Laurel.png", Laurel);
  AddPictureJob(jobs, "gfx/Athens/Objects/OwlMedallion.png", [] {
    TEmojiFont font;
    return OwlMedallion(font.Render(0x1F989));
  });
  jobs.back().Inputs = {kEmojiFont};
}
