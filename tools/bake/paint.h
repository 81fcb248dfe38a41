// Helpers for painting scenes on the canvas: smooth noise for texture and cloud shapes,
// colour ramps, and light added or multiplied over what is painted.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "tools/bake/canvas.h"

// A repeatable value in [0, 1) per integer lattice point.
float Hash2(int x, int y, uint32_t seed);
// Smooth value noise in [0, 1].
float ValueNoise(float x, float y, uint32_t seed);
// Fractal sum of `octaves` noise layers, each at twice the frequency and half the weight
// of the last, in [0, 1].
float Fbm(float x, float y, int octaves, uint32_t seed);
float Smooth(float e0, float e1, float x);

// A colour ramp over positions in increasing order; clamps at both ends.
TRGBA Ramp(std::initializer_list<std::pair<float, uint32_t>> stops, float t);

// c lit by a light of colour `light` with strength k: c + light x k, channel by channel.
TRGBA Lit(TRGBA c, TRGBA light, float k);
// c multiplied by k on the colour channels (alpha kept).
TRGBA Shade(TRGBA c, float k);
// Paving stones on level ground seen in perspective, as a brightness factor for the pixel
// (x, y): rows of slabs recede towards the horizon line and their joints converge on
// vanishX. rowScale and colScale size the slabs (a row is y'^2 / rowScale pixels deep and a
// slab y' / colScale pixels wide, y' being the height below the horizon); joints fade out
// where the rows crowd together, so the distance stays smooth.
float PavingShade(float x, float y, float horizon, float vanishX, float rowScale, float colScale,
                  uint32_t seed);

// Whole-canvas shape: every pixel inside.
inline float Everywhere(float, float) {
  return -1e6f;
}
