/*
 * Keeps the process's one audio device in a file-level pointer and plays sounds and music as
 * states on its mixer. A track's destroying notification clears it as current music. Volumes are
 * stored as set and pushed to the two controllers scaled by the master volume. Poll frees finished
 * states at most once per kCollectMs.
 */
#include "engine/audio/audio_device.h"

#include <algorithm>
#include <cstdio>

#include "engine/audio/sound.h"
#include "engine/core/files.h"
#include "engine/platform/clock.h"

namespace {

TGAudioDevice* g_device = nullptr;
constexpr uint32_t kCollectMs = 10;

}  // namespace

TGAudioDevice* AudioDevice() {
  return g_device;
}

void TGVolumeController::SetVolume(int32_t volume) {
  volume = std::clamp(volume, 0, 100);
  // An unchanged volume sends no ntVolumeChange, so listeners only hear real changes.
  if (volume == volume_) return;
  volume_ = volume;
  Notify(&ntVolumeChange);
}

TGAudioDevice::TGAudioDevice(TGAudioMode mode) : mode_(mode) {
  if (g_device) throw EngineError("The audio device already exists; there can be only one");
  if (mode_ == TGAudioMode::Output) {
    try {
      mixer_ = std::make_shared<TGLiveMixer>(true);
    } catch (const EGException& e) {
      // No card to play on is no reason to refuse the game: it runs silent.
      fallbackReason_ = e.Message();
      // The device goes on as NoSound and gets the mixer made below with false, as offline and
      // no-sound devices do.
      mode_ = TGAudioMode::NoSound;
      LogFmt("Audio: %s", fallbackReason_);
    }
  }
  if (!mixer_) mixer_ = std::make_shared<TGLiveMixer>(false);
  States = new TGAudioStateCollection(this);
  SoundVolumeController = new TGVolumeController(this, 100);
  MusicVolumeController = new TGVolumeController(this, 65);
  lastCollect_ = Clock().TickCount();
  g_device = this;
}

TGAudioDevice::~TGAudioDevice() {
  // The states first, while the mixer they drive is still here.
  musicState_.Reset();
  delete States;
  SetCurrentMusic(nullptr);
  g_device = nullptr;
}

TGAudio* TGAudioDevice::Find(std::string_view url) {
  if (!FindAudio)
    throw EngineErrorFmt("Sound \"%s\" cannot be found: no resources are loaded", url);
  return FindAudio(url);
}

// ---- sounds

TGAudioStateRef TGAudioDevice::PlaySound(TGAudio* audio, bool paused) {
  // A null audio still yields a state, a silent one in States, so callers always get something to
  // play, stop or query.
  TGAudioState* state =
      audio ? audio->CreateState(SoundVolumeController) : new TGNullAudioState(States);
  if (!paused) state->Play(0);
  return state;
}

TGAudioStateRef TGAudioDevice::PlaySound(std::string_view url, bool paused) {
  return PlaySound(Find(url), paused);
}

// ---- music

void TGAudioDevice::SetCurrentMusic(TGAudio* audio) {
  if (currentMusic_ == audio) return;
  if (currentMusic_) Disconnect(this, &ntDestroying, currentMusic_);
  currentMusic_ = audio;
  // When the track is freed elsewhere, the destroying notification clears currentMusic_ through
  // MusicFreed.
  if (audio) Connect(&Handle<&TGAudioDevice::MusicFreed>, this, &ntDestroying, audio);
}

void TGAudioDevice::MusicFreed(TGObject*) {
  currentMusic_ = nullptr;
}

bool TGAudioDevice::PlayMusic(TGAudio* audio, bool loop, float startSeconds, int32_t volume,
                              int32_t fadeMs) {
  const int32_t fade = fadeMs < 0 ? DefaultMusicFadeTime : fadeMs;
  TGAudioState* old = musicState_.Get();
  // The same track with a live state is not replaced: a stopped one restarts from the start, and a
  // playing one only slides to the new volume.
  if (audio == currentMusic_ && old) {
    if (old->IsStopped()) old->Play(0);
    old->SlideVolume(volume, fade);
    return false;
  }
  SetCurrentMusic(audio);
  const bool replaced = old != nullptr;
  if (old) {
    old->FadeOut(fade);
    delete old;  // its fade goes on in the mixer
  }
  TGAudioState* state = nullptr;
  if (audio) {
    try {
      state = audio->CreateState(MusicVolumeController);
    } catch (const EGException& e) {
      // The old track is fading already; the new one is silence rather than nothing.
      std::fprintf(stderr, "Music \"%s\" cannot be played: %s\n", audio->URL().c_str(),
                   e.Message().c_str());
    }
  }
  if (!state) state = new TGNullAudioState(States);
  musicState_ = state;
  // The new track fades in when it replaces another or a positive fade was asked for. Example: a
  // first track with fadeMs -1 starts at full volume; a later one starts at 0 and slides up over
  // 3000 ms.
  const bool fadeIn = replaced || fadeMs > 0;
  state->SetLooping(loop);
  state->SetVolume(fadeIn ? 0 : volume);
  state->Play(startSeconds);
  if (fadeIn) state->SlideVolume(volume, fade);
  return true;
}

bool TGAudioDevice::PlayMusic(std::string_view url, bool loop, float startSeconds, int32_t volume,
                              int32_t fadeMs) {
  return PlayMusic(Find(url), loop, startSeconds, volume, fadeMs);
}

void TGAudioDevice::StopMusic() {
  if (TGAudioState* s = musicState_.Get()) {
    if (!s->IsStopped()) s->FadeOut(DefaultMusicFadeTime);
    delete s;
  }
  musicState_.Reset();
  SetCurrentMusic(nullptr);
}

// ---- volumes and pausing

void TGAudioDevice::SetMasterVolume(int32_t percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == masterVolume_) return;
  masterVolume_ = percent;
  // Re-applying the stored sound and music volumes pushes the new products to both controllers.
  // With master 50 and music 65, music gets 50 x 65 / 100 = 32 after integer division.
  SetSoundVolume(soundVolume_);
  SetMusicVolume(musicVolume_);
}

void TGAudioDevice::SetSoundVolume(int32_t percent) {
  soundVolume_ = std::clamp(percent, 0, 100);
  SoundVolumeController->SetVolume(masterVolume_ * soundVolume_ / 100);
}

void TGAudioDevice::SetMusicVolume(int32_t percent) {
  musicVolume_ = std::clamp(percent, 0, 100);
  MusicVolumeController->SetVolume(masterVolume_ * musicVolume_ / 100);
}

void TGAudioDevice::SetPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  mixer_->SetPaused(paused);
}

// ---- the collector

void TGAudioDevice::CollectStoppedStates() {
  if (paused_) return;
  TGAudioState* music = musicState_.Get();
  // The loop runs backward and checks the index against the current count at each step, since
  // deletions shrink the collection.
  for (int i = States->Count() - 1; i >= 0; --i) {
    if (i >= States->Count()) continue;
    auto* s = States->Item<TGAudioState>(i);
    if (s != music && s->IsStopped()) delete s;
  }
}

void TGAudioDevice::Poll() {
  uint32_t now = Clock().TickCount();
  // Unsigned subtraction keeps the interval right when the 32-bit tick count wraps.
  if (now - lastCollect_ < kCollectMs) return;
  lastCollect_ = now;
  CollectStoppedStates();
}

void TGAudioDevice::Render(float* out, int32_t frames) {
  // Only a mixer without its own output may be rendered by the owner.
  Assert(!mixer_->HasOutput());
  mixer_->Lock()->Render(out, frames);
}
