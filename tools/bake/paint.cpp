/*
 * Repeatable noise, easing curves, colour ramps, colour scaling and a perspective paving pattern
 * for the bake's painters. Fbm layers ValueNoise, which interpolates Hash2 lattice values, and
 * PavingShade builds on Hash2 and Smooth.
 */
#include "tools/bake/paint.h"

#include <algorithm>
#include <cmath>

float Hash2(int x, int y, uint32_t seed) {
  // Multiplies each input by its own constant and mixes the bits with xor-shifts, then keeps the
  // low 24 bits and divides by 2^24 so the result lands in [0, 1).
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return float(h & 0xFFFFFF) / 16777216.0f;
}

float ValueNoise(float x, float y, uint32_t seed) {
  float fx = std::floor(x), fy = std::floor(y);
  int ix = int(fx), iy = int(fy);
  float u = x - fx, v = y - fy;
  // Smoothstep weights give zero slope at the lattice points, so neighbouring cells join without
  // creases.
  u = u * u * (3 - 2 * u);
  v = v * v * (3 - 2 * v);
  float a = Hash2(ix, iy, seed), b = Hash2(ix + 1, iy, seed);
  float c = Hash2(ix, iy + 1, seed), d = Hash2(ix + 1, iy + 1, seed);
  return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}

float Fbm(float x, float y, int octaves, uint32_t seed) {
  float sum = 0, weight = 0.5f, total = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += ValueNoise(x, y, seed + uint32_t(i) * 7919u) * weight;
    total += weight;
    // The factor 2.03 and the offsets keep each octave's lattice from lining up with the one
    // before it.
    x = x * 2.03f + 17.1f;
    y = y * 2.03f + 5.3f;
    weight *= 0.5f;
  }
  // Dividing by the summed weights keeps the result in [0, 1], which needs at least one octave.
  return sum / total;
}

float Smooth(float e0, float e1, float x) {
  // The edges may be reversed to get a falling curve, as PavingShade does with Smooth(1.6f, 1.2f,
  // joint); equal edges divide by zero.
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

TRGBA Ramp(std::initializer_list<std::pair<float, uint32_t>> stops, float t) {
  const auto* prev = stops.begin();
  // Needs at least one stop. A t below the first stop or above the last takes that stop's colour.
  if (t <= prev->first) return Rgba(prev->second);
  for (const auto* s = stops.begin() + 1; s != stops.end(); prev = s++)
    if (t <= s->first)
      return Mix(Rgba(prev->second), Rgba(s->second), (t - prev->first) / (s->first - prev->first));
  return Rgba(prev->second);
}

TRGBA Lit(TRGBA c, TRGBA light, float k) {
  return {c.r + light.r * k, c.g + light.g * k, c.b + light.b * k, c.a};
}

TRGBA Shade(TRGBA c, float k) {
  return {c.r * k, c.g * k, c.b * k, c.a};
}

float PavingShade(float x, float y, float horizon, float vanishX, float rowScale, float colScale,
                  uint32_t seed) {
  float dy = std::max(y - horizon, 0.5f);
  float z = rowScale / dy;
  int row = int(std::floor(z));
  float fr = z - float(row);
  float u = (x - vanishX) / dy * colScale + (row & 1 ? 0.5f : 0.0f);
  int col = int(std::floor(u));
  float fc = u - float(col);
  // The row index z = rowScale / dy changes by rowScale / dy^2 per pixel, so a row spans dy^2 /
  // rowScale pixels: with rowScale 2000 and dy 100, z = 20 and the row is 5 pixels deep. joint is
  // then the distance to the nearest joint in pixels.
  float rowPx = dy * dy / rowScale, colPx = dy / colScale;
  float joint = std::min(std::min(fr, 1 - fr) * rowPx, std::min(fc, 1 - fc) * colPx);
  float visible = Smooth(3, 9, rowPx);
  float slab = 0.86f + 0.22f * Hash2(row, col, seed);
  float shade = Mix(TRGBA{1, 1, 1, 1}, TRGBA{slab, slab, slab, 1}, visible).r;
  float dark = (1 - Smooth(0.3f, 1.6f, joint)) * visible;
  // the lip of a joint catches light on the side away from the viewer
  float lip = (1 - Smooth(1.6f, 2.8f, joint)) * Smooth(1.6f, 1.2f, joint) * visible;
  return shade * (1 - 0.45f * dark) * (1 + 0.08f * lip);
}
