// The mixer's inner loops: the fused resample-and-add against the two loops it replaces,
// and the AVX2 set against the portable one, bit for bit, over block lengths that leave
// every kind of tail, steps below, at and above one source frame, both channel layouts, and
// gains that ramp or stand still (including a standing -0).
#include "engine/audio/mix_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<float> Noise(size_t n, uint32_t seed) {
  std::vector<float> v(n);
  for (float& f : v) {
    seed = seed * 134775813 + 1;
    f = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
  }
  return v;
}

struct Case {
  int channels;
  int32_t frames;
  uint32_t frac;
  uint64_t step;
  float l0, r0, dl, dr;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const uint64_t steps[] = {kFracOne / 4 + 12345, kFracOne / 2,     kFracOne - 1,
                            kFracOne + 77777,     kFracOne * 3 / 2, kFracOne * 2 + 1};
  const float gains[][4] = {{0.8f, 0.3f, -0.001f, 0.002f}, {0.5f, 0.7f, 0, 0}, {-0.0f, 0.9f, 0, 0}};
  for (int channels : {1, 2})
    for (int32_t frames : {1, 3, 7, 8, 9, 17, 256})
      for (uint64_t step : steps)
        for (const auto& g : gains)
          cases.push_back(
              {channels, frames, 0x9E3779B9u * uint32_t(frames), step, g[0], g[1], g[2], g[3]});
  return cases;
}

// The source a case reads, and the mix it adds to, both filled with noise.
struct Run {
  std::vector<float> src, out;
  explicit Run(const Case& c)
      : src(Noise(size_t(SourceSpan(c.frac, c.step, c.frames)) * c.channels, 7)),
        out(Noise(2 * size_t(c.frames), 11)) {}
};

testing::AssertionResult SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
      return testing::AssertionFailure() << "value " << i << ": " << a[i] << " vs " << b[i];
  return testing::AssertionSuccess();
}

std::string Describe(const Case& c) {
  return "channels " + std::to_string(c.channels) + ", frames " + std::to_string(c.frames) +
         ", step " + std::to_string(double(c.step) / double(kFracOne)) + ", ramp " +
         std::to_string(c.dl != 0);
}

void ExpectSetMatchesReference(const TGMixKernels& k) {
  for (const Case& c : Cases()) {
    Run reference(c), fused(c);
    std::vector<float> block(2 * size_t(c.frames));
    ResampleCubic(block.data(), reference.src.data(), c.channels, c.frames, c.frac, c.step);
    (c.channels == 1 ? AccumulateMono : AccumulateStereo)(reference.out.data(), block.data(),
                                                          c.frames, c.l0, c.r0, c.dl, c.dr);
    k.ResampleAccumulate(fused.out.data(), fused.src.data(), c.channels, c.frames, c.frac, c.step,
                         c.l0, c.r0, c.dl, c.dr);
    EXPECT_TRUE(SameBits(fused.out, reference.out)) << k.Name << ", " << Describe(c);

    // The plain accumulation, from the same block.
    Run plain(c);
    (c.channels == 1 ? k.AccumulateMono : k.AccumulateStereo)(plain.out.data(), block.data(),
                                                              c.frames, c.l0, c.r0, c.dl, c.dr);
    Run expected(c);
    (c.channels == 1 ? AccumulateMono : AccumulateStereo)(expected.out.data(), block.data(),
                                                          c.frames, c.l0, c.r0, c.dl, c.dr);
    EXPECT_TRUE(SameBits(plain.out, expected.out)) << k.Name << ", " << Describe(c);
  }
}

TEST(MixKernels, PortableSetFusesWithoutChangingABit) {
  ExpectSetMatchesReference(PortableMixKernels());
}

TEST(MixKernels, Avx2SetGivesThePortableBits) {
  const TGMixKernels* avx2 = Avx2MixKernels();
  if (!avx2) GTEST_SKIP() << "this processor has no AVX2";
  ExpectSetMatchesReference(*avx2);
  EXPECT_EQ(&MixKernels(), avx2) << "the best set is chosen";
}

}  // namespace
