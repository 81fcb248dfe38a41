#include "engine/audio/mix_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The four-point interpolation, written the same way for one value and for four, so both
// paths give the same bits.
inline float Cubic(float p0, float p1, float p2, float p3, float t) {
  float a = 3.0f * (p1 - p2) + (p3 - p0);
  float b = (p0 + p0 + 4.0f * p2) - (5.0f * p1 + p3);
  float c = p2 - p0;
  float r = b + t * a;
  r = c + t * r;
  return p1 + (0.5f * t) * r;
}

constexpr float kFracScale = 1.0f / static_cast<float>(kFracOne);
// Fractions go to floats through their top 31 bits: a signed conversion, the same in both paths.
inline float FracOf(uint64_t acc) {
  return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(acc) >> 1)) *
         (2.0f * kFracScale);
}

#if defined(__SSE2__)
inline __m128 Cubic4(__m128 p0, __m128 p1, __m128 p2, __m128 p3, __m128 t) {
  __m128 a = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(3.0f), _mm_sub_ps(p1, p2)), _mm_sub_ps(p3, p0));
  __m128 b = _mm_sub_ps(_mm_add_ps(_mm_add_ps(p0, p0), _mm_mul_ps(_mm_set1_ps(4.0f), p2)),
                        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(5.0f), p1), p3));
  __m128 c = _mm_sub_ps(p2, p0);
  __m128 r = _mm_add_ps(b, _mm_mul_ps(t, a));
  r = _mm_add_ps(c, _mm_mul_ps(t, r));
  return _mm_add_ps(p1, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), t), r));
}

inline __m128 Fracs(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3) {
  __m128i f = _mm_set_epi32(static_cast<int32_t>(static_cast<uint32_t>(a3) >> 1),
                            static_cast<int32_t>(static_cast<uint32_t>(a2) >> 1),
                            static_cast<int32_t>(static_cast<uint32_t>(a1) >> 1),
                            static_cast<int32_t>(static_cast<uint32_t>(a0) >> 1));
  return _mm_mul_ps(_mm_cvtepi32_ps(f), _mm_set1_ps(2.0f * kFracScale));
}
#endif

}  // namespace

void ResampleCubic(float* dst, const float* src, int channels, int32_t frames, uint32_t frac,
                   uint64_t step) {
  uint64_t acc = frac;
  int32_t k = 0;
  if (channels == 1) {
#if defined(__SSE2__)
    // Four output frames at a time: each reads four neighbours in one load; a transpose
    // lines them up as p0..p3 of the four frames.
    for (; k + 4 <= frames; k += 4, acc += 4 * step) {
      uint64_t a1 = acc + step, a2 = a1 + step, a3 = a2 + step;
      __m128 r0 = _mm_loadu_ps(src + (acc >> kFracBits));
      __m128 r1 = _mm_loadu_ps(src + (a1 >> kFracBits));
      __m128 r2 = _mm_loadu_ps(src + (a2 >> kFracBits));
      __m128 r3 = _mm_loadu_ps(src + (a3 >> kFracBits));
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      _mm_storeu_ps(dst + k, Cubic4(r0, r1, r2, r3, Fracs(acc, a1, a2, a3)));
    }
#endif
    for (; k < frames; ++k, acc += step) {
      const float* p = src + (acc >> kFracBits);
      dst[k] = Cubic(p[0], p[1], p[2], p[3], FracOf(acc));
    }
    return;
  }
#if defined(__SSE2__)
  // Two stereo frames at a time: each reads its neighbours as two pairs of (left, right).
  for (; k + 2 <= frames; k += 2, acc += 2 * step) {
    uint64_t a1 = acc + step;
    const float* pa = src + 2 * (acc >> kFracBits);
    const float* pb = src + 2 * (a1 >> kFracBits);
    __m128 a01 = _mm_loadu_ps(pa), a23 = _mm_loadu_ps(pa + 4);
    __m128 b01 = _mm_loadu_ps(pb), b23 = _mm_loadu_ps(pb + 4);
    __m128 p0 = _mm_movelh_ps(a01, b01), p1 = _mm_movehl_ps(b01, a01);
    __m128 p2 = _mm_movelh_ps(a23, b23), p3 = _mm_movehl_ps(b23, a23);
    __m128 t = Fracs(acc, acc, a1, a1);
    _mm_storeu_ps(dst + 2 * k, Cubic4(p0, p1, p2, p3, t));
  }
#endif
  for (; k < frames; ++k, acc += step) {
    const float* p = src + 2 * (acc >> kFracBits);
    float t = FracOf(acc);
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
