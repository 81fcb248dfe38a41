// A channel that starts sounds at keyed times through the audio device, with keyed volume
// and pan.
//
// A sound starts only while the clock is within 250 ms after its key, so jumping over a key
// (a seek, a long stall) does not start a late sound, and each key starts its sound once:
// a short sound that ends inside its window is not played again.
#pragma once

#include "engine/anim/channel.h"
#include "engine/audio/audio_state.h"

class TGAudio;

class TGLiveAudio : public TGChannel {
 public:
  // How long after its key a sound may still start.
  static constexpr int32_t kStartWindow = 250;

  explicit TGLiveAudio(TGObject* owner = nullptr);
  // Fades the playing sound out over 100 ms and lets its state go.
  ~TGLiveAudio() override;
  TGClonableObject* Create(TGObject* owner) const override { return new TGLiveAudio(owner); }
  std::string_view ClassId() const override { return "LiveAudio"; }

  void Update() override;

  // The sound playing now, and its state; none once the state has gone.
  TGAudio* Playing() const { return playing_; }
  const TGAudioStateRef& State() const { return state_; }

  TGResourceSeq* AudioURL;
  TGIntegerEnv* Volume;
  TGIntegerEnv* Pan;

 private:
  void Stop();
  void SetPlaying(TGAudio* sound);
  void SoundFreeing(TGObject*) { playing_ = nullptr; }

  TGAudio* playing_ = nullptr;
  TGAudioStateRef state_;
  // The key that started the last sound, so it starts only once.
  bool started_ = false;
  int32_t startedKey_ = 0;
  int32_t lastTime_ = 0;
};
