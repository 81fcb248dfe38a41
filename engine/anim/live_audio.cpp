#include "engine/anim/live_audio.h"

#include <algorithm>

#include "engine/audio/audio_device.h"
#include "engine/audio/sound.h"

TGLiveAudio::TGLiveAudio(TGObject* owner)
    : TGChannel(owner),
      AudioURL(AddSequence<TGResourceSeq>("AudioURL")),
      Volume(AddSequence<TGIntegerEnv>("Volume", 100)),
      Pan(AddSequence<TGIntegerEnv>("Pan", 0)) {}

TGLiveAudio::~TGLiveAudio() {
  if (state_) {
    state_->FadeOut(100);
    state_.Free();
  }
}

void TGLiveAudio::SetPlaying(TGAudio* sound) {
  if (playing_) Disconnect(this, &ntFreeing, playing_);
  playing_ = sound;
  if (sound) Link(&Handle<&TGLiveAudio::SoundFreeing>, this, &ntFreeing, sound);
}

void TGLiveAudio::Stop() {
  if (state_) {
    state_->Stop();
    state_.Free();
  }
  state_.Reset();
  SetPlaying(nullptr);
}

void TGLiveAudio::Update() {
  const int32_t t = Time;
  if ((DebugFlags & dfMute) || !Visible) {
    Stop();
    lastTime_ = t;
    return;
  }
  // A state the device collected (the sound ended) no longer counts as playing.
  if (playing_ && !state_) SetPlaying(nullptr);
  // When the clock goes back (a loop, a rewind), every key may start its sound again.
  if (t < lastTime_) started_ = false;
  lastTime_ = t;

  int key = AudioURL->FindTerm(t);
  auto* sound =
      key >= 0 ? dynamic_cast<TGAudio*>(AudioURL->GetTerm(key).Value.ToObject()) : nullptr;
  int32_t keyTime = key >= 0 ? AudioURL->GetTerm(key).T : 0;
  // Volume and pan out of range are clamped rather than failing every frame.
  int32_t volume = std::clamp(Volume->GetInteger(t), 0, 100);
  int32_t pan = std::clamp(Pan->GetInteger(t), -100, 100);
  if (sound != playing_) {
    Stop();
    bool startedHere = started_ && startedKey_ == keyTime;
    if (sound && !startedHere && static_cast<int64_t>(t) - keyTime < kStartWindow &&
        AudioDevice()) {
      state_ = AudioDevice()->PlaySound(sound, true);
      SetPlaying(sound);
      started_ = true;
      startedKey_ = keyTime;
      state_->SetVolume(volume);
      state_->SetPan(pan);
      state_->Play(0);
      return;
    }
  }
  if (sound && sound == playing_) {
    state_->SetVolume(volume);
    state_->SetPan(pan);
  }
}
