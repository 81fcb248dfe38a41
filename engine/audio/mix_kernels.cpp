/*
 * Resamples blocks of mono or interleaved stereo source frames with four-point interpolation and
 * adds blocks into an interleaved stereo mix under a linear gain ramp. Each kernel comes as a
 * scalar loop, an SSE2 path of four lanes, and an AVX2 path of eight lanes compiled per function.
 * Every path evaluates Cubic and converts fractions in the same order, so a vector loop can stop
 * anywhere and hand its leftover frames to the scalar tail without a seam. Positions run as a
 * 64-bit 32.32 accumulator: the top half indexes source frames and the low half is the fraction.
 * MixKernels chooses the AVX2 table once when the processor reports AVX2 and the portable table
 * otherwise.
 */
#include "engine/audio/mix_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Only x86-64 builds under GCC or Clang get the AVX2 code, because it relies on gnu::target and
// __builtin_cpu_supports.
#define QUILL_MIX_AVX2 1
#endif

namespace {

// The four-point interpolation, written the same way for one value and for four or eight,
// so every path gives the same bits.
inline float Cubic(float p0, float p1, float p2, float p3, float t) {
  // Horner form in t: p1 + t/2 x (c + t x (b + t x a)). At t = 0 the result is p1. At t = 1, r
  // becomes 2(p2 - p1) and the result is p2. The curve therefore passes through the two middle
  // points, and p0 and p3 only shape it between them.
  float a = 3.0f * (p1 - p2) + (p3 - p0);
  float b = (p0 + p0 + 4.0f * p2) - (5.0f * p1 + p3);
  float c = p2 - p0;
  float r = b + t * a;
  r = c + t * r;
  return p1 + (0.5f * t) * r;
}

// 2^-32, the value of one unit of a 32-bit fraction.
constexpr float kFracScale = 1.0f / static_cast<float>(kFracOne);
// Fractions go to floats through their top 31 bits: a signed conversion, the same in all
// paths.
inline float FracOf(uint64_t acc) {
  // Only the low 32 bits of acc, the fraction, are kept. One bit is dropped so the value fits a
  // non-negative int32, which the signed vector conversions accept. Example: a fraction of
  // 0x80000000 becomes 0x40000000, and 2^30 x 2^-31 = 0.5. Close to 1 the conversion can round up
  // to exactly 1.0.
  return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(acc) >> 1)) *
         (2.0f * kFracScale);
}

// Frame i's gain: g0 + i x d on a ramp, else g0 as it is.
template <bool kRamp>
inline float GainAt(float g0, float d, int32_t i) {
  // kRamp is fixed at compile time, so neither form branches per frame. The gain comes from the
  // frame's index, not from a running sum, so a lane of a vector loop gets the same value as the
  // scalar loop.
  return kRamp ? g0 + static_cast<float>(i) * d : g0;
}

// Frames [k, frames) of ResampleAccumulate one at a time; `acc` is frame k's position.
template <bool kRamp>
inline void ResampleAccumulateTail(float* out, const float* src, int channels, int32_t k,
                                   int32_t frames, uint64_t acc, uint64_t step, float l0, float r0,
                                   float dl, float dr) {
  // src starts one frame before the position, so p[0..3] are frames pos-1 .. pos+2. In stereo the
  // stride is 2, with left at the even indexes and right at the odd ones. k is the absolute frame
  // index within the call, so gains continue correctly from wherever a vector loop stopped.
  for (; k < frames; ++k, acc += step) {
    const float t = FracOf(acc);
    if (channels == 1) {
      const float* p = src + (acc >> kFracBits);
      const float s = Cubic(p[0], p[1], p[2], p[3], t);
      out[2 * k] += s * GainAt<kRamp>(l0, dl, k);
      out[2 * k + 1] += s * GainAt<kRamp>(r0, dr, k);
    } else {
      const float* p = src + 2 * (acc >> kFracBits);
      out[2 * k] += Cubic(p[0], p[2], p[4], p[6], t) * GainAt<kRamp>(l0, dl, k);
      out[2 * k + 1] += Cubic(p[1], p[3], p[5], p[7], t) * GainAt<kRamp>(r0, dr, k);
    }
  }
}

// The accumulation loops, plain enough for the compiler to vectorise at whatever width the
// function they are inlined into allows.
template <bool kRamp>
[[gnu::always_inline]] inline void AccumulateMonoLoop(float* __restrict out,
                                                      const float* __restrict src, int32_t frames,
                                                      float l0, float r0, float dl, float dr) {
  // Each mono source frame feeds both output sides, each side with its own gain.
  for (int32_t i = 0; i < frames; ++i) {
    out[2 * i] += src[i] * GainAt<kRamp>(l0, dl, i);
    out[2 * i + 1] += src[i] * GainAt<kRamp>(r0, dr, i);
  }
}

template <bool kRamp>
[[gnu::always_inline]] inline void AccumulateStereoLoop(float* __restrict out,
                                                        const float* __restrict src, int32_t frames,
                                                        float l0, float r0, float dl, float dr) {
  // Each side of a stereo source goes only to the same side of the mix.
  for (int32_t i = 0; i < frames; ++i) {
    out[2 * i] += src[2 * i] * GainAt<kRamp>(l0, dl, i);
    out[2 * i + 1] += src[2 * i + 1] * GainAt<kRamp>(r0, dr, i);
  }
}

#if defined(__SSE2__)
// The same operations as Cubic, in the same order, in each of four lanes.
inline __m128 Cubic4(__m128 p0, __m128 p1, __m128 p2, __m128 p3, __m128 t) {
  __m128 a = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(3.0f), _mm_sub_ps(p1, p2)), _mm_sub_ps(p3, p0));
  __m128 b = _mm_sub_ps(_mm_add_ps(_mm_add_ps(p0, p0), _mm_mul_ps(_mm_set1_ps(4.0f), p2)),
                        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(5.0f), p1), p3));
  __m128 c = _mm_sub_ps(p2, p0);
  __m128 r = _mm_add_ps(b, _mm_mul_ps(t, a));
  r = _mm_add_ps(c, _mm_mul_ps(t, r));
  return _mm_add_ps(p1, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), t), r));
}

// _mm_set_epi32 takes its highest lane first, so the lanes come out in the order a0, a1, a2, a3.
inline __m128 Fracs(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3) {
  __m128i f = _mm_set_epi32(static_cast<int32_t>(static_cast<uint32_t>(a3) >> 1),
                            static_cast<int32_t>(static_cast<uint32_t>(a2) >> 1),
                            static_cast<int32_t>(static_cast<uint32_t>(a1) >> 1),
                            static_cast<int32_t>(static_cast<uint32_t>(a0) >> 1));
  return _mm_mul_ps(_mm_cvtepi32_ps(f), _mm_set1_ps(2.0f * kFracScale));
}

// Gains of four frames from frame k: (g0 + i x d) for i = k .. k + 3, or g0.
template <bool kRamp>
inline __m128 Gains4(__m128 g0, __m128 d, __m128 index) {
  return kRamp ? _mm_add_ps(g0, _mm_mul_ps(index, d)) : g0;
}

template <bool kRamp>
void ResampleAccumulateSse(float* out, const float* src, int channels, int32_t frames,
                           uint32_t frac, uint64_t step, float l0, float r0, float dl, float dr) {
  uint64_t acc = frac;
  int32_t k = 0;
  if (channels == 1) {
    const __m128 gl0 = _mm_set1_ps(l0), gr0 = _mm_set1_ps(r0);
    const __m128 vdl = _mm_set1_ps(dl), vdr = _mm_set1_ps(dr);
    // Mono: each of four frames loads the four floats that start at its integer position. After
    // the transpose, r0 holds p0 of all four frames, r1 holds p1, and so on.
    for (; k + 4 <= frames; k += 4, acc += 4 * step) {
      uint64_t a1 = acc + step, a2 = a1 + step, a3 = a2 + step;
      __m128 r0 = _mm_loadu_ps(src + (acc >> kFracBits));
      __m128 r1 = _mm_loadu_ps(src + (a1 >> kFracBits));
      __m128 r2 = _mm_loadu_ps(src + (a2 >> kFracBits));
      __m128 r3 = _mm_loadu_ps(src + (a3 >> kFracBits));
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      const __m128 s = Cubic4(r0, r1, r2, r3, Fracs(acc, a1, a2, a3));
      // The lanes hold frame indexes k .. k+3 as floats, so each lane's gain equals GainAt for its
      // frame.
      const __m128 index =
          _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(k), _mm_set_epi32(3, 2, 1, 0)));
      const __m128 left = _mm_mul_ps(s, Gains4<kRamp>(gl0, vdl, index));
      const __m128 right = _mm_mul_ps(s, Gains4<kRamp>(gr0, vdr, index));
      float* o = out + 2 * k;
      // unpacklo gives (L, R) of frames k and k+1, and unpackhi gives frames k+2 and k+3. Each
      // half is added to the mix in place.
      _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_unpacklo_ps(left, right)));
      _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_unpackhi_ps(left, right)));
    }
  } else {
    // Two stereo frames at a time, as (left, right, left, right).
    const __m128 g0 = _mm_setr_ps(l0, r0, l0, r0), d = _mm_setr_ps(dl, dr, dl, dr);
    for (; k + 2 <= frames; k += 2, acc += 2 * step) {
      uint64_t a1 = acc + step;
      const float* pa = src + 2 * (acc >> kFracBits);
      const float* pb = src + 2 * (a1 >> kFracBits);
      // Each frame loads eight floats, its four neighbour frames as (left, right) pairs: a01 holds
      // frames pos-1 and pos, and a23 holds pos+1 and pos+2.
      __m128 a01 = _mm_loadu_ps(pa), a23 = _mm_loadu_ps(pa + 4);
      __m128 b01 = _mm_loadu_ps(pb), b23 = _mm_loadu_ps(pb + 4);
      // movelh joins the low pairs of a and b, giving p0 as (aL, aR, bL, bR). movehl(b01, a01)
      // joins their high pairs, giving p1.
      __m128 p0 = _mm_movelh_ps(a01, b01), p1 = _mm_movehl_ps(b01, a01);
      __m128 p2 = _mm_movelh_ps(a23, b23), p3 = _mm_movehl_ps(b23, a23);
      // Each fraction is repeated for the left and right lanes of its frame.
      const __m128 s = Cubic4(p0, p1, p2, p3, Fracs(acc, acc, a1, a1));
      const __m128 index =
          _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(k), _mm_set_epi32(1, 1, 0, 0)));
      float* o = out + 2 * k;
      _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(s, Gains4<kRamp>(g0, d, index))));
    }
  }
  // The frames left over, fewer than four in mono and at most one in stereo, continue from the
  // same k and acc.
  ResampleAccumulateTail<kRamp>(out, src, channels, k, frames, acc, step, l0, r0, dl, dr);
}
#endif

void PortableResampleAccumulate(float* out, const float* src, int channels, int32_t frames,
                                uint32_t frac, uint64_t step, float l0, float r0, float dl,
                                float dr) {
  // The ramp form is chosen once per call. Both deltas exactly zero, negative zero included,
  // select the constant-gain loop.
  const bool ramp = !(dl == 0 && dr == 0);
#if defined(__SSE2__)
  if (ramp)
    ResampleAccumulateSse<true>(out, src, channels, frames, frac, step, l0, r0, dl, dr);
  else
    ResampleAccumulateSse<false>(out, src, channels, frames, frac, step, l0, r0, dl, dr);
#else
  if (ramp)
    ResampleAccumulateTail<true>(out, src, channels, 0, frames, frac, step, l0, r0, dl, dr);
  else
    ResampleAccumulateTail<false>(out, src, channels, 0, frames, frac, step, l0, r0, dl, dr);
#endif
}

#if defined(QUILL_MIX_AVX2)
// The same arithmetic eight wide. The target names AVX2 alone: with FMA allowed the compiler
// would fuse the multiplies and adds, and the bits would differ from the portable path.
#define QUILL_AVX2 [[gnu::target("avx2")]]

// The same operations as Cubic, in the same order, in each of eight lanes.
QUILL_AVX2 inline __m256 Cubic8(__m256 p0, __m256 p1, __m256 p2, __m256 p3, __m256 t) {
  __m256 a = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(3.0f), _mm256_sub_ps(p1, p2)),
                           _mm256_sub_ps(p3, p0));
  __m256 b =
      _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(p0, p0), _mm256_mul_ps(_mm256_set1_ps(4.0f), p2)),
                    _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(5.0f), p1), p3));
  __m256 c = _mm256_sub_ps(p2, p0);
  __m256 r = _mm256_add_ps(b, _mm256_mul_ps(t, a));
  r = _mm256_add_ps(c, _mm256_mul_ps(t, r));
  return _mm256_add_ps(p1, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), t), r));
}

// The fractions of the positions acc + offset (the offsets' low 32 bits in each lane), as
// FracOf gives them: the low 32 bits of a sum are the sum of the low 32 bits.
QUILL_AVX2 inline __m256 Fracs8(uint64_t acc, __m256i offsets) {
  __m256i f = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(acc))),
                               offsets);
  // The logical shift matches FracOf's unsigned shift before the signed conversion.
  return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(f, 1)),
                       _mm256_set1_ps(2.0f * kFracScale));
}

QUILL_AVX2 inline __m256 Load2x4(const float* low, const float* high) {
  // Four floats from low fill the lower 128-bit half and four from high fill the upper half.
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
}

template <bool kRamp>
QUILL_AVX2 inline __m256 Gains8(__m256 g0, __m256 d, __m256 index) {
  return kRamp ? _mm256_add_ps(g0, _mm256_mul_ps(index, d)) : g0;
}

template <bool kRamp>
QUILL_AVX2 void ResampleAccumulateAvx2T(float* out, const float* src, int channels, int32_t frames,
                                        uint32_t frac, uint64_t step, float l0, float r0, float dl,
                                        float dr) {
  uint64_t acc = frac;
  int32_t k = 0;
  // Only the low 32 bits of step reach the fractions. Products such as 7 x s32 wrap modulo 2^32,
  // which keeps the identity described at Fracs8.
  const uint32_t s32 = static_cast<uint32_t>(step);
  if (channels == 1) {
    const __m256i offsets = _mm256_setr_epi32(
        0, static_cast<int32_t>(s32), static_cast<int32_t>(2 * s32), static_cast<int32_t>(3 * s32),
        static_cast<int32_t>(4 * s32), static_cast<int32_t>(5 * s32), static_cast<int32_t>(6 * s32),
        static_cast<int32_t>(7 * s32));
    const __m256 gl0 = _mm256_set1_ps(l0), gr0 = _mm256_set1_ps(r0);
    const __m256 vdl = _mm256_set1_ps(dl), vdr = _mm256_set1_ps(dr);
    for (; k + 8 <= frames; k += 8, acc += 8 * step) {
      const float* p[8];
      // Integer positions come from the full 64-bit sum, so frame indexes do not wrap.
      for (int j = 0; j < 8; ++j) p[j] = src + ((acc + j * step) >> kFracBits);
      // Rows of four neighbours, frames j and j + 4 in the two halves; the transpose within
      // each half lines them up as p0..p3 of frames 0..7.
      __m256 r0 = Load2x4(p[0], p[4]), r1 = Load2x4(p[1], p[5]);
      __m256 r2 = Load2x4(p[2], p[6]), r3 = Load2x4(p[3], p[7]);
      // unpack and shuffle work inside each 128-bit half, so each half does an SSE-style 4x4
      // transpose: frames 0-3 in the low half and 4-7 in the high half.
      __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
      __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
      const __m256 s = Cubic8(_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                              _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE),
                              Fracs8(acc, offsets));
      // After the transpose, lane j holds frame k + j, so the indexes run 0 .. 7 in order.
      const __m256 index = _mm256_cvtepi32_ps(
          _mm256_add_epi32(_mm256_set1_epi32(k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
      const __m256 left = _mm256_mul_ps(s, Gains8<kRamp>(gl0, vdl, index));
      const __m256 right = _mm256_mul_ps(s, Gains8<kRamp>(gr0, vdr, index));
      // Interleaved: frames 0, 1, 4, 5 and 2, 3, 6, 7, then the halves put in order.
      const __m256 lo = _mm256_unpacklo_ps(left, right), hi = _mm256_unpackhi_ps(left, right);
      float* o = out + 2 * k;
      // The first store gets frames 0-3 interleaved and the second gets frames 4-7.
      _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_permute2f128_ps(lo, hi, 0x20)));
      _mm256_storeu_ps(o + 8,
                       _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_permute2f128_ps(lo, hi, 0x31)));
    }
  } else {
    // Four stereo frames at a time: frames 0 and 2 in the low lanes of each half, 1 and 3 in
    // the high lanes, as (left, right).
    const __m256i offsets =
        _mm256_setr_epi32(0, 0, static_cast<int32_t>(s32), static_cast<int32_t>(s32),
                          static_cast<int32_t>(2 * s32), static_cast<int32_t>(2 * s32),
                          static_cast<int32_t>(3 * s32), static_cast<int32_t>(3 * s32));
    // The (l, r) pattern matches the (left, right) layout of the lanes.
    const __m256 g0 = _mm256_setr_ps(l0, r0, l0, r0, l0, r0, l0, r0);
    const __m256 d = _mm256_setr_ps(dl, dr, dl, dr, dl, dr, dl, dr);
    for (; k + 4 <= frames; k += 4, acc += 4 * step) {
      const float* p[4];
      for (int j = 0; j < 4; ++j) p[j] = src + 2 * ((acc + j * step) >> kFracBits);
      // x loads frames 0 and 2 and y loads frames 1 and 3. Each shuffle takes one neighbour pair
      // from each, so p0 .. p3 come out with lane pairs in the order of output frames 0, 1, 2, 3.
      __m256 x01 = Load2x4(p[0], p[2]), y01 = Load2x4(p[1], p[3]);
      __m256 x23 = Load2x4(p[0] + 4, p[2] + 4), y23 = Load2x4(p[1] + 4, p[3] + 4);
      const __m256 s = Cubic8(_mm256_shuffle_ps(x01, y01, 0x44), _mm256_shuffle_ps(x01, y01, 0xEE),
                              _mm256_shuffle_ps(x23, y23, 0x44), _mm256_shuffle_ps(x23, y23, 0xEE),
                              Fracs8(acc, offsets));
      const __m256 index = _mm256_cvtepi32_ps(
          _mm256_add_epi32(_mm256_set1_epi32(k), _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)));
      float* o = out + 2 * k;
      // The lanes are already in output order, so one store covers all four frames without a
      // permute.
      _mm256_storeu_ps(
          o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_mul_ps(s, Gains8<kRamp>(g0, d, index))));
    }
  }
  // Up to three mono or stereo frames remain for the scalar tail.
  ResampleAccumulateTail<kRamp>(out, src, channels, k, frames, acc, step, l0, r0, dl, dr);
}

QUILL_AVX2 void ResampleAccumulateAvx2(float* out, const float* src, int channels, int32_t frames,
                                       uint32_t frac, uint64_t step, float l0, float r0, float dl,
                                       float dr) {
  // Same ramp choice as PortableResampleAccumulate, made once per call.
  if (!(dl == 0 && dr == 0))
    ResampleAccumulateAvx2T<true>(out, src, channels, frames, frac, step, l0, r0, dl, dr);
  else
    ResampleAccumulateAvx2T<false>(out, src, channels, frames, frac, step, l0, r0, dl, dr);
}

// The target attribute lets the inlined loop be vectorised at AVX2 width.
QUILL_AVX2 void AccumulateMonoAvx2(float* __restrict out, const float* __restrict src,
                                   int32_t frames, float l0, float r0, float dl, float dr) {
  if (dl == 0 && dr == 0)
    AccumulateMonoLoop<false>(out, src, frames, l0, r0, dl, dr);
  else
    AccumulateMonoLoop<true>(out, src, frames, l0, r0, dl, dr);
}

QUILL_AVX2 void AccumulateStereoAvx2(float* __restrict out, const float* __restrict src,
                                     int32_t frames, float l0, float r0, float dl, float dr) {
  if (dl == 0 && dr == 0)
    AccumulateStereoLoop<false>(out, src, frames, l0, r0, dl, dr);
  else
    AccumulateStereoLoop<true>(out, src, frames, l0, r0, dl, dr);
}
#endif

}  // namespace

// Same layout and positions as ResampleAccumulate, but the results are written to dst rather than
// added, with no gain.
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
    // Mono returns here so it never reaches the stereo loops.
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
    // Each fraction covers the two lanes of its frame.
    __m128 t = Fracs(acc, acc, a1, a1);
    _mm_storeu_ps(dst + 2 * k, Cubic4(p0, p1, p2, p3, t));
  }
#endif
  // This handles the last odd stereo frame, or every frame without SSE2.
  for (; k < frames; ++k, acc += step) {
    const float* p = src + 2 * (acc >> kFracBits);
    float t = FracOf(acc);
    dst[2 * k] = Cubic(p[0], p[2], p[4], p[6], t);
    dst[2 * k + 1] = Cubic(p[1], p[3], p[5], p[7], t);
  }
}

void AccumulateMono(float* __restrict out, const float* __restrict src, int32_t frames, float l0,
                    float r0, float dl, float dr) {
  // The loop form is chosen once per call and compiled for the default target, so its vector width
  // is whatever that target allows.
  if (dl == 0 && dr == 0)
    AccumulateMonoLoop<false>(out, src, frames, l0, r0, dl, dr);
  else
    AccumulateMonoLoop<true>(out, src, frames, l0, r0, dl, dr);
}

void AccumulateStereo(float* __restrict out, const float* __restrict src, int32_t frames, float l0,
                      float r0, float dl, float dr) {
  if (dl == 0 && dr == 0)
    AccumulateStereoLoop<false>(out, src, frames, l0, r0, dl, dr);
  else
    AccumulateStereoLoop<true>(out, src, frames, l0, r0, dl, dr);
}

void ResampleAccumulate(float* out, const float* src, int channels, int32_t frames, uint32_t frac,
                        uint64_t step, float l0, float r0, float dl, float dr) {
  // The portable table therefore also uses the SSE2 paths when the build has SSE2.
  PortableResampleAccumulate(out, src, channels, frames, frac, step, l0, r0, dl, dr);
}

const TGMixKernels& PortableMixKernels() {
  // A function-local static is built on the first call, and C++ makes that initialisation
  // thread-safe.
  static const TGMixKernels kernels{"portable", &ResampleAccumulate, &AccumulateMono,
                                    &AccumulateStereo};
  return kernels;
}

const TGMixKernels* Avx2MixKernels() {
#if defined(QUILL_MIX_AVX2)
  static const TGMixKernels kernels{"AVX2", &ResampleAccumulateAvx2, &AccumulateMonoAvx2,
                                    &AccumulateStereoAvx2};
  // The processor check runs once, and its result is cached for every later call.
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported ? &kernels : nullptr;
#else
  return nullptr;
#endif
}

const TGMixKernels& MixKernels() {
  // The choice is made on the first call and kept. The returned reference refers to static storage
  // and stays valid for the rest of the program.
  static const TGMixKernels& best = Avx2MixKernels() ? *Avx2MixKernels() : PortableMixKernels();
  return best;
}
