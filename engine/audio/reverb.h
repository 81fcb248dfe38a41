// A Freeverb-style stereo reverb: per side eight damped feedback combs in parallel, then four
// all-pass filters in series, the right side's delays a little longer than the left's for
// width. Parameters follow the classic studio reverb the module music's settings are written
// for: input gain and reverb mix in dB, reverb time in ms, and the ratio of the high
// frequencies' decay time to the reverb time.
//
// Every buffer is allocated when the reverb is made; Process neither allocates nor locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct TGReverbParams {
  float InGainDb = 0;            // -96..0
  float ReverbMixDb = 0;         // -96 (dry) .. 0 (full reverb)
  float ReverbTimeMs = 1000;     // 0.001..3000
  float HighFreqRatio = 0.001f;  // 0.001..0.999
};

class TGReverb {
 public:
  explicit TGReverb(int32_t rate);
  void SetParams(const TGReverbParams& params);
  const TGReverbParams& Params() const { return params_; }
  // Adds the reverberation of `frames` stereo frames to them in place.
  void Process(float* stereo, int32_t frames);
  // Empties the delay lines (a restart should not ring with the old music).
  void Clear();

 private:
  struct TComb {
    std::vector<float> Buffer;
    size_t Index = 0;
    float Feedback = 0;
    float Store = 0;
  };
  struct TAllPass {
    std::vector<float> Buffer;
    size_t Index = 0;
  };
  static constexpr int kCombs = 8, kAllPasses = 4;
  std::array<std::array<TComb, kCombs>, 2> combs_;
  std::array<std::array<TAllPass, kAllPasses>, 2> allPasses_;
  TGReverbParams params_;
  int32_t rate_;
  float inGain_ = 1, wet_ = 0, damp_ = 0;
};
