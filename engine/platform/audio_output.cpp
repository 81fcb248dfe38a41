/*
 * Opens SDL's default audio device for float stereo output and, on SDL's audio thread, turns each
 * buffer request into a call to the pull function with a frame count; the subsystem is started in
 * the constructor and shut down in the destructor, including on the failure path.
 */
#include "engine/platform/audio_output.h"

#include <SDL.h>

#include "engine/core/error.h"

TGAudioOutput::TGAudioOutput(int32_t rate, int32_t bufferFrames, TPull pull, void* user)
    : pull_(pull), user_(user) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    throw EngineErrorFmt("The sound system could not start (%s); the game runs without sound",
                         SDL_GetError());
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = static_cast<uint16_t>(bufferFrames);
  want.callback = &TGAudioOutput::Callback;
  want.userdata = this;
  // Only the buffer size may differ from the request, so SDL converts to float stereo at `rate`
  // whatever the hardware uses.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device_ == 0) {
    // Copied before SDL_QuitSubSystem, which may replace SDL's last error text.
    std::string reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    throw EngineErrorFmt("No sound device could be opened (%s); the game runs without sound",
                         reason);
  }
  // The size the device actually granted, which can differ from `bufferFrames`.
  bufferFrames_ = have.samples;
}

TGAudioOutput::~TGAudioOutput() {
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void TGAudioOutput::SetPaused(bool paused) {
  SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

std::string TGAudioOutput::Driver() const {
  const char* name = SDL_GetCurrentAudioDriver();
  return name ? name : "";
}

void TGAudioOutput::Callback(void* self, uint8_t* stream, int len) {
  auto* o = static_cast<TGAudioOutput*>(self);
  // The byte length becomes frames of two floats, e.g. 4096 bytes / 8 = 512 frames.
  o->pull_(o->user_, reinterpret_cast<float*>(stream), len / static_cast<int>(2 * sizeof(float)));
}
