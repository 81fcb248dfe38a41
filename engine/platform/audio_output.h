// The sound card: SDL's audio output, pulling stereo float frames at a fixed rate from a
// function the audio layer gives. The function runs on SDL's audio thread, which must never
// wait long: it only copies what the mixer has already rendered.
#pragma once

#include <cstdint>
#include <string>

class TGAudioOutput {
 public:
  // Called on the audio thread for `frames` interleaved stereo frames.
  using TPull = void (*)(void* user, float* out, int32_t frames);

  // Opens the default output device; fails with an engine error that says why (no device,
  // or the driver refused). SDL_AUDIODRIVER chooses the driver as SDL documents ("dummy"
  // plays silently in real time).
  TGAudioOutput(int32_t rate, int32_t bufferFrames, TPull pull, void* user);
  ~TGAudioOutput();
  TGAudioOutput(const TGAudioOutput&) = delete;
  TGAudioOutput& operator=(const TGAudioOutput&) = delete;

  // Starts or stops pulling (the device starts paused).
  void SetPaused(bool paused);
  // The driver SDL uses ("pulseaudio", "alsa", "dummy", ...).
  std::string Driver() const;
  int32_t BufferFrames() const { return bufferFrames_; }

 private:
  static void Callback(void* self, uint8_t* stream, int len);
  uint32_t device_ = 0;
  TPull pull_;
  void* user_;
  int32_t bufferFrames_ = 0;
};
