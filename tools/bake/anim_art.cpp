// The pictures the demo's animations show, drawn in code: the mouse cursors (pointer, hint,
// act ring, the frames that hold an object, magnifier, walking arrow and footsteps, the busy
// ring), the sparkle and glow of found and hinted objects, and the intro's painted bay and
// its reveal mask. The ".ani" files that move them are hand-written under content/gfx.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tools/bake/bake.h"
#include "tools/bake/canvas.h"

namespace {

constexpr float kPi = 3.14159265f;

struct TPt {
  float x, y;
};

// Signed distance to a closed polygon (any winding).
float PolygonDistance(float x, float y, const std::vector<TPt>& p) {
  float d = 1e30f, s = 1;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    float ex = p[j].x - p[i].x, ey = p[j].y - p[i].y;
    float wx = x - p[i].x, wy = y - p[i].y;
    float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
    float bx = wx - ex * t, by = wy - ey * t;
    d = std::min(d, bx * bx + by * by);
    bool c1 = y >= p[i].y, c2 = y<p[j].y, c3 = ex * wy> ey * wx;
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
  }
  return s * std::sqrt(d);
}

// A star of `points` tips between the radii, the first tip straight up.
std::vector<TPt> Star(float cx, float cy, float outer, float inner, int points) {
  std::vector<TPt> p;
  for (int i = 0; i < points * 2; ++i) {
    float r = i % 2 ? inner : outer;
    float a = -kPi / 2 + kPi * float(i) / float(points);
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}

// ---- cursors

// The pointer: a bronze arrow, tip at (2, 2), outlined dark, with a soft drop shadow.
std::string Pointer() {
  TCanvas c(32, 32);
  const std::vector<TPt> arrow = {{2, 2},      {2, 24},     {8, 18.5f}, {12.5f, 28},
                                  {16, 26.5f}, {11.5f, 17}, {19, 17}};
  auto shape = [&](float x, float y) { return PolygonDistance(x, y, arrow); };
  c.Shadow([&](float x, float y) { return shape(x - 1.5f, y - 2); }, 3, Rgba(0x80000000));
  c.Fill(shape, Rgba(0xFF2A1A08));
  c.Fill([&](float x, float y) { return shape(x, y) + 1.4f; },
         Vertical(Rgba(0xFFFFF1C2), Rgba(0xFFC08A2E), 2, 28));
  // A highlight along the left edge.
  c.Fill([](float x, float y) { return StrokeDistance(x, y, 4, 6, 4, 19, 1.2f); },
         Faded(Rgba(0xFFFFFFFF), 0.6f));
  return c.Png();
}

// A golden four-pointed twinkle with a soft halo: the hint cursor's star and the sparkle.
std::string Twinkle(int size, uint32_t core, uint32_t halo) {
  TCanvas c(size, size);
  float m = float(size) / 2;
  c.Shadow([=](float x, float y) { return CircleDistance(x, y, m, m, m * 0.18f); }, m * 0.75f,
           Rgba(halo));
  auto star = Star(m, m, m * 0.95f, m * 0.16f, 4);
  c.Fill([&](float x, float y) { return PolygonDistance(x, y, star); },
         [=](float x, float y) {
           float r = std::hypot(x - m, y - m) / m;
           return Mix(Rgba(0xFFFFFFFF), Rgba(core), r * 1.4f);
         });
  return c.Png();
}

// The act cursor: a glowing blue ring around the hot spot.
std::string ActRing() {
  TCanvas c(48, 48);
  auto ring = [](float x, float y) { return std::fabs(CircleDistance(x, y, 24, 24, 15)) - 2.2f; };
  c.Shadow(ring, 6, Rgba(0x905AB4FF));
  c.Fill(ring, Vertical(Rgba(0xFFD8F0FF), Rgba(0xFF2C7FD8), 8, 40));
  c.Fill([](float x, float y) { return CircleDistance(x, y, 24, 24, 2.5f); }, Rgba(0xFFE8F6FF));
  return c.Png();
}

// The frame an object is held in: bronze, green where it can be used, red where it cannot
// (with a cross in the corner).
enum TFrame { frPlain, frGood, frWrong };

std::string HeldFrame(TFrame kind) {
  TCanvas c(80, 80);
  uint32_t rim[] = {0xFFD9B45E, 0xFF7CE07A, 0xFFF06A5A};
  uint32_t glow[] = {0x60000000, 0x9060FF70, 0x90FF5040};
  auto frame = [](float x, float y) {
    return std::fabs(RoundRectDistance(x, y, 6, 6, 74, 74, 12)) - 1.8f;
  };
  c.Shadow(frame, kind == frPlain ? 3.0f : 5.0f, Rgba(glow[kind]));
  c.Fill(frame, Rgba(rim[kind]));
  c.Fill([](float x, float y) { return RoundRectDistance(x, y, 8, 8, 72, 72, 10); },
         Faded(Rgba(0xFF102030), 0.18f));
  if (kind == frWrong) {
    c.Fill([](float x, float y) { return CircleDistance(x, y, 66, 66, 10); }, Rgba(0xFFC8281E));
    auto cross = [](float x, float y) {
      return std::min(StrokeDistance(x, y, 61, 61, 71, 71, 2.6f),
                      StrokeDistance(x, y, 71, 61, 61, 71, 2.6f));
    };
    c.Fill(cross, Rgba(0xFFFFFFFF));
  }
  return c.Png();
}

// The reference point the held object is centred on: one transparent pixel, smaller than
// any object, so the game centres every object on its place.
std::string Slot() {
  TCanvas c(1, 1);
  return c.Png();
}

// The magnifier: a glass lens with a bronze rim and a dark handle to the lower right.
std::string Magnifier() {
  TCanvas c(40, 40);
  auto handle = [](float x, float y) { return StrokeDistance(x, y, 23, 23, 35, 35, 3.2f); };
  c.Shadow([&](float x, float y) { return handle(x - 1, y - 2); }, 3, Rgba(0x70000000));
  c.Fill(handle, Vertical(Rgba(0xFF6A3E1C), Rgba(0xFF2E1808), 22, 37));
  c.Fill([](float x, float y) { return CircleDistance(x, y, 15, 15, 11); },
         [](float x, float y) {
           float r = std::hypot(x - 11, y - 11) / 14;
           return Mix(Rgba(0xA0F4FBFF), Rgba(0x509AC8E8), r);
         });
  c.Fill([](float x, float y) { return std::fabs(CircleDistance(x, y, 15, 15, 11)) - 1.6f; },
         Rgba(0xFFD4A84A));
  c.Fill([](float x, float y) { return StrokeDistance(x, y, 9, 12, 12, 8, 1.1f); },
         Faded(Rgba(0xFFFFFFFF), 0.8f));
  return c.Png();
}

// The walking arrow, pointing right from (0, 20): the way out of a scene.
std::string WalkArrow() {
  TCanvas c(48, 40);
  const std::vector<TPt> arrow = {{4, 15},  {28, 15}, {28, 7}, {44, 20},
                                  {28, 33}, {28, 25}, {4, 25}};
  auto shape = [&](float x, float y) { return PolygonDistance(x, y, arrow); };
  c.Shadow([&](float x, float y) { return shape(x - 1, y - 2); }, 3, Rgba(0x70000000));
  c.Fill(shape, Rgba(0xFF1E2A10));
  c.Fill([&](float x, float y) { return shape(x, y) + 1.5f; },
         Vertical(Rgba(0xFFE8F6B0), Rgba(0xFF6E9A2A), 7, 33));
  return c.Png();
}

// Two footprints, the figure that walks along the arrow.
std::string Footsteps() {
  TCanvas c(20, 20);
  auto print = [](float x, float y, float cx, float cy) {
    float sole = RoundRectDistance(x, y, cx - 2.4f, cy - 4, cx + 2.4f, cy + 3, 2.4f);
    float heel = CircleDistance(x, y, cx, cy + 5.2f, 1.9f);
    return std::min(sole, heel);
  };
  auto both = [&](float x, float y) { return std::min(print(x, y, 6, 7), print(x, y, 14, 10)); };
  c.Shadow(both, 2, Rgba(0x80000000));
  c.Fill(both, Rgba(0xFFF6EED8));
  return c.Png();
}

// The busy ring: twelve dots fading round the circle; the animation turns it.
std::string BusyRing() {
  TCanvas c(40, 40);
  for (int i = 0; i < 12; ++i) {
    float a = 2 * kPi * float(i) / 12;
    float cx = 20 + 13 * std::cos(a), cy = 20 + 13 * std::sin(a);
    float alpha = 0.15f + 0.85f * float(i) / 11;
    c.Fill([=](float x, float y) { return CircleDistance(x, y, cx, cy, 2.2f + float(i) * 0.12f); },
           Faded(Mix(Rgba(0xFF8A5A1E), Rgba(0xFFFFE8A8), float(i) / 11), alpha));
  }
  return c.Png();
}

// ---- effects

// A soft round glow, white at the heart and gold at the rim, for hint targets.
std::string Glow() {
  TCanvas c(128, 128);
  c.Fill([](float x, float y) { return CircleDistance(x, y, 64, 64, 64); },
         [](float x, float y) {
           float r = std::min(std::hypot(x - 64, y - 64) / 64, 1.0f);
           float a = (1 - r) * (1 - r);
           return Faded(Mix(Rgba(0xFFFFFFF0), Rgba(0xFFFFC040), r * 1.3f), a);
         });
  return c.Png();
}

// ---- intro

// A painted bay at dusk: sky, sun, far islands, the sea with a path of light, and a
// headland with a temple's columns in silhouette.
std::string Bay() {
  const int w = 400, h = 240;
  TCanvas c(w, h);
  auto all = [](float, float) { return -1.0f; };
  c.Fill(all, Vertical(Rgba(0xFF1B2F5E), Rgba(0xFFF2A45C), 0, 150));
  c.Shadow([](float x, float y) { return CircleDistance(x, y, 250, 128, 18); }, 40,
           Rgba(0x70FFD890));
  c.Fill([](float x, float y) { return CircleDistance(x, y, 250, 128, 18); },
         Vertical(Rgba(0xFFFFF6D0), Rgba(0xFFFFB050), 110, 146));
  // Far islands.
  c.Fill(
      [](float x, float y) {
        float ridge = 140 - 14 * std::exp(-std::pow((x - 90) / 50, 2)) -
                      8 * std::exp(-std::pow((x - 330) / 40, 2));
        return std::max(ridge - y, y - 141.0f);
      },
      Rgba(0xFF5A4A6A));
  // The sea, darker towards the viewer, with the sun's path glittering on it.
  c.Fill([](float, float y) { return 140 - y; },
         [](float x, float y) {
           TRGBA sea = Mix(Rgba(0xFF3A4E7A), Rgba(0xFF14203E), (y - 140) / 100);
           float path = std::exp(-std::pow((x - 250) / (6 + (y - 140) * 0.5f), 2));
           float ripple = 0.5f + 0.5f * std::sin(y * 1.7f + std::sin(x * 0.15f) * 2);
           return Mix(sea, Rgba(0xFFFFD27A), path * ripple * 0.85f);
         });
  // The headland and its temple.
  auto land = [](float x, float y) {
    float t = std::max(x - 90, 0.0f) / 110;
    return 132 + t * t * 110 - y;
  };
  c.Fill(land, Rgba(0xFF1A1420));
  for (int i = 0; i < 6; ++i) {
    float cx = 22 + float(i) * 11;
    c.Fill([=](float x,
               float y) { return RoundRectDistance(x, y, cx - 2.5f, 104, cx + 2.5f, 134, 1); },
           Rgba(0xFF1A1420));
  }
  c.Fill([](float x, float y) { return RoundRectDistance(x, y, 14, 98, 86, 105, 1); },
         Rgba(0xFF1A1420));
  c.Fill(
      [](float x, float y) {
        return PolygonDistance(x, y, {{12, 99}, {50, 84}, {88, 99}});
      },
      Rgba(0xFF1A1420));
  return c.Png();
}

// The reveal mask: a white disc with a wide soft edge.
std::string RevealMask() {
  TCanvas c(256, 256);
  c.Fill([](float x, float y) { return CircleDistance(x, y, 128, 128, 128); },
         [](float x, float y) {
           float r = std::hypot(x - 128, y - 128) / 128;
           return Faded(Rgba(0xFFFFFFFF), std::clamp((1 - r) / 0.3f, 0.0f, 1.0f));
         });
  return c.Png();
}

}  // namespace

void PlanAnimationArt(TBaker&, std::vector<TBakeJob>& jobs) {
  AddPictureJob(jobs, "gfx/Cursors/pointer.png", Pointer);
  AddPictureJob(jobs, "gfx/Cursors/hint_star.png",
                [] { return Twinkle(24, 0xFFFFC23A, 0xA0FFD060); });
  AddPictureJob(jobs, "gfx/Cursors/act_ring.png", ActRing);
  AddPictureJob(jobs, "gfx/Cursors/held_frame.png", [] { return HeldFrame(frPlain); });
  AddPictureJob(jobs, "gfx/Cursors/held_frame_good.png", [] { return HeldFrame(frGood); });
  AddPictureJob(jobs, "gfx/Cursors/held_frame_wrong.png", [] { return HeldFrame(frWrong); });
  AddPictureJob(jobs, "gfx/Cursors/held_slot.png", Slot);
  AddPictureJob(jobs, "gfx/Cursors/magnifier.png", Magnifier);
  AddPictureJob(jobs, "gfx/Cursors/walk_arrow.png", WalkArrow);
  AddPictureJob(jobs, "gfx/Cursors/footsteps.png", Footsteps);
  AddPictureJob(jobs, "gfx/Cursors/busy_ring.png", BusyRing);
  AddPictureJob(jobs, "gfx/Effects/sparkle.png",
                [] { return Twinkle(24, 0xFFFFD870, 0xC0FFF0B0); });
  AddPictureJob(jobs, "gfx/Effects/glow.png", Glow);
  AddPictureJob(jobs, "gfx/Intro/bay.png", Bay);
  AddPictureJob(jobs, "gfx/Intro/reveal_mask.png", RevealMask);
}
