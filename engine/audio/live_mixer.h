// The mixer at work: a thread of ours renders the mixer ahead into a ring of frames, and the
// sound card's thread only copies out of the ring. So the card's thread holds no lock and
// allocates nothing, and everything the mixer does (stream decoding included) happens on our
// thread, one block at a time.
//
// Everybody else reaches the mixer through Lock(), which holds the mixer's lock for as long
// as the returned access lives: the rendering thread takes it for one block at a time, so a
// caller waits at most one block's rendering.
//
// Without an output (offline), there is no thread: the owner renders by calling
// Lock()->Render itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "engine/audio/mixer.h"

class TGAudioOutput;

class TGLiveMixer {
 public:
  // Locked access to the mixer.
  class TAccess {
   public:
    TGMixer* operator->() const { return mixer_; }
    TGMixer& operator*() const { return *mixer_; }

   private:
    friend class TGLiveMixer;
    TAccess(std::mutex& m, TGMixer* mixer) : lock_(m), mixer_(mixer) {}
    std::unique_lock<std::mutex> lock_;
    TGMixer* mixer_;
  };

  // With `output`, opens the sound card and starts rendering (fails with the card's error);
  // without, renders only when asked.
  explicit TGLiveMixer(bool output);
  ~TGLiveMixer();
  TGLiveMixer(const TGLiveMixer&) = delete;
  TGLiveMixer& operator=(const TGLiveMixer&) = delete;

  TAccess Lock() { return TAccess(mutex_, &mixer_); }
  bool HasOutput() const { return output_ != nullptr; }
  // Pauses the mixer and the card together.
  void SetPaused(bool paused);

  // Counters for tests and benchmarks: pulls the card made, and those the ring could not
  // fill completely (an underrun is heard as a gap).
  int64_t Pulls() const { return pulls_.load(); }
  int64_t Underruns() const { return underruns_.load(); }

  // What the sound card's thread runs: copies rendered frames out of the ring, silence for
  // what is missing. Public for tests, which play the card's part.
  void Pull(float* out, int32_t frames) noexcept;
  // Frames rendered ahead and waiting in the ring.
  int32_t Buffered() const;

 private:
  static void PullProc(void* self, float* out, int32_t frames);
  void RenderLoop();

  std::mutex mutex_;
  TGMixer mixer_;
  // Single producer (the render thread), single consumer (the card's thread).
  std::vector<float> ring_;
  uint64_t ringFrames_ = 0;
  std::atomic<uint64_t> written_{0}, read_{0};
  int32_t ahead_ = 0;
  std::binary_semaphore wake_{0};
  std::atomic<bool> quit_{false};
  std::atomic<int64_t> pulls_{0}, underruns_{0};
  std::unique_ptr<TGAudioOutput> output_;
  std::thread thread_;
};
