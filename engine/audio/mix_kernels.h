// The mixer's inner loops: resampling a block of source frames to the output rate and adding
// a block into the stereo mix with a gain that moves linearly from one value to another.
// Plain loops over floats that the compiler vectorises; nothing here allocates or branches
// per frame beyond the loop itself.
#pragma once

#include <cstdint>

// Positions and steps in source frames as 32.32 fixed point.
inline constexpr int kFracBits = 32;
inline constexpr uint64_t kFracOne = uint64_t{1} << kFracBits;

// Frames of source needed (from the frame before the position) to make `frames` output
// frames starting at fraction `frac` with `step`: the four-point interpolation reads one
// frame before and two after each position.
inline int64_t SourceSpan(uint32_t frac, uint64_t step, int32_t frames) {
  return static_cast<int64_t>((frac + static_cast<uint64_t>(frames - 1) * step) >> kFracBits) + 4;
}

// Four-point (Catmull-Rom) interpolation of `frames` output frames. `src` holds `channels`
// interleaved channels and starts one frame before the position; `frac` is the position's
// fraction. Writes `dst` in the same layout.
void ResampleCubic(float* dst, const float* src, int channels, int32_t frames, uint32_t frac,
                   uint64_t step);

// out (stereo) += src x gain, the gains moving from (l0, r0) by (dl, dr) per frame.
void AccumulateMono(float* out, const float* src, int32_t frames, float l0, float r0, float dl,
                    float dr);
void AccumulateStereo(float* out, const float* src, int32_t frames, float l0, float r0, float dl,
                      float dr);
