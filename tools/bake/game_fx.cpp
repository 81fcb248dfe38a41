// The pictures of the game screen's effects, drawn in code in the warm gold of the found
// object's sparkle: the halo and glints that travel with a found object into the backpack
// (blue for a hint's bonus), the rays behind a master object and a Lumet, the hint's spark,
// the lightning bolt from the hint button in two shapes and its glow, the light that sweeps
// over a cleared list, and the Lumet of the demo, a sunstone. The ".ani" files that move them
// are hand-written under content/gfx/Game and content/gfx/UI/GameWindow.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/bake/bake.h"
#include "tools/bake/canvas.h"
#include "tools/bake/paint.h"

namespace {

constexpr float kPi = 3.14159265f;

std::vector<TPoint2> Star(float cx, float cy, float outer, float inner, int points, float turn) {
  std::vector<TPoint2> p;
  for (int i = 0; i < points * 2; ++i) {
    float r = i % 2 ? inner : outer;
    float a = -kPi / 2 + turn + kPi * float(i) / float(points);
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}

// A soft glow with a brighter ring at 0.62 of the radius: light around a flying object.
std::string Halo(uint32_t heart, uint32_t rim) {
  TCanvas c(96, 96);
  c.Fill(Everywhere, [=](float x, float y) {
    float r = std::min(std::hypot(x - 48, y - 48) / 48, 1.0f);
    float glow = (1 - r) * (1 - r) * 0.85f;
    float ring = 0.55f * std::exp(-std::pow((r - 0.62f) / 0.07f, 2));
    return Faded(Mix(Rgba(heart), Rgba(rim), r * 1.2f), std::min(1.0f, glow + ring));
  });
  return c.Png();
}

// A four-pointed glint over a shorter diagonal cross, in a halo; white at the heart.
std::string Glint(int size, uint32_t core, uint32_t halo) {
  TCanvas c(size, size);
  float m = float(size) / 2;
  c.Shadow([=](float x, float y) { return CircleDistance(x, y, m, m, m * 0.16f); }, m * 0.7f,
           Rgba(halo));
  struct TArms {
    float Outer, Inner, Turn;
  };
  for (TArms arms : {TArms{0.55f, 0.08f, kPi / 4}, TArms{0.96f, 0.13f, 0}}) {
    auto star = Star(m, m, m * arms.Outer, m * arms.Inner, 4, arms.Turn);
    c.Fill([&](float x, float y) { return PolygonDistance(x, y, star); },
           [=](float x, float y) {
             return Mix(Rgba(0xFFFFFFFF), Rgba(core), std::hypot(x - m, y - m) / m * 1.4f);
           });
  }
  return c.Png();
}

// Sixteen tapering rays of light round a bright centre, long and short by turns.
std::string Rays() {
  const int size = 200;
  const float m = size / 2.0f;
  TCanvas c(size, size);
  c.Fill(Everywhere, [=](float x, float y) {
    float dx = x - m, dy = y - m, r = std::hypot(dx, dy) / m;
    if (r >= 1) return TRGBA{};
    float a = std::atan2(dy, dx);
    float u = a / (2 * kPi) * 16;
    float k = u - std::floor(u);  // 0..1 across one ray's sector
    bool longRay = int(std::floor(u) + 16) % 2 == 0;
    float reach = longRay ? 1.0f : 0.68f;
    float width = 0.5f * (1 - r / reach);  // the ray narrows outwards
    float across = std::fabs(k - 0.5f);
    float ray = r < reach ? std::clamp((width - across) / 0.06f, 0.0f, 1.0f) : 0.0f;
    float fade = std::pow(std::max(0.0f, 1 - r / reach), 1.3f);
    float core = std::exp(-r * r / 0.02f);
    return Faded(Mix(Rgba(0xFFFFF6D8), Rgba(0xFFFFB838), r * 1.5f),
                 std::min(1.0f, ray * fade * 0.8f + core));
  });
  return c.Png();
}

// The hint's spark: a star over a pulse of light, 96 x 96.
std::string Spark() {
  TCanvas c(96, 96);
  c.Fill(Everywhere, [](float x, float y) {
    float r = std::min(std::hypot(x - 48, y - 48) / 48, 1.0f);
    return Faded(Mix(Rgba(0xFFFFFCE8), Rgba(0xFFFFC850), r * 1.5f), (1 - r) * (1 - r) * 0.7f);
  });
  auto diagonal = Star(48, 48, 24, 3, 4, kPi / 4);
  auto cross = Star(48, 48, 46, 4.5f, 4, 0);
  auto paint = [](float x, float y) {
    return Mix(Rgba(0xFFFFFFFF), Rgba(0xFFFFD060), std::hypot(x - 48, y - 48) / 40);
  };
  c.Fill([&](float x, float y) { return PolygonDistance(x, y, diagonal); }, paint);
  c.Fill([&](float x, float y) { return PolygonDistance(x, y, cross); }, paint);
  c.Fill([](float x, float y) { return CircleDistance(x, y, 48, 48, 5); }, Rgba(0xFFFFFFFF));
  return c.Png();
}

// The lightning bolt, 400 x 48, running from the middle of its left edge to the middle of its
// right edge (the animation scales it to the distance it spans): a jagged white core in a
// blue glow with a few forks. `seed` gives its shape.
std::string Bolt(uint32_t seed) {
  const int w = 400, h = 48;
  const float mid = h / 2.0f;
  TCanvas c(w, h);
  std::vector<TPoint2> path;
  float drift = 0;
  for (int i = 0; i <= 20; ++i) {
    float x = float(i) * w / 20;
    float taper = std::sin(kPi * float(i) / 20);  // pinned at both ends
    drift = drift * 0.5f + (Hash2(i, 1, seed) - 0.5f) * 22;
    path.push_back({x, mid + drift * taper});
  }
  struct TFork {
    std::vector<TPoint2> points;
  };
  std::vector<TFork> forks;
  for (int f = 0; f < 3; ++f) {
    int from = 4 + int(Hash2(f, 2, seed) * 12);
    TPoint2 p = path[size_t(from)];
    float side = Hash2(f, 3, seed) < 0.5f ? -1.0f : 1.0f;
    TFork fork{{p}};
    for (int k = 1; k <= 3; ++k) {
      p = {p.x + 14 + Hash2(f, 10 + k, seed) * 10,
           std::clamp(p.y + side * (3 + Hash2(f, 20 + k, seed) * 5), 3.0f, h - 3.0f)};
      fork.points.push_back(p);
    }
    forks.push_back(fork);
  }
  auto line = [](float x, float y, const std::vector<TPoint2>& pts, float width) {
    float d = 1e9f;
    for (size_t i = 1; i < pts.size(); ++i)
      d = std::min(d, StrokeDistance(x, y, pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y, width));
    return d;
  };
  auto all = [&](float x, float y, float width, float forkWidth) {
    float d = line(x, y, path, width);
    for (const TFork& f : forks) d = std::min(d, line(x, y, f.points, forkWidth));
    return d;
  };
  c.Shadow([&](float x, float y) { return all(x, y, 3, 1.5f); }, 9, Rgba(0x905A9CFF));
  c.Fill([&](float x, float y) { return all(x, y, 4, 2); }, Rgba(0xFFA8D4FF));
  c.Fill([&](float x, float y) { return all(x, y, 1.8f, 0.9f); }, Rgba(0xFFFFFFFF));
  return c.Png();
}

// The bolt's afterglow: a soft blue band along the middle, thinning towards both ends.
std::string BoltGlow() {
  const int w = 400, h = 48;
  TCanvas c(w, h);
  c.Fill(Everywhere, [=](float x, float y) {
    float along = std::sin(kPi * x / w);
    float across = std::exp(-std::pow((y - h / 2.0f) / (4 + 8 * along), 2));
    return Faded(Rgba(0xFF8CC0FF), across * (0.3f + 0.5f * along));
  });
  return c.Png();
}

// The light that sweeps over the list when it is cleared: a tall soft band, white at its
// spine and gold at its sides.
std::string Sweep() {
  TCanvas c(120, 130);
  c.Fill(Everywhere, [](float x, float y) {
    float across = std::exp(-std::pow((x - 60) / 22, 2));
    float ends = std::sin(kPi * y / 130);
    return Faded(Mix(Rgba(0xFFFFFFF4), Rgba(0xFFFFC860), std::fabs(x - 60) / 40),
                 across * ends * 0.9f);
  });
  return c.Png();
}

// The demo's Lumet: a sunstone, a round gem of amber light cut in facets, with a gold rim
// and a star of light at its heart. 80 x 80; the scene shows it at 32.
std::string Sunstone() {
  TCanvas c(80, 80);
  c.Shadow([](float x, float y) { return CircleDistance(x, y, 40, 40, 28); }, 12, Rgba(0x80FFC040));
  c.Fill([](float x, float y) { return CircleDistance(x, y, 40, 40, 31); },
         Vertical(Rgba(0xFFFFE8A0), Rgba(0xFF9A6418), 9, 71));
  // Eight facets round a table: each lit by its angle to a light from the upper left.
  c.Fill([](float x, float y) { return CircleDistance(x, y, 40, 40, 27); },
         [](float x, float y) {
           float dx = x - 40, dy = y - 40, r = std::hypot(dx, dy);
           float a = std::atan2(dy, dx);
           float facet = std::floor((a + kPi) / (kPi / 4));
           float mid = facet * kPi / 4 - kPi + kPi / 8;
           float light = 0.5f + 0.5f * std::cos(mid + 2.3f);
           TRGBA base = Mix(Rgba(0xFFE05A10), Rgba(0xFFFFD060), light);
           if (r < 13) base = Mix(Rgba(0xFFFFF0B0), Rgba(0xFFFFA830), r / 13);
           return base;
         });
  for (int i = 0; i < 8; ++i) {
    float a = float(i) * kPi / 4;
    float ax = 40 + 13 * std::cos(a), ay = 40 + 13 * std::sin(a);
    float bx = 40 + 27 * std::cos(a), by = 40 + 27 * std::sin(a);
    c.Fill([=](float x, float y) { return StrokeDistance(x, y, ax, ay, bx, by, 0.8f); },
           Faded(Rgba(0xFFFFF4D0), 0.5f));
  }
  c.Border([](float x, float y) { return CircleDistance(x, y, 40, 40, 13.5f); }, 0.9f,
           Faded(Rgba(0xFFFFF4D0), 0.6f));
  auto star = Star(40, 40, 11, 2, 4, 0);
  c.Fill([&](float x, float y) { return PolygonDistance(x, y, star); }, Rgba(0xFFFFFFF4));
  c.Fill([](float x, float y) { return CircleDistance(x, y, 31, 28, 4); },
         Faded(Rgba(0xFFFFFFFF), 0.7f));
  c.Border([](float x, float y) { return CircleDistance(x, y, 40, 40, 31); }, 2,
           Vertical(Rgba(0xFFFFF2C0), Rgba(0xFF7A4A10), 9, 71));
  return c.Png();
}

}  // namespace

void PlanGameEffects(TBaker&, std::vector<TBakeJob>& jobs) {
  AddPictureJob(jobs, "gfx/Game/halo.png", [] { return Halo(0xFFFFF4D0, 0xFFFFB030); });
  AddPictureJob(jobs, "gfx/Game/halo_blue.png", [] { return Halo(0xFFEAF4FF, 0xFF5A8CF0); });
  AddPictureJob(jobs, "gfx/Game/glint.png", [] { return Glint(48, 0xFFFFC23A, 0xB0FFD870); });
  AddPictureJob(jobs, "gfx/Game/glint_blue.png", [] { return Glint(48, 0xFF7AB0FF, 0xB0A0C8FF); });
  AddPictureJob(jobs, "gfx/Game/rays.png", Rays);
  AddPictureJob(jobs, "gfx/Game/spark.png", Spark);
  AddPictureJob(jobs, "gfx/Game/Lumets/sunstone.png", Sunstone);
  AddPictureJob(jobs, "gfx/UI/GameWindow/bolt1.png", [] { return Bolt(71); });
  AddPictureJob(jobs, "gfx/UI/GameWindow/bolt2.png", [] { return Bolt(1234); });
  AddPictureJob(jobs, "gfx/UI/GameWindow/bolt_glow.png", BoltGlow);
  AddPictureJob(jobs, "gfx/UI/GameWindow/sweep.png", Sweep);
}
