// The mixer's inner loops: resampling a block of source frames to the output rate and adding
// a block into the stereo mix with a gain that moves linearly from one value to another.
// Nothing here allocates or branches per frame beyond the loop itself.
//
// Every loop exists in a portable form (SSE2 on x86-64, plain loops elsewhere) and, for
// processors that have it, an AVX2 form that does twice the frames per step. Both compute
// every output value with the same operations in the same order (no fused multiply-add), so
// they give the same bits; MixKernels() picks the best the processor has, once.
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

// out (stereo) += src x gain, the gains moving from (l0, r0) by (dl, dr) per frame: frame i
// gets l0 + i x dl. With dl and dr both 0 the gains are l0 and r0 as they are.
void AccumulateMono(float* out, const float* src, int32_t frames, float l0, float r0, float dl,
                    float dr);
void AccumulateStereo(float* out, const float* src, int32_t frames, float l0, float r0, float dl,
                      float dr);

// ResampleCubic into a block, then AccumulateMono or AccumulateStereo of that block, without
// the block: each frame goes from the interpolation straight into the mix. `src` as for
// ResampleCubic.
void ResampleAccumulate(float* out, const float* src, int channels, int32_t frames, uint32_t frac,
                        uint64_t step, float l0, float r0, float dl, float dr);

// One set of the loops above.
struct TGMixKernels {
  const char* Name;
  void (*ResampleAccumulate)(float* out, const float* src, int channels, int32_t frames,
                             uint32_t frac, uint64_t step, float l0, float r0, float dl, float dr);
  void (*AccumulateMono)(float* out, const float* src, int32_t frames, float l0, float r0, float dl,
                         float dr);
  void (*AccumulateStereo)(float* out, const float* src, int32_t frames, float l0, float r0,
                           float dl, float dr);
};

// The portable set: the free functions above.
const TGMixKernels& PortableMixKernels();
// The AVX2 set, or null when the processor (or the compiler) has no AVX2.
const TGMixKernels* Avx2MixKernels();
// The best set this processor has.
const TGMixKernels& MixKernels();
