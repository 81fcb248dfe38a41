// The process-wide random generator. Every draw first steps the seed:
//   seed := seed * 134775813 + 1 (mod 2^32)
// An integer draw below n is the high 32 bits of the 64-bit product seed * n; a real draw is
// seed * 2^-32 in [0, 1). Recordings save and restore the seed, so the sequence is part of
// what a replay depends on.
#pragma once

#include <cstdint>

extern uint32_t RandSeed;

// An integer in [0, n); 0 when n <= 0.
int32_t Random(int32_t n);
// A real in [0, 1).
double RandomReal();
// lo + RandomReal() * (hi - lo), as a single.
float RandomRange(float lo, float hi);
