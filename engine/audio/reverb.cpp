#include "engine/audio/reverb.h"

#include <algorithm>
#include <cmath>

namespace {

// Delay lengths in frames at 44.1 kHz: mutually prime-ish, so the echoes do not pile up.
constexpr int32_t kCombLengths[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int32_t kAllPassLengths[] = {556, 441, 341, 225};
constexpr int32_t kStereoSpread = 23;
constexpr float kAllPassFeedback = 0.5f;
// Eight combs summed: scale the input so a full-scale signal keeps the tail in range.
constexpr float kCombInput = 0.015f;
constexpr float kWetScale = 3.0f;

float DbToGain(float db) {
  return db <= -96.0f ? 0.0f : std::pow(10.0f, db / 20.0f);
}

}  // namespace

TGReverb::TGReverb(int32_t rate) : rate_(rate) {
  double scale = static_cast<double>(rate) / 44100.0;
  for (int side = 0; side < 2; ++side) {
    for (int i = 0; i < kCombs; ++i)
      combs_[side][i].Buffer.assign(
          static_cast<size_t>((kCombLengths[i] + side * kStereoSpread) * scale) + 1, 0.0f);
    for (int i = 0; i < kAllPasses; ++i)
      allPasses_[side][i].Buffer.assign(
          static_cast<size_t>((kAllPassLengths[i] + side * kStereoSpread) * scale) + 1, 0.0f);
  }
  SetParams(params_);
}

void TGReverb::SetParams(const TGReverbParams& p) {
  params_ = p;
  params_.InGainDb = std::clamp(p.InGainDb, -96.0f, 0.0f);
  params_.ReverbMixDb = std::clamp(p.ReverbMixDb, -96.0f, 0.0f);
  params_.ReverbTimeMs = std::clamp(p.ReverbTimeMs, 0.001f, 3000.0f);
  params_.HighFreqRatio = std::clamp(p.HighFreqRatio, 0.001f, 0.999f);
  inGain_ = DbToGain(params_.InGainDb);
  wet_ = DbToGain(params_.ReverbMixDb) * kWetScale;
  // Each comb loses 60 dB over the reverb time whatever its length: g = 10^(-3 L / (T fs)).
  double seconds = params_.ReverbTimeMs / 1000.0;
  for (auto& side : combs_)
    for (TComb& c : side)
      c.Feedback = static_cast<float>(
          std::pow(10.0, -3.0 * static_cast<double>(c.Buffer.size()) / (seconds * rate_)));
  // A small ratio means the highs die much sooner than the body: damp the feedback harder.
  float ratio = params_.HighFreqRatio;
  damp_ = 0.5f * (1.0f - std::clamp(std::log10(ratio * 1000.0f) / 3.0f, 0.0f, 1.0f));
}

void TGReverb::Clear() {
  for (auto& side : combs_)
    for (TComb& c : side) {
      std::fill(c.Buffer.begin(), c.Buffer.end(), 0.0f);
      c.Store = 0;
    }
  for (auto& side : allPasses_)
    for (TAllPass& a : side) std::fill(a.Buffer.begin(), a.Buffer.end(), 0.0f);
}

void TGReverb::Process(float* stereo, int32_t frames) {
  if (wet_ == 0) return;
  const float damp1 = damp_, damp2 = 1.0f - damp_;
  for (int32_t i = 0; i < frames; ++i) {
    float input = (stereo[2 * i] + stereo[2 * i + 1]) * kCombInput * inGain_;
    for (int side = 0; side < 2; ++side) {
      float out = 0;
      for (TComb& c : combs_[side]) {
        float y = c.Buffer[c.Index];
        c.Store = y * damp2 + c.Store * damp1;
        c.Buffer[c.Index] = input + c.Store * c.Feedback;
        if (++c.Index == c.Buffer.size()) c.Index = 0;
        out += y;
      }
      for (TAllPass& a : allPasses_[side]) {
        float b = a.Buffer[a.Index];
        a.Buffer[a.Index] = out + b * kAllPassFeedback;
        if (++a.Index == a.Buffer.size()) a.Index = 0;
        out = b - out;
      }
      stereo[2 * i + side] += out * wet_;
    }
  }
}
