// The demo's scene backgrounds, painted in code at 800 x 600: the agora of Athens at dusk and
// its harbour at nightfall. Each is built back to front (sky, far hills, town, the near
// buildings and props, the ground), then lit (lamp glows, the low sun, haze with distance)
// and graded. The hidden objects are separate pictures placed by the location files, so the
// painting leaves them room and gives them company: clutter of similar size and colour.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/bake/bake.h"
#include "tools/bake/canvas.h"
#include "tools/bake/paint.h"

namespace {

constexpr int kW = 800, kH = 600;
constexpr int kJpegQuality = 90;

using TPoly = std::vector<TPoint2>;

void Poly(TCanvas& c, const TPoly& p, const TCanvas::TPaint& paint) {
  c.Fill([&p](float x, float y) { return PolygonDistance(x, y, p); }, paint, BoxAround(p));
}
void Poly(TCanvas& c, const TPoly& p, TRGBA color) {
  Poly(c, p, [color](float, float) { return color; });
}
void Rect(TCanvas& c, float l, float t, float r, float b, const TCanvas::TPaint& paint) {
  Poly(c, {{l, t}, {r, t}, {r, b}, {l, b}}, paint);
}
void Rect(TCanvas& c, float l, float t, float r, float b, TRGBA color) {
  Rect(c, l, t, r, b, [color](float, float) { return color; });
}
void Ellipse(TCanvas& c, float cx, float cy, float rx, float ry, const TCanvas::TPaint& paint) {
  float k = std::min(rx, ry);
  c.Fill(
      [=](float x, float y) {
        float u = (x - cx) / rx, v = (y - cy) / ry;
        return (std::sqrt(u * u + v * v) - 1) * k;
      },
      paint, {int(cx - rx - 2), int(cy - ry - 2), int(cx + rx + 3), int(cy + ry + 3)});
}
void Ellipse(TCanvas& c, float cx, float cy, float rx, float ry, TRGBA color) {
  Ellipse(c, cx, cy, rx, ry, [color](float, float) { return color; });
}
void Line(TCanvas& c, float ax, float ay, float bx, float by, float width, TRGBA color) {
  c.Fill([=](float x, float y) { return StrokeDistance(x, y, ax, ay, bx, by, width); },
         [color](float, float) { return color; },
         {int(std::min(ax, bx) - width - 2), int(std::min(ay, by) - width - 2),
          int(std::max(ax, bx) + width + 3), int(std::max(ay, by) + width + 3)});
}
// A soft, round pool of light or shade: alpha falls from `strength` at the centre to 0 at
// the radius.
void Glow(TCanvas& c, float cx, float cy, float rx, float ry, TRGBA color, float strength) {
  Ellipse(c, cx, cy, rx, ry, [=](float x, float y) {
    float u = (x - cx) / rx, v = (y - cy) / ry;
    float d = std::sqrt(u * u + v * v);
    return Faded(color, strength * (1 - Smooth(0, 1, d)) * (1 - Smooth(0, 1, d)));
  });
}
// Light added to what is painted (a lamp's glow brightens rather than covers).
void AddLight(TCanvas& c, float cx, float cy, float radius, TRGBA light, float strength) {
  c.Filter(
      [=](float x, float y, TRGBA p) {
        float d = std::hypot(x - cx, y - cy) / radius;
        float k = strength * std::pow(std::max(0.0f, 1 - d), 2.2f);
        return Lit(p, Mix(light, Rgba(0xFFFFFFFF), 0.0f), k);
      },
      {int(cx - radius), int(cy - radius), int(cx + radius + 1), int(cy + radius + 1)});
}
// The last pass over a scene: haze along the horizon, a vignette and a touch of grain, so
// flat areas do not band.
struct TGrade {
  float HazeY, HazeWidth, Haze;
  TRGBA HazeColor;
  float VignetteX, VignetteY, Vignette;
  uint32_t GrainSeed;
};
void Grade(TCanvas& c, const TGrade& g) {
  c.Filter([&g](float x, float y, TRGBA p) {
    p = Mix(p, g.HazeColor, std::exp(-std::pow((y - g.HazeY) / g.HazeWidth, 2.0f)) * g.Haze);
    float u = (x - kW / 2) / g.VignetteX, v = (y - kH / 2) / g.VignetteY;
    p = Shade(p, 1 - g.Vignette * (u * u + v * v));
    float grain = (Hash2(int(x), int(y), g.GrainSeed) - 0.5f) * 0.03f;
    return TRGBA{p.r + grain, p.g + grain, p.b + grain, 1};
  });
}
// A ridge line across the picture from smooth noise: y = base + amplitude x noise.
TPoly Ridge(float base, float amplitude, float scale, uint32_t seed, float bottom) {
  TPoly p{{-2, bottom}};
  for (int x = -2; x <= kW + 2; x += 4)
    p.push_back({float(x), base - amplitude * Fbm(float(x) / scale, 0.5f, 4, seed)});
  p.push_back({float(kW + 2), bottom});
  return p;
}
// A column: shaft with a light and a shadow side, capital and base.
void Column(TCanvas& c, float cx, float top, float bottom, float width, TRGBA stone, float light) {
  float h = width / 2;
  Rect(c, cx - h, top + 6, cx + h, bottom - 5, [=](float x, float) {
    float u = (x - (cx - h)) / width;  // 0 at the left edge
    float shade = 0.55f + 0.6f * std::pow(std::sin(u * 3.14159f), 0.8f) * (0.6f + light * u);
    // flutes: faint vertical grooves
    shade *= 0.93f + 0.07f * std::cos(u * 6.2832f * 4);
    return Shade(stone, shade);
  });
  Rect(c, cx - h - 3, top, cx + h + 3, top + 6, Shade(stone, 1.05f));
  Rect(c, cx - h - 4, bottom - 5, cx + h + 4, bottom, Shade(stone, 0.9f));
}

// ---- the agora at dusk

std::string Agora() {
  TCanvas c(kW, kH);
  const TRGBA sunColor = Rgba(0xFFFFC27A);
  const float sunX = 585, sunY = 262;
  // Sky: night blue above, rose, then gold at the horizon.
  c.Filter([](float, float y, TRGBA) {
    return Ramp({{0, 0xFF1C1F4A},
                 {110, 0xFF4A3C74},
                 {190, 0xFFA85A7A},
                 {245, 0xFFE88A5C},
                 {285, 0xFFFFC07A}},
                y);
  });
  // The sun low behind the hills and its haze.
  Glow(c, sunX, sunY, 300, 170, Rgba(0xFFFFB070), 0.55f);
  Ellipse(c, sunX, sunY, 20, 20, Rgba(0xFFFFF0C8));
  // Long clouds, lit from below.
  c.Fill(Everywhere,
         [](float x, float y) {
           float band = Smooth(40, 90, y) * (1 - Smooth(180, 235, y));
           float n = Fbm(x / 260, y / 26, 5, 11);
           float d = Smooth(0.52f, 0.7f, n) * band;
           TRGBA body = Mix(Rgba(0xFF3E2E5E), Rgba(0xFFE08A78), Smooth(70, 220, y));
           float rim = Smooth(0.6f, 0.75f, Fbm(x / 260, (y - 3) / 26, 5, 11));
           body = Mix(body, Rgba(0xFFFFC690), (d - rim) * 0.8f);
           return Faded(body, d * 0.85f);
         },
         {0, 30, kW, 240});

  // Far mountains in haze, then the hill of the temple.
  Poly(c, Ridge(262, 40, 180, 3, 330),
       [](float, float y) { return Mix(Rgba(0xFF9A6A8C), Rgba(0xFFD89084), Smooth(220, 300, y)); });
  TPoly hill{{300, 330}, {350, 240}, {392, 186}, {430, 150},
             {560, 146}, {600, 176}, {640, 240}, {680, 330}};
  Poly(c, hill, [=](float x, float y) {
    float n = Fbm(x / 30, y / 30, 4, 21);
    TRGBA rock = Mix(Rgba(0xFF6E4A5E), Rgba(0xFF8E5E62), n);
    // the sun grazes the right-hand slope
    float rim = Smooth(480, 620, x) * (1 - Smooth(160, 260, y));
    return Lit(rock, sunColor, rim * 0.25f);
  });
  // Walls along the top of the hill.
  Rect(c, 436, 142, 556, 152, Rgba(0xFF85586A));
  for (int i = 0; i < 15; ++i) Rect(c, 438 + i * 8.0f, 139, 442 + i * 8.0f, 143, Rgba(0xFF85586A));
  // The temple: steps, columns, beam and pediment, warm on its sunward side.
  TRGBA marble = Rgba(0xFFC99A8A);
  Rect(c, 452, 134, 546, 142, Shade(marble, 0.9f));
  Rect(c, 456, 130, 542, 135, marble);
  for (int i = 0; i < 8; ++i) {
    float x = 460 + i * 10.6f;
    Rect(c, x, 110, x + 5, 130,
         [=](float px, float) { return Lit(Shade(marble, 0.8f), sunColor, 0.3f * (px - x) / 5); });
  }
  Rect(c, 454, 103, 544, 111, marble);
  Poly(c, {{452, 104}, {499, 91}, {546, 104}}, Shade(marble, 1.05f));
  Poly(c, {{464, 102}, {499, 94}, {534, 102}}, Shade(marble, 0.78f));

  // The lower town: house fronts and roofs in the evening shade, windows lit.
  for (int i = 0; i < 22; ++i) {
    float x = -20 + i * 40 + Hash2(i, 1, 5) * 18;
    float w = 40 + Hash2(i, 2, 5) * 34, top = 252 + Hash2(i, 3, 5) * 30;
    TRGBA wall = Mix(Rgba(0xFFB08478), Rgba(0xFFD8AC8C), Hash2(i, 4, 5));
    Rect(c, x, top, x + w, 330,
         [=](float px, float) { return Lit(Shade(wall, 0.72f), sunColor, 0.18f * (px - x) / w); });
    Poly(c, {{x - 4, top}, {x + w / 2, top - 12 - Hash2(i, 6, 5) * 6}, {x + w + 4, top}},
         Rgba(0xFF8A4636));
    if (Hash2(i, 7, 5) > 0.35f)
      Rect(c, x + w * 0.3f, top + 12, x + w * 0.3f + 6, top + 20, Rgba(0xFFFFC86A));
    if (Hash2(i, 8, 5) > 0.5f)
      Rect(c, x + w * 0.65f, top + 14, x + w * 0.65f + 5, top + 22, Rgba(0xFFFFB050));
  }
  // Cypresses between the houses.
  for (float x : {48.0f, 236.0f, 512.0f, 548.0f}) {
    Ellipse(c, x, 262, 9, 44, [=](float px, float py) {
      float n = Fbm(px / 4, py / 5, 3, 31);
      return Mix(Rgba(0xFF1E2E22), Rgba(0xFF3C5236), n);
    });
  }

  // The ground: the paved square in perspective, warm near the light, dark at the front.
  c.Fill([](float, float y) { return 300 - y; },
         [](float x, float y) {
           float depth = (y - 296) / 304;  // 0 at the back, 1 at the front
           TRGBA stone = Mix(Rgba(0xFFC8987A), Rgba(0xFF7A5A44), std::pow(depth, 0.8f));
           float n = Fbm(x / 14, y / 9, 4, 41);
           return Shade(stone, (0.86f + 0.24f * n) * PavingShade(x, y, 268, 420, 1800, 3.6f, 43));
         },
         {0, 296, kW, kH});

  // The olive tree on the left: a twisted trunk and a silvery crown.
  TRGBA bark = Rgba(0xFF4A3A2E);
  Poly(c,
       {{128, 338},
        {140, 300},
        {150, 250},
        {142, 208},
        {160, 200},
        {166, 248},
        {176, 300},
        {192, 338}},
       [=](float x, float y) { return Shade(bark, 0.8f + 0.4f * Fbm(x / 3, y / 12, 3, 51)); });
  Line(c, 152, 214, 96, 160, 9, bark);
  Line(c, 160, 206, 230, 150, 8, bark);
  Line(c, 150, 210, 150, 120, 7, bark);
  Line(c, 226, 154, 262, 128, 5, bark);
  Line(c, 98, 162, 70, 138, 5, bark);
  Ellipse(c, 160, 344, 62, 10, Faded(Rgba(0xFF1A120C), 0.45f));
  c.Fill(Everywhere,
         [](float x, float y) {
           float cx = (x - 165) / 128, cy = (y - 138) / 82;
           float blob = 1 - std::sqrt(cx * cx + cy * cy * 1.1f);
           float n = Fbm(x / 26, y / 22, 5, 61);
           float d = Smooth(0.0f, 0.14f, blob + (n - 0.5f) * 0.8f);
           float leaf = Fbm(x / 5, y / 4, 3, 67);
           TRGBA green = Mix(Rgba(0xFF2E3E2A), Rgba(0xFF8A9A6A),
                             leaf * Smooth(220, 60, y + (x - 200) * 0.3f));
           green = Lit(green, Rgba(0xFFFFB070),
                       Smooth(0.55f, 0.9f, leaf) * Smooth(140, 290, x) * 0.25f);
           return Faded(green, d * Smooth(0.25f, 0.45f, leaf + 0.2f));
         },
         {30, 40, 310, 240});

  // The stoa on the right: a roof beam over columns and a shadowed back wall.
  TRGBA wallStone = Rgba(0xFF8C6C5C);
  Rect(c, 560, 60, 745, 318, [=](float x, float y) {
    float n = Fbm(x / 18, y / 12, 4, 71);
    return Shade(wallStone, 0.45f + 0.2f * n + 0.1f * Smooth(60, 300, y));
  });
  Rect(c, 552, 44, 752, 62, Rgba(0xFFB88A6E));
  Rect(c, 552, 62, 752, 70, Rgba(0xFF8A6250));
  for (int i = 0; i < 14; ++i) Rect(c, 556 + i * 14.0f, 40, 564 + i * 14.0f, 44, Rgba(0xFFB88A6E));
  // a bracket for a statue and a shelf of wares at the back
  Rect(c, 676, 128, 744, 134, Rgba(0xFFA07A60));
  Rect(c, 684, 174, 760, 180, Rgba(0xFF6E4A32));
  for (int i = 0; i < 5; ++i) {  // pots on the shelf
    float x = 690 + i * 14.0f;
    Ellipse(c, x + 4, 168, 5, 6, Mix(Rgba(0xFF9A5A3A), Rgba(0xFF6A7A8A), Hash2(i, 0, 9)));
  }
  for (float x : {580.0f, 640.0f}) Column(c, x, 70, 318, 18, Rgba(0xFFD8B49A), 0.3f);
  Ellipse(c, 610, 320, 70, 6, Faded(Rgba(0xFF1A120C), 0.35f));

  // The gate to the harbour at the right edge: an arch with the blue of the sea beyond.
  Rect(c, 742, 110, 800, 380, [](float x, float y) {
    return Shade(Rgba(0xFFA88470), 0.55f + 0.25f * Fbm(x / 10, y / 8, 3, 81));
  });
  c.Fill(
      [](float x, float y) {
        float arch = y < 206 ? std::hypot(x - 786, y - 206) - 34 : std::fabs(x - 786) - 34;
        return std::max(arch, 172 - y);
      },
      [](float, float y) {
        return Ramp({{172, 0xFF8AA8C8}, {260, 0xFF4A6A9A}, {300, 0xFF2A4A7A}, {370, 0xFF6A5A4A}},
                    y);
      },
      {752, 170, kW, 372});
  Line(c, 752, 300, 800, 300, 2, Rgba(0xFFE0B080));  // the sea's line through the gate

  // The market stall: posts, a striped awning, the counter with its wares.
  TRGBA wood = Rgba(0xFF5A3A24);
  Rect(c, 296, 150, 304, 360, wood);
  Rect(c, 556, 150, 564, 360, wood);
  c.Fill(
      [](float x, float y) {
        float scallop = 200 + 6 * std::fabs(std::sin((x - 290) * 3.14159f / 30));
        return std::max({140 - y + (x - 300) * 0.0f, y - scallop, 284 - x, x - 576});
      },
      [](float x, float y) {
        bool red = int(std::floor((x - 284) / 30)) % 2 == 0;
        TRGBA cloth = red ? Rgba(0xFFA83A30) : Rgba(0xFFE8D4A8);
        float fold = 0.85f + 0.15f * std::cos((x - 284) * 3.14159f / 15);
        return Shade(cloth, fold * (0.75f + 0.3f * Smooth(140, 200, y)));
      },
      {280, 136, 580, 210});
  // The stall's sign pole over the awning: a crossbar with a cord and a painted plaque.
  Rect(c, 426, 50, 432, 142, wood);
  Line(c, 318, 58, 440, 58, 5, wood);
  Line(c, 358, 58, 358, 66, 1.5f, Rgba(0xFF2A2018));
  Line(c, 404, 58, 404, 68, 1.5f, Rgba(0xFF2A2018));
  Rect(c, 390, 68, 420, 100, Rgba(0xFF3A5A80));
  Ellipse(c, 405, 84, 9, 9, Rgba(0xFFE8C060));    // a sun painted on it
  Rect(c, 310, 292, 550, 300, Rgba(0xFF7A5434));  // counter top
  Rect(c, 314, 300, 546, 352, [](float x, float y) {
    float plank = std::fmod((y - 300) / 13, 1.0f);
    float n = Fbm(x / 40, y / 3, 3, 91);
    return Shade(Rgba(0xFF6A4428), (plank < 0.08f ? 0.6f : 0.85f) + 0.2f * n);
  });
  // Baskets and jars on the counter and along it.
  auto basket = [&c](float cx, float cy, float r, uint32_t fruit) {
    Ellipse(c, cx, cy - r * 0.3f, r * 0.9f, r * 0.45f, Rgba(fruit));
    for (int i = 0; i < 5; ++i)
      Ellipse(c, cx - r * 0.6f + i * r * 0.3f, cy - r * 0.45f - (i % 2) * 3, r * 0.22f, r * 0.2f,
              Shade(Rgba(fruit), 1.15f - 0.1f * (i % 3)));
    Rect(c, cx - r, cy - r * 0.3f, cx + r, cy + r * 0.35f, [=](float x, float y) {
      float weave = 0.8f + 0.2f * std::sin(x * 1.6f) * std::sin(y * 1.6f);
      return Shade(Rgba(0xFFB08448), weave);
    });
  };
  basket(340, 286, 18, 0xFFD88A2A);
  basket(384, 288, 14, 0xFF7A2A4A);
  basket(536, 288, 16, 0xFFB8C040);
  Ellipse(c, 600, 372, 20, 26, Rgba(0xFF8A4A2E));  // a big jar by the stoa
  Rect(c, 592, 340, 608, 350, Rgba(0xFF7A3E26));
  // Crates stacked by the stall, one holding grapes' company: figs.
  Rect(c, 572, 330, 648, 392, [](float x, float y) {
    float slat = std::fmod((y - 330) / 15.5f, 1.0f);
    return Shade(Rgba(0xFF8A6038),
                 (slat < 0.1f ? 0.55f : 0.9f) + 0.15f * Fbm(x / 30, y / 3, 3, 95));
  });
  for (int i = 0; i < 6; ++i) Ellipse(c, 582 + i * 12.0f, 328, 6, 5, Rgba(0xFF5A2A4A));
  // Amphorae leaning by the tree: the kin of the one to find.
  for (int i = 0; i < 3; ++i) {
    float x = 18 + i * 22.0f + (i > 1 ? 62.0f : 0.0f), y = 298 + (i % 2) * 5.0f;
    Ellipse(c, x, y, 10, 18, Rgba(0xFF9A5634));
    Rect(c, x - 4, y - 26, x + 4, y - 14, Rgba(0xFF8A4A2C));
    Line(c, x - 7, y - 22, x - 10, y - 10, 2, Rgba(0xFF7A4026));
  }
  // Sacks and a low wall at the front left.
  Ellipse(c, 250, 432, 30, 20, Rgba(0xFFB8A07A));
  Ellipse(c, 286, 440, 24, 16, Rgba(0xFFA8906A));
  Rect(c, 0, 440, 180, 470, [](float x, float y) {
    float n = Fbm(x / 12, y / 6, 4, 99);
    float course = std::fmod((x + (y > 455 ? 14 : 0)) / 28, 1.0f);
    return Shade(Rgba(0xFF9C7C60),
                 (course < 0.06f || std::fabs(y - 455) < 1 ? 0.6f : 0.8f) + 0.25f * n);
  });

  // Pots by the counter, a broom at the stoa, pebbles and fallen leaves over the paving.
  for (int i = 0; i < 3; ++i) {
    float x = 330 + i * 20.0f, y = 376 + (i % 2) * 5.0f, r = 8 + (i % 3) * 2.0f;
    Ellipse(c, x, y, r, r * 1.1f, Mix(Rgba(0xFF9A5030), Rgba(0xFF6A5A4A), Hash2(i, 1, 13)));
    Ellipse(c, x, y - r, r * 0.5f, 2, Rgba(0xFF3A2418));
  }
  Line(c, 548, 250, 566, 372, 3, Rgba(0xFF7A5A32));
  c.Fill(
      [](float x, float y) {
        return PolygonDistance(x, y, {{558, 356}, {576, 356}, {584, 390}, {556, 390}});
      },
      [](float x, float y) {
        return Shade(Rgba(0xFFC8A860), 0.7f + 0.4f * std::fabs(std::sin(x * 1.3f + y * 0.2f)));
      });
  c.Filter(
      [](float x, float y, TRGBA p) {
        int cx = int(x) / 9, cy = int(y) / 7;
        float h = Hash2(cx, cy, 17);
        if (h < 0.965f) return p;
        float px = (float(cx) + 0.5f) * 9, py = (float(cy) + 0.5f) * 7;
        float d = std::hypot((x - px) / 2.2f, (y - py) / 1.4f);
        TRGBA speck = h > 0.99f ? Rgba(0xFF7A8A4A)
                                : Mix(Rgba(0xFFD8C0A0), Rgba(0xFF5A4434), Hash2(cx, cy, 19));
        return Mix(p, speck, 1 - Smooth(0.6f, 1.0f, d));
      },
      {0, 330, kW, kH});

  // Light: the hanging lamp by the stall and a brazier, then the low sun over everything.
  AddLight(c, 284, 208, 170, Rgba(0xFFFFB060), 0.55f);
  AddLight(c, 470, 330, 140, Rgba(0xFFFF9A50), 0.22f);
  AddLight(c, 780, 250, 120, Rgba(0xFF8AB0E0), 0.18f);
  c.Filter([=](float x, float y, TRGBA p) {
    float sun = std::exp(-std::pow(std::hypot(x - sunX, (y - sunY) * 1.4f) / 360, 2.0f));
    return Lit(p, sunColor, 0.12f * sun);
  });
  Grade(c, {280, 60, 0.12f, Rgba(0xFFF0A878), 520, 420, 0.4f, 7});
  return c.Jpeg(kJpegQuality);
}

// ---- the harbour at nightfall

std::string Harbour() {
  TCanvas c(kW, kH);
  const float horizon = 268;
  auto sky = [](float y) {
    return Ramp({{0, 0xFF0E1636},
                 {120, 0xFF24386A},
                 {200, 0xFF5E5488},
                 {250, 0xFFC87A74},
                 {268, 0xFFF2B074}},
                y);
  };
  c.Filter([&](float, float y, TRGBA) { return sky(y); });
  // Stars in the upper sky, the moon and its halo.
  c.Filter(
      [](float x, float y, TRGBA p) {
        float h = Hash2(int(x), int(y), 3);
        float fade = 1 - Smooth(60, 170, y);
        if (h > 0.9985f) p = Mix(p, Rgba(0xFFFFF6E0), fade * (h - 0.9985f) / 0.0015f);
        return p;
      },
      {0, 0, kW, 180});
  Glow(c, 520, 74, 90, 90, Rgba(0xFFB8C8F0), 0.35f);
  Ellipse(c, 520, 74, 16, 16, [](float x, float y) {
    return Mix(Rgba(0xFFFFF8E8), Rgba(0xFFD8D0C0), Fbm(x / 6, y / 6, 3, 5));
  });
  // Thin clouds near the horizon, catching the last light.
  c.Fill(Everywhere,
         [](float x, float y) {
           float band = Smooth(170, 205, y) * (1 - Smooth(240, 262, y));
           float d = Smooth(0.55f, 0.72f, Fbm(x / 200, y / 12, 5, 17)) * band;
           return Faded(Mix(Rgba(0xFF6A4A70), Rgba(0xFFF0A080), Smooth(200, 255, y)), d * 0.8f);
         },
         {0, 160, kW, 266});

  // The far shore, and the headland with its lighthouse across the water.
  Poly(c, Ridge(horizon, 12, 90, 23, horizon + 2), Rgba(0xFF4A3A5E));
  TPoly headland{{300, horizon + 2}, {340, 258}, {390, 246},        {440, 240},
                 {500, 246},         {560, 262}, {580, horizon + 2}};
  Poly(c, headland, [](float x, float y) {
    return Mix(Rgba(0xFF2E2640), Rgba(0xFF4A3850), Fbm(x / 20, y / 10, 3, 27));
  });
  Rect(c, 424, 200, 438, 242,
       [](float x, float) { return Mix(Rgba(0xFFB89A8A), Rgba(0xFF6A5A62), (x - 424) / 14); });
  Rect(c, 420, 193, 442, 200, Rgba(0xFF5A4A52));
  Glow(c, 431, 189, 56, 36, Rgba(0xFFFFD890), 0.55f);
  Ellipse(c, 431, 189, 5, 4, Rgba(0xFFFFF4C8));

  // The sea: the sky mirrored and darkened, broken by waves, with the sunset's glow and the
  // lighthouse and the moon laid on it in streaks.
  c.Filter(
      [&](float x, float y, TRGBA) {
        float depth = (y - horizon) / (kH - horizon);
        float wave = Fbm(x / (60 - 40 * depth), (y - horizon) / (3 + 14 * depth), 4, 37);
        TRGBA water = Shade(sky(horizon - (y - horizon) * 1.6f), 0.55f - 0.25f * depth);
        water = Mix(water, Rgba(0xFF0A1428), depth * 0.6f);
        float streak = Smooth(0.55f, 0.75f, wave);
        water = Lit(water, Rgba(0xFFF0A070), streak * 0.35f * (1 - depth));
        float column = std::exp(-std::pow((x - 431) / (10 + 40 * depth), 2.0f));
        water = Lit(water, Rgba(0xFFFFD890), column * streak * 0.6f);
        float moon = std::exp(-std::pow((x - 520) / (8 + 30 * depth), 2.0f));
        water = Lit(water, Rgba(0xFFB8C8F0), moon * streak * 0.35f);
        return Shade(water, 0.85f + 0.25f * wave);
      },
      {0, int(horizon), kW, kH});

  auto planks = [](TRGBA hull, float top) {
    return [=](float x, float y) {
      float plank = std::fmod((y - top) / 7, 1.0f);
      return Shade(hull,
                   (plank < 0.15f ? 0.65f : 1.0f) * (0.8f + 0.3f * Fbm(x / 30, y / 2, 2, 43)));
    };
  };
  TRGBA rope = Rgba(0xCC2A2018);
  // A distant ship under the headland.
  Poly(c, {{160, 262}, {300, 258}, {286, 276}, {180, 276}}, planks(Rgba(0xFF3A2A30), 262));
  Line(c, 230, 262, 230, 200, 3, Rgba(0xFF2A2024));
  Line(c, 196, 214, 264, 212, 3, Rgba(0xFF2A2024));
  Line(c, 230, 200, 164, 260, 1, rope);
  Line(c, 230, 200, 296, 257, 1, rope);

  // The rowing boat moored in the middle, its reflection first.
  c.Filter(
      [](float x, float y, TRGBA p) {
        float k = Smooth(0, 1, 1 - std::fabs(x - 555) / 80) * (1 - Smooth(330, 356, y));
        return Shade(p, 1 - 0.45f * k);
      },
      {470, 326, 640, 360});
  Poly(c, {{482, 298}, {628, 296}, {612, 328}, {500, 330}}, planks(Rgba(0xFF6A4A30), 296));
  Poly(c, {{490, 300}, {620, 298}, {612, 306}, {496, 308}}, Rgba(0xFF2A1C12));  // inside
  Line(c, 482, 298, 628, 296, 2.5f, Rgba(0xFFB08A5A));

  // The ship at the quay on the right: hull, cabin, mast, yard, furled sail and rigging.
  c.Filter(
      [](float x, float y, TRGBA p) {
        float k = Smooth(0, 1, (x - 560) / 80) * (1 - Smooth(362, 372, y));
        return Shade(p, 1 - 0.55f * k * (0.6f + 0.4f * Fbm(x / 8, y / 2, 2, 53)));
      },
      {560, 340, kW, 372});
  TRGBA hull = Rgba(0xFF5A3A28);
  Poly(c, {{556, 312}, {806, 290}, {806, 366}, {590, 364}}, planks(hull, 300));
  Line(c, 556, 312, 806, 290, 4, Shade(hull, 1.5f));
  Rect(c, 716, 226, 806, 294, planks(Shade(hull, 1.2f), 226));  // the stern cabin
  Rect(c, 712, 222, 806, 228, Shade(hull, 1.6f));
  Rect(c, 736, 246, 750, 262, Rgba(0xFFFFC870));  // a lit window
  Glow(c, 743, 254, 30, 26, Rgba(0xFFFFC060), 0.35f);
  TRGBA spar = Rgba(0xFF3A2A20);
  Line(c, 690, 306, 690, 24, 6, spar);
  Line(c, 600, 64, 790, 60, 4, spar);
  Line(c, 604, 70, 786, 66, 8, Rgba(0xFFC8B49A));
  Line(c, 690, 24, 560, 310, 1.2f, rope);
  Line(c, 690, 24, 800, 150, 1.2f, rope);
  Line(c, 690, 40, 604, 66, 1, rope);
  Line(c, 690, 40, 786, 62, 1, rope);
  Line(c, 665, 66, 665, 74, 1.5f, rope);  // the hook the lantern hangs from
  for (int i = 0; i < 4; ++i)
    Line(c, 600 + i * 26.0f, 310 - i * 2.3f, 600 + i * 26.0f, 300 - i * 2.3f, 2, Shade(hull, 1.4f));
  // The gangway from the quay to the deck.
  Poly(c, {{694, 398}, {708, 398}, {770, 300}, {758, 300}}, Rgba(0xFF8A6A44));
  for (int i = 0; i < 8; ++i) {
    float t = (float(i) + 0.5f) / 8;
    Line(c, 694 + 64 * t, 398 - 98 * t, 708 + 62 * t, 398 - 98 * t, 1.5f, Rgba(0xFF5A4028));
  }

  // The quay: a jetty before the warehouse and a stone edge across the front, paved in
  // perspective.
  TPoly quay{{0, 330}, {310, 330}, {340, 366}, {800, 372}, {800, 600}, {0, 600}};
  Poly(c, quay, [](float x, float y) {
    float depth = (y - 330) / 270;
    float n = Fbm(x / 16, y / 10, 4, 59);
    TRGBA stone = Mix(Rgba(0xFF8C7A70), Rgba(0xFF4A3E38), std::pow(depth, 0.6f));
    return Shade(stone, (0.82f + 0.3f * n) * PavingShade(x, y, 268, 380, 1700, 3.2f, 61));
  });
  Line(c, 310, 330, 340, 366, 3, Rgba(0xFF9A8676));
  Line(c, 340, 366, 800, 372, 3, Rgba(0xFF9A8676));
  // Bollards with lines to the boat and the ship.
  for (float x : {380.0f, 650.0f}) {
    Rect(c, x - 7, 352, x + 7, 372, Rgba(0xFF4A3E38));
    Ellipse(c, x, 352, 9, 3.5f, Rgba(0xFF6A5A50));
  }
  Line(c, 380, 356, 486, 300, 2, Rgba(0xFF9A8460));
  Line(c, 650, 356, 600, 312, 2, Rgba(0xFF9A8460));

  // The warehouse on the left: stone front, tiled roof, a doorway, a window with its sill,
  // and a hoisting beam out of the gable.
  Rect(c, 56, 118, 300, 334, [](float x, float y) {
    float course = std::fmod(y / 14, 1.0f);
    float block = std::fmod((x + std::floor(y / 14) * 15) / 30, 1.0f);
    float n = Fbm(x / 12, y / 9, 4, 65);
    TRGBA s = Shade(Rgba(0xFF8A7266), 0.62f + 0.3f * n + 0.15f * (x - 56) / 244);
    return course < 0.08f || block < 0.05f ? Shade(s, 0.75f) : s;
  });
  Poly(c, {{44, 122}, {88, 92}, {312, 92}, {312, 122}}, [](float x, float y) {
    float tile = std::fmod(x / 11, 1.0f);
    float row = std::fmod(y / 7, 1.0f);
    return Shade(Rgba(0xFF8A4A38),
                 (tile < 0.12f || row < 0.15f ? 0.6f : 0.85f) + 0.2f * Fbm(x / 20, y / 5, 2, 67));
  });
  Line(c, 236, 112, 324, 112, 7, spar);  // the beam, with its rope and hook
  Line(c, 316, 112, 316, 150, 1.5f, rope);
  Rect(c, 80, 268, 142, 334, Rgba(0xFF1E1612));  // the doorway
  Poly(c, {{80, 268}, {111, 252}, {142, 268}}, Rgba(0xFF1E1612));
  Rect(c, 86, 300, 122, 334, [](float x, float y) {
    return Shade(Rgba(0xFF6A5034),
                 0.6f + 0.3f * std::fmod((y - 300) / 11, 1.0f) + 0.1f * Fbm(x, y, 1, 3));
  });
  Rect(c, 168, 196, 222, 262, Rgba(0xFF2A2018));  // the window, lit from within
  Glow(c, 195, 236, 40, 36, Rgba(0xFFFFC060), 0.45f);
  Line(c, 195, 196, 195, 262, 3, Rgba(0xFF4A3426));
  Rect(c, 160, 262, 230, 270, Rgba(0xFFA89080));  // the sill
  Ellipse(c, 214, 258, 6, 5, Rgba(0xFF9A5A3A));   // a jug on it
  // A beacon column on the quay, with a flat capital.
  Column(c, 452, 226, 392, 22, Rgba(0xFFB8A498), 0.5f);
  Rect(c, 434, 218, 470, 226, Rgba(0xFFB8A498));

  // The wall and the arch back to the agora at the left edge, warm light inside.
  Rect(c, 0, 118, 60, 400, [](float x, float y) {
    float course = std::fmod(y / 16, 1.0f);
    float block = std::fmod((x + std::floor(y / 16) * 17) / 34, 1.0f);
    float n = Fbm(x / 10, y / 8, 3, 63);
    TRGBA s = Shade(Rgba(0xFF7A6258), 0.62f + 0.3f * n);
    return course < 0.08f || block < 0.05f ? Shade(s, 0.7f) : s;
  });
  c.Fill(
      [](float x, float y) {
        float arch = y < 210 ? std::hypot(x - 14, y - 210) - 30 : std::fabs(x - 14) - 30;
        return std::max(arch, 180 - y);
      },
      [](float, float y) {
        return Ramp({{180, 0xFFFFC880}, {300, 0xFFC8844A}, {372, 0xFF6A4028}}, y);
      },
      {0, 178, 46, 374});
  Line(c, 60, 118, 60, 400, 3, Rgba(0xFF3A2E2A));

  // Things on the quay: barrels, a heap of net, baskets of fish, a stack of crates.
  for (float x : {262.0f, 296.0f}) {
    Ellipse(c, x, 470, 16, 28, [=](float px, float) {
      return Shade(Rgba(0xFF6A4A30), 0.7f + 0.5f * std::sin((px - x + 16) / 32 * 3.14159f));
    });
    Line(c, x - 15, 458, x + 15, 458, 2, Rgba(0xFF2A2420));
    Line(c, x - 15, 482, x + 15, 482, 2, Rgba(0xFF2A2420));
  }
  c.Fill(Everywhere,
         [](float x, float y) {
           float d = 1 - std::hypot((x - 150) / 70, (y - 470) / 26);
           float mesh =
               std::fabs(std::sin(x * 0.9f + y * 0.5f)) * std::fabs(std::sin(x * 0.9f - y * 0.5f));
           return Faded(Rgba(0xFF8A7A5A),
                        Smooth(0, 0.1f, d) * (0.5f + 0.5f * Smooth(0.2f, 0.5f, mesh)));
         },
         {70, 436, 230, 504});
  for (int i = 0; i < 3; ++i) {
    float x = 460 + i * 36.0f;
    Ellipse(c, x, 452, 15, 9, Rgba(0xFF9AA8B0));
    for (int f = 0; f < 3; ++f) Ellipse(c, x - 7 + f * 7, 450, 5, 2.5f, Rgba(0xFFC8D0D8));
    Rect(c, x - 16, 452, x + 16, 472, Shade(Rgba(0xFFB08448), 0.8f));
  }
  auto crate = [&c](float l, float t, float r, float b) {
    Rect(c, l, t, r, b, [=](float x, float y) {
      float slat = std::fmod((y - t) / 12, 1.0f);
      return Shade(Rgba(0xFF8A6A44),
                   (slat < 0.12f ? 0.6f : 0.95f) * (0.8f + 0.25f * Fbm(x / 25, y / 3, 2, 61)));
    });
    Line(c, l + 2, t + 2, r - 2, b - 2, 3, Rgba(0xFF6A4E30));
  };
  crate(620, 450, 700, 520);
  crate(700, 460, 790, 530);
  crate(650, 392, 720, 452);

  // Light: the arch, the warehouse window and the ship's lamps, then haze and the vignette.
  AddLight(c, 20, 280, 160, Rgba(0xFFFFB060), 0.35f);
  AddLight(c, 195, 236, 110, Rgba(0xFFFFB060), 0.2f);
  AddLight(c, 743, 254, 160, Rgba(0xFFFFB060), 0.22f);
  Grade(c, {268, 40, 0.15f, Rgba(0xFFE0A080), 500, 400, 0.5f, 9});
  return c.Jpeg(kJpegQuality);
}

}  // namespace

void PlanScenes(TBaker&, std::vector<TBakeJob>& jobs) {
  AddPictureJob(jobs, "gfx/Athens/Agora.jpg", Agora);
  AddPictureJob(jobs, "gfx/Athens/Harbour.jpg", Harbour);
}
