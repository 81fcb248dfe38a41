// Audio states: one playing instance of a sound, with its own volume, pan, frequency and
// looping, scaled by a volume controller. States are owned by the audio device's state
// collection, which frees them once they have stopped; everyone else holds a
// TGAudioStateRef, a weak handle that reads as a stopped, silent state once its state is gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/audio/mixer.h"
#include "engine/core/collection.h"

class TGLiveMixer;
class TGSoundHandle;
class TGVolumeController;

// Fired when a state is freed.
inline constexpr TGNotificationTag ntAudioStateChange{"OnChange"};

class TGAudioState : public TGObject {
 public:
  explicit TGAudioState(TGObject* owner);
  ~TGAudioState() override;

  virtual bool IsPaused() const = 0;
  virtual void SetPaused(bool pause) = 0;
  virtual bool IsStopped() const = 0;
  virtual int32_t GetVolume() const = 0;
  virtual void SetVolume(int32_t volume) = 0;
  virtual int32_t GetPan() const = 0;
  virtual void SetPan(int32_t pan) = 0;
  virtual int32_t GetFrequency() const = 0;
  virtual void SetFrequency(int32_t hz) = 0;
  virtual bool IsLooping() const = 0;
  virtual void SetLooping(bool loop) = 0;
  virtual int32_t GetReverb() const = 0;
  virtual void SetReverb(int32_t value) = 0;
  virtual void Stop() = 0;
  virtual void Play(float positionSeconds) = 0;
  virtual void SlideVolume(int32_t volume, int32_t ms) = 0;
  virtual void FadeOut(int32_t ms) = 0;
  virtual void SlidePan(int32_t pan, int32_t ms) = 0;
  virtual void SlideFrequency(int32_t hz, int32_t ms) = 0;
  virtual float GetLength() const = 0;
  virtual float GetPosition() const = 0;

  // The weak handles' anchor: reads as this state until it is freed, then as none.
  const std::shared_ptr<TGAudioState*>& Anchor() const { return anchor_; }

 private:
  std::shared_ptr<TGAudioState*> anchor_;
};

// Plays nothing: stopped, volume 100, frequency 44100, length and position 0.
class TGNullAudioState : public TGAudioState {
 public:
  using TGAudioState::TGAudioState;
  bool IsPaused() const override { return false; }
  void SetPaused(bool) override {}
  bool IsStopped() const override { return true; }
  int32_t GetVolume() const override { return 100; }
  void SetVolume(int32_t) override {}
  int32_t GetPan() const override { return 0; }
  void SetPan(int32_t) override {}
  int32_t GetFrequency() const override { return 44100; }
  void SetFrequency(int32_t) override {}
  bool IsLooping() const override { return false; }
  void SetLooping(bool) override {}
  int32_t GetReverb() const override { return 0; }
  void SetReverb(int32_t) override {}
  void Stop() override {}
  void Play(float) override {}
  void SlideVolume(int32_t, int32_t) override {}
  void FadeOut(int32_t) override {}
  void SlidePan(int32_t, int32_t) override {}
  void SlideFrequency(int32_t, int32_t) override {}
  float GetLength() const override { return 0; }
  float GetPosition() const override { return 0; }
};

// A weak handle on a state. Once the state is freed (by the collector, or by anyone), the
// handle reads as a stopped null state: every call on it is harmless.
class TGAudioStateRef {
 public:
  TGAudioStateRef() = default;
  TGAudioStateRef(TGAudioState* state);  // NOLINT: a state is its own handle
  // The state, or none once it is gone.
  TGAudioState* Get() const { return anchor_ ? *anchor_ : nullptr; }
  // The state, or the shared stopped stand-in.
  TGAudioState* operator->() const;
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const TGAudioState* s) const { return Get() == s; }
  // Frees the state if it is still there, and lets go of it.
  void Free();
  void Reset() { anchor_.reset(); }

 private:
  std::shared_ptr<TGAudioState*> anchor_;
};

// Every state of the device; frees those it owns when cleared.
class TGAudioStateCollection : public TGCollection {
 public:
  using TGCollection::TGCollection;
};

// A playing channel of a sound: sample channel, stream or music.
class TGSoundState : public TGAudioState {
 public:
  // Owned by the device's collection (and appended to it); drives `channel` of `sound`.
  // `resourceVolume` 0..100 is the sound's own; `controller` (not owned) scales the state.
  TGSoundState(TGAudioStateCollection* owner, std::weak_ptr<TGLiveMixer> mixer,
               std::shared_ptr<TGSoundHandle> sound, TGMixHandle channel, int32_t resourceVolume,
               TGVolumeController* controller);
  ~TGSoundState() override;

  bool IsPaused() const override;
  void SetPaused(bool pause) override;
  bool IsStopped() const override;
  int32_t GetVolume() const override { return ownVolume_; }
  void SetVolume(int32_t volume) override;
  int32_t GetPan() const override;
  void SetPan(int32_t pan) override;
  int32_t GetFrequency() const override;
  void SetFrequency(int32_t hz) override;
  bool IsLooping() const override;
  void SetLooping(bool loop) override;
  int32_t GetReverb() const override { return reverb_; }
  void SetReverb(int32_t value) override { reverb_ = value; }
  void Stop() override;
  void Play(float positionSeconds) override;
  void SlideVolume(int32_t volume, int32_t ms) override;
  void FadeOut(int32_t ms) override;
  void SlidePan(int32_t pan, int32_t ms) override;
  void SlideFrequency(int32_t hz, int32_t ms) override;
  float GetLength() const override;
  float GetPosition() const override;

  TGMixHandle Channel() const { return channel_; }
  // True while a fade-out is on its way to stopping the channel.
  bool StopAfterFade() const { return stopAfterFade_; }
  // resource volume x controller x own volume / 10000.
  float EffectiveVolume() const;

 protected:
  // Runs `f(mixer)` under the mixer's lock; false when the mixer is gone.
  template <typename F>
  bool WithMixer(F&& f) const;
  bool Sliding(uint32_t flag) const;
  void ControllerChanged(TGObject* sender);
  void ControllerFreed(TGObject* sender);

  std::weak_ptr<TGLiveMixer> mixer_;
  std::shared_ptr<TGSoundHandle> sound_;
  TGMixHandle channel_;
  int32_t resourceVolume_;
  int32_t ownVolume_ = 100;
  TGVolumeController* controller_;
  int32_t reverb_ = 0;
  bool stopAfterFade_ = false;
  // Module music loops by itself (see TGModMusicState); read on the mixing thread.
  std::atomic<bool> selfLooping_{false};
};

// Module music: loops through its end notification, which only rewinds it, and carries the
// reverb of its resource.
class TGModMusicState : public TGSoundState {
 public:
  TGModMusicState(TGAudioStateCollection* owner, std::weak_ptr<TGLiveMixer> mixer,
                  std::shared_ptr<TGSoundHandle> sound, TGMixHandle channel, int32_t resourceVolume,
                  TGVolumeController* controller, TGMixHandle reverb);
  ~TGModMusicState() override;

  bool IsLooping() const override { return selfLooping_; }
  void SetLooping(bool loop) override { selfLooping_ = loop; }
  void SetReverb(int32_t value) override;
  // Rewinds to order 0, row 0 (or seeks to the position), and starts the channel when it is
  // not playing.
  void Play(float positionSeconds) override;

 private:
  static void EndSync(TGMixer& mixer, TGMixHandle channel, void* self);
  TGMixHandle reverbHandle_;
  TGMixHandle sync_ = 0;
};

// The reverb of a module's 16-bit reverb word (mix in the low byte, time in the high byte,
// each 0..100).
TGReverbParams ReverbParamsOf(int32_t reverbWord);
