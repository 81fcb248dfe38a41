#include "engine/audio/live_mixer.h"

#include <algorithm>
#include <chrono>

#include "engine/platform/audio_output.h"

namespace {

// The card asks for this many frames at a time (about 23 ms).
constexpr int32_t kCardFrames = 1024;
constexpr uint64_t kRingFrames = 8192;

}  // namespace

TGLiveMixer::TGLiveMixer(bool output) {
  ring_.assign(kRingFrames * 2, 0.0f);
  ringFrames_ = kRingFrames;
  if (!output) return;
  output_ = std::make_unique<TGAudioOutput>(kMixRate, kCardFrames, &TGLiveMixer::PullProc, this);
  // Render one card buffer ahead: enough to ride out a late wake-up, little enough that a
  // click is heard when it is made.
  ahead_ = std::max<int32_t>(output_->BufferFrames(), TGMixer::kBlock * 4);
  thread_ = std::thread([this] { RenderLoop(); });
  output_->SetPaused(false);
}

TGLiveMixer::~TGLiveMixer() {
  if (output_) output_->SetPaused(true);
  quit_ = true;
  wake_.release();
  if (thread_.joinable()) thread_.join();
  output_.reset();
}

void TGLiveMixer::SetPaused(bool paused) {
  Lock()->SetPaused(paused);
  if (output_) output_->SetPaused(paused);
}

int32_t TGLiveMixer::Buffered() const {
  return static_cast<int32_t>(written_.load(std::memory_order_acquire) -
                              read_.load(std::memory_order_acquire));
}

void TGLiveMixer::PullProc(void* self, float* out, int32_t frames) {
  static_cast<TGLiveMixer*>(self)->Pull(out, frames);
}

void TGLiveMixer::Pull(float* out, int32_t frames) noexcept {
  uint64_t r = read_.load(std::memory_order_relaxed);
  uint64_t available = written_.load(std::memory_order_acquire) - r;
  uint64_t n = std::min<uint64_t>(available, static_cast<uint64_t>(frames));
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t at = ((r + i) % ringFrames_) * 2;
    // The card takes what it is given; keep it within full scale.
    out[2 * i] = std::clamp(ring_[at], -1.0f, 1.0f);
    out[2 * i + 1] = std::clamp(ring_[at + 1], -1.0f, 1.0f);
  }
  std::fill(out + 2 * n, out + 2 * static_cast<size_t>(frames), 0.0f);
  read_.store(r + n, std::memory_order_release);
  pulls_.fetch_add(1, std::memory_order_relaxed);
  if (n < static_cast<uint64_t>(frames)) underruns_.fetch_add(1, std::memory_order_relaxed);
  wake_.release();
}

void TGLiveMixer::RenderLoop() {
  float block[TGMixer::kBlock * 2];
  while (!quit_.load()) {
    if (Buffered() + TGMixer::kBlock <= ahead_) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        mixer_.Render(block, TGMixer::kBlock);
      }
      uint64_t w = written_.load(std::memory_order_relaxed);
      for (int32_t i = 0; i < TGMixer::kBlock; ++i) {
        uint64_t at = ((w + i) % ringFrames_) * 2;
        ring_[at] = block[2 * i];
        ring_[at + 1] = block[2 * i + 1];
      }
      written_.store(w + TGMixer::kBlock, std::memory_order_release);
      continue;
    }
    // The card wakes us when it has taken frames; the time-out only guards a lost wake-up.
    (void)wake_.try_acquire_for(std::chrono::milliseconds(20));
  }
}
