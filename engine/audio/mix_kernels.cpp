#include "engine/audio/mix_kernels.h"

namespace {

inline float Cubic(float p0, float p1, float p2, float p3, float t) {
  return p1 + 0.5f * t *
                  (p2 - p0 +
                   t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
}

constexpr float kFracScale = 1.0f / static_cast<float>(kFracOne);

}  // namespace

void ResampleCubic(float* dst, const float* src, int channels, int32_t frames, uint32_t frac,
                   uint64_t step) {
  uint64_t acc = frac;
  if (channels == 1) {
    for (int32_t k = 0; k < frames; ++k, acc += step) {
      const float* p = src + (acc >> kFracBits);
      float t = static_cast<float>(static_cast<uint32_t>(acc)) * kFracScale;
      dst[k] = Cubic(p[0], p[1], p[2], p[3], t);
    }
    return;
  }
  for (int32_t k = 0; k < frames; ++k, acc += step) {
    const float* p = src + 2 * (acc >> kFracBits);
    float t = static_cast<float>(static_cast<uint32_t>(acc)) * kFracScale;
    dst[2 * k] = Cubic(p[0], p[2], p[4], p[6], t);
    dst[2 * k + 1] = Cubic(p[1], p[3], p[5], p[7], t);
  }
}

void AccumulateMono(float* __restrict out, const float* __restrict src, int32_t frames, float l0,
                    float r0, float dl, float dr) {
  if (dl == 0 && dr == 0) {
    for (int32_t i = 0; i < frames; ++i) {
      out[2 * i] += src[i] * l0;
      out[2 * i + 1] += src[i] * r0;
    }
    return;
  }
  for (int32_t i = 0; i < frames; ++i) {
    float f = static_cast<float>(i);
    out[2 * i] += src[i] * (l0 + f * dl);
    out[2 * i + 1] += src[i] * (r0 + f * dr);
  }
}

void AccumulateStereo(float* __restrict out, const float* __restrict src, int32_t frames, float l0,
                      float r0, float dl, float dr) {
  if (dl == 0 && dr == 0) {
    for (int32_t i = 0; i < frames; ++i) {
      out[2 * i] += src[2 * i] * l0;
      out[2 * i + 1] += src[2 * i + 1] * r0;
    }
    return;
  }
  for (int32_t i = 0; i < frames; ++i) {
    float f = static_cast<float>(i);
    out[2 * i] += src[2 * i] * (l0 + f * dl);
    out[2 * i + 1] += src[2 * i + 1] * (r0 + f * dr);
  }
}
