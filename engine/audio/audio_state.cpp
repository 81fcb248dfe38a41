/*
 * Implements the audio states declared in the header. Each state shares an anchor, a pointer to
 * itself inside a shared_ptr, with every TGAudioStateRef, and clears it when freed, so the handles
 * read as gone. A TGSoundState forwards each call to its mixer channel under the live mixer's lock
 * through WithMixer; once the mixer is freed, setters do nothing and getters return their
 * defaults. Volume is the product of the resource, controller and own volumes, and controller
 * notifications re-apply it. TGModMusicState adds an end notification that rewinds the music when
 * it loops by itself.
 */
#include "engine/audio/audio_state.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_device.h"
#include "engine/audio/live_mixer.h"
#include "engine/audio/sound.h"

// ---- TGAudioState

TGAudioState::TGAudioState(TGObject* owner)
    : TGObject(owner), anchor_(std::make_shared<TGAudioState*>(this)) {
  // When the owner is a state collection, the state joins it, and the collection frees it from
  // then on.
  if (auto* c = dynamic_cast<TGAudioStateCollection*>(owner)) c->Add(this);
}

TGAudioState::~TGAudioState() {
  *anchor_ = nullptr;
  if (auto* c = dynamic_cast<TGAudioStateCollection*>(Owner())) c->Extract(this);
  // Sent after leaving the collection.
  Notify(&ntAudioStateChange);
}

// ---- TGAudioStateRef

TGAudioStateRef::TGAudioStateRef(TGAudioState* state) {
  // A null state leaves the handle empty, so Get returns null.
  if (state) anchor_ = state->Anchor();
}

TGAudioState* TGAudioStateRef::operator->() const {
  if (TGAudioState* s = Get()) return s;
  // What a freed state reads as: stopped, silent, and every call does nothing.
  static TGNullAudioState gone(nullptr);
  return &gone;
}

void TGAudioStateRef::Free() {
  // Deleting runs the destructor, which clears the anchor for every other handle on the same
  // state; deleting null does nothing.
  delete Get();
  anchor_.reset();
}

// ---- TGSoundState

template <typename F>
bool TGSoundState::WithMixer(F&& f) const {
  // Locking the weak pointer keeps the mixer alive for the whole call.
  std::shared_ptr<TGLiveMixer> m = mixer_.lock();
  if (!m) return false;
  // The access holds the mixer's mutex until this function returns, so the render thread waits
  // while f runs.
  auto access = m->Lock();
  f(*access);
  return true;
}

TGSoundState::TGSoundState(TGAudioStateCollection* owner, std::weak_ptr<TGLiveMixer> mixer,
                           std::shared_ptr<TGSoundHandle> sound, TGMixHandle channel,
                           int32_t resourceVolume, TGVolumeController* controller)
    : TGAudioState(owner),
      mixer_(std::move(mixer)),
      sound_(std::move(sound)),
      channel_(channel),
      resourceVolume_(resourceVolume),
      controller_(controller) {
  // Subscribing to the controller's destruction lets ControllerFreed drop the pointer before it
  // can dangle.
  if (controller_) {
    Connect(&Handle<&TGSoundState::ControllerChanged>, this, &ntVolumeChange, controller_);
    Connect(&Handle<&TGSoundState::ControllerFreed>, this, &ntDestroying, controller_);
  }
  // Example: resource 80, controller 50, own 100 gives 80 x 50 x 100 / 10000 = 40.
  float v = EffectiveVolume();
  WithMixer([&](TGMixer& m) { m.SetAttributes(channel_, kKeepFrequency, v, kKeepPan); });
}

TGSoundState::~TGSoundState() {
  // A looping sound would never end on its own; a one-shot sound plays to its end, and a
  // fade-out finishes by itself.
  bool selfLooping = selfLooping_;
  // Stops only a playing channel that loops, whether through the mixer or through selfLooping_,
  // and is not fading to a stop. The atomic flag is read once, before taking the lock.
  WithMixer([&](TGMixer& m) {
    if (m.IsActive(channel_) == TGChannelActivity::Playing && !stopAfterFade_ &&
        (m.IsLooping(channel_) || selfLooping))
      m.Stop(channel_);
  });
}

float TGSoundState::EffectiveVolume() const {
  // Without a controller, the factor is 100, so it has no effect.
  int32_t controller = controller_ ? controller_->Volume() : 100;
  return static_cast<float>(resourceVolume_) * static_cast<float>(controller) *
         static_cast<float>(ownVolume_) / 10000.0f;
}

// Reads 0 flags, and so false, when the mixer is gone.
bool TGSoundState::Sliding(uint32_t flag) const {
  uint32_t flags = 0;
  WithMixer([&](TGMixer& m) { flags = m.IsSliding(channel_); });
  return (flags & flag) != 0;
}

void TGSoundState::ControllerChanged(TGObject*) {
  // A fade-out is already on its way to silence and to stopping: a new controller volume
  // must not turn it into a slide that never stops.
  if (stopAfterFade_) return;
  // Both paths recompute EffectiveVolume with the controller's new value and keep the state's own
  // volume.
  if (Sliding(kSlidingVolume))
    SlideVolume(ownVolume_, 0);
  else
    SetVolume(ownVolume_);
}

void TGSoundState::ControllerFreed(TGObject*) {
  // From here on, EffectiveVolume treats the controller as 100.
  controller_ = nullptr;
}

bool TGSoundState::IsPaused() const {
  // Defaults to Stopped, so a state without a mixer answers like the null state: not paused,
  // stopped.
  TGChannelActivity a = TGChannelActivity::Stopped;
  WithMixer([&](TGMixer& m) { a = m.IsActive(channel_); });
  return a == TGChannelActivity::Paused;
}

void TGSoundState::SetPaused(bool pause) {
  WithMixer([&](TGMixer& m) {
    // Resuming only restarts a paused channel; a stopped channel stays stopped.
    if (pause)
      m.Pause(channel_);
    else if (m.IsActive(channel_) == TGChannelActivity::Paused)
      m.Play(channel_, false);
  });
}

bool TGSoundState::IsStopped() const {
  TGChannelActivity a = TGChannelActivity::Stopped;
  WithMixer([&](TGMixer& m) { a = m.IsActive(channel_); });
  return a == TGChannelActivity::Stopped;
}

void TGSoundState::SetVolume(int32_t volume) {
  // While a volume slide runs, a direct set becomes a 0 ms slide instead.
  if (Sliding(kSlidingVolume)) {
    SlideVolume(volume, 0);
    return;
  }
  // Example: 150 becomes 100 and -5 becomes 0.
  ownVolume_ = std::clamp(volume, 0, 100);
  float v = EffectiveVolume();
  WithMixer([&](TGMixer& m) { m.SetAttributes(channel_, kKeepFrequency, v, kKeepPan); });
}

int32_t TGSoundState::GetPan() const {
  float pan = 0;
  WithMixer([&](TGMixer& m) { m.GetAttributes(channel_, nullptr, nullptr, &pan); });
  // Rounded to the nearest integer; 0 when the mixer is gone.
  return static_cast<int32_t>(std::lround(pan));
}

void TGSoundState::SetPan(int32_t pan) {
  if (Sliding(kSlidingPan)) {
    SlidePan(pan, 0);
    return;
  }
  WithMixer([&](TGMixer& m) {
    m.SetAttributes(channel_, kKeepFrequency, kKeepVolume,
                    static_cast<float>(std::clamp(pan, -100, 100)));
  });
}

int32_t TGSoundState::GetFrequency() const {
  // 44100 is returned when the mixer is gone, as the null state does. The result is clamped, so a
  // reading of 200000 comes back as 100000.
  float hz = 44100;
  WithMixer([&](TGMixer& m) { m.GetAttributes(channel_, &hz, nullptr, nullptr); });
  return std::clamp(static_cast<int32_t>(std::lround(hz)), 100, 100000);
}

void TGSoundState::SetFrequency(int32_t hz) {
  if (Sliding(kSlidingFrequency)) {
    SlideFrequency(hz, 0);
    return;
  }
  WithMixer([&](TGMixer& m) {
    m.SetAttributes(channel_, static_cast<float>(hz), kKeepVolume, kKeepPan);
  });
}

bool TGSoundState::IsLooping() const {
  bool loop = false;
  WithMixer([&](TGMixer& m) { loop = m.IsLooping(channel_); });
  return loop;
}

void TGSoundState::SetLooping(bool loop) {
  WithMixer([&](TGMixer& m) { m.SetLooping(channel_, loop); });
}

void TGSoundState::Stop() {
  WithMixer([&](TGMixer& m) { m.Stop(channel_); });
}

void TGSoundState::Play(float positionSeconds) {
  WithMixer([&](TGMixer& m) {
    // A positive position seeks and starts the channel only when it is stopped. A paused channel
    // moves but stays paused.
    if (positionSeconds > 0) {
      m.SetPosition(channel_, positionSeconds);
      if (m.IsActive(channel_) == TGChannelActivity::Stopped) m.Play(channel_, false);
    } else {
      m.Play(channel_, true);
    }
  });
}

void TGSoundState::SlideVolume(int32_t volume, int32_t ms) {
  // The target is stored at once, so GetVolume reads the target during the slide.
  ownVolume_ = std::clamp(volume, 0, 100);
  float v = EffectiveVolume();
  WithMixer([&](TGMixer& m) { m.SlideAttributes(channel_, kKeepFrequency, v, kKeepPan, ms); });
  // Any new volume slide cancels a pending stop after a fade.
  stopAfterFade_ = false;
}

void TGSoundState::FadeOut(int32_t ms) {
  // Set even when the channel is already stopped, so GetVolume reads 0 afterwards.
  ownVolume_ = 0;
  if (IsStopped()) return;
  // A non-positive time stops the channel at once, with no slide.
  if (ms <= 0) {
    Stop();
    return;
  }
  WithMixer([&](TGMixer& m) {
    m.SlideAttributes(channel_, kKeepFrequency, kSilenceAndStop, kKeepPan, ms);
  });
  // The destructor and ControllerChanged both check this flag so they leave the fade to finish and
  // stop the channel.
  stopAfterFade_ = true;
}

void TGSoundState::SlidePan(int32_t pan, int32_t ms) {
  WithMixer([&](TGMixer& m) {
    m.SlideAttributes(channel_, kKeepFrequency, kKeepVolume,
                      static_cast<float>(std::clamp(pan, -100, 100)), ms);
  });
}

void TGSoundState::SlideFrequency(int32_t hz, int32_t ms) {
  WithMixer([&](TGMixer& m) {
    m.SlideAttributes(channel_, static_cast<float>(hz), kKeepVolume, kKeepPan, ms);
  });
}

float TGSoundState::GetLength() const {
  double s = 0;
  WithMixer([&](TGMixer& m) { s = m.GetLength(channel_); });
  // Negative values from the mixer read as 0.
  return static_cast<float>(std::max(s, 0.0));
}

float TGSoundState::GetPosition() const {
  double s = 0;
  WithMixer([&](TGMixer& m) { s = m.GetPosition(channel_); });
  return static_cast<float>(std::max(s, 0.0));
}

// ---- TGModMusicState

TGReverbParams ReverbParamsOf(int32_t reverbWord) {
  // Only the low two bytes count: bits above 16 are masked away.
  float mix = static_cast<float>(reverbWord & 0xFF),
        time = static_cast<float>((reverbWord >> 8) & 0xFF);
  TGReverbParams p;
  p.InGainDb = 0;
  // Example: mix 50 and time 25 (word 25 x 256 + 50 = 6450) give -48 dB and 300 ms. Mix 100 gives
  // 0 dB, larger mixes clamp to 0 dB, and time 0 is raised to 0.001 ms.
  p.ReverbMixDb = std::clamp((mix / 100.0f - 1.0f) * 96.0f, -96.0f, 0.0f);
  p.ReverbTimeMs = std::clamp(time / 100.0f * 1200.0f, 0.001f, 1200.0f);
  p.HighFreqRatio = 0.001f;
  return p;
}

TGModMusicState::TGModMusicState(TGAudioStateCollection* owner, std::weak_ptr<TGLiveMixer> mixer,
                                 std::shared_ptr<TGSoundHandle> sound, TGMixHandle channel,
                                 int32_t resourceVolume, TGVolumeController* controller,
                                 TGMixHandle reverb)
    : TGSoundState(owner, std::move(mixer), std::move(sound), channel, resourceVolume, controller),
      reverbHandle_(reverb) {
  std::shared_ptr<TGLiveMixer> m = mixer_.lock();
  // The state itself is the sync's user pointer; sync_ stays 0 when the mixer is already gone.
  if (m) sync_ = m->Lock()->SetEndSync(channel_, &TGModMusicState::EndSync, this);
}

TGModMusicState::~TGModMusicState() {
  // Before anything else goes: the mixing thread must not call into a freed state.
  WithMixer([&](TGMixer& m) { m.RemoveSync(channel_, sync_); });
}

void TGModMusicState::EndSync(TGMixer& mixer, TGMixHandle channel, void* self) {
  // Runs on the mixing thread. It rewinds to order 0, row 0 only while self-looping; otherwise the
  // channel ends normally.
  if (static_cast<TGModMusicState*>(self)->selfLooping_) mixer.SetPositionOrderRow(channel, 0, 0);
}

void TGModMusicState::SetReverb(int32_t value) {
  // Stored even without a reverb handle, so GetReverb still returns it.
  reverb_ = value;
  if (!reverbHandle_) return;
  TGReverbParams p = ReverbParamsOf(value);
  WithMixer([&](TGMixer& m) { m.SetReverbParams(channel_, reverbHandle_, p); });
}

void TGModMusicState::Play(float positionSeconds) {
  WithMixer([&](TGMixer& m) {
    if (positionSeconds > 0)
      m.SetPosition(channel_, positionSeconds);
    else
      m.SetPositionOrderRow(channel_, 0, 0);
    // Starts the channel whenever it is not playing, a paused one included, unlike the base class,
    // which starts only a stopped channel.
    if (m.IsActive(channel_) != TGChannelActivity::Playing) m.Play(channel_, false);
  });
}
