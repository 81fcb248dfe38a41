/*
 * Steps one shared 32-bit seed as a linear congruential generator and scales each new seed into
 * the requested range.
 */
#include "engine/core/random.h"

uint32_t RandSeed = 0;

namespace {
uint32_t Step() {
  RandSeed = RandSeed * 134775813u + 1u;
  return RandSeed;
}
}  // namespace

int32_t Random(int32_t n) {
  uint64_t seed = Step();
  // The seed steps even when n <= 0, so such a call still advances the sequence.
  if (n <= 0) return 0;
  return static_cast<int32_t>((seed * static_cast<uint64_t>(n)) >> 32);
}

double RandomReal() {
  return static_cast<double>(Step()) * (1.0 / 4294967296.0);
}

float RandomRange(float lo, float hi) {
  return static_cast<float>(lo + RandomReal() * (hi - lo));
}
