// The audio device: the one mixer of the program with its output, the two volume controllers
// (sound effects and music), the states of everything playing, and the one music track with
// its cross-fades.
//
// Modes: with the sound card (the default); offline, where nothing is heard and the owner
// renders the mix itself (tests, quillview --wav); and no sound, where sounds load without
// handles and play as silent states. Asking for the card falls back to no sound when there
// is no card to open, so the game always starts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/audio/audio_state.h"
#include "engine/audio/live_mixer.h"

class TGAudio;

inline constexpr TGNotificationTag ntVolumeChange{"OnChange"};

// A volume 0..100 with a change event fired when the value changes.
class TGVolumeController : public TGObject {
 public:
  TGVolumeController(TGObject* owner, int32_t volume) : TGObject(owner), volume_(volume) {}
  int32_t Volume() const { return volume_; }
  // Clamped to 0..100.
  void SetVolume(int32_t volume);

 private:
  int32_t volume_;
};

enum class TGAudioMode { Output, Offline, NoSound };

class TGAudioDevice : public TGObject {
 public:
  // A second device is an error.
  explicit TGAudioDevice(TGAudioMode mode = TGAudioMode::Output);
  ~TGAudioDevice() override;

  // The mode in use: NoSound also when the card could not be opened (FallbackReason says why).
  TGAudioMode Mode() const { return mode_; }
  const std::string& FallbackReason() const { return fallbackReason_; }

  // A new state of the sound, scaled by the sound controller; started unless `paused`.
  TGAudioStateRef PlaySound(TGAudio* audio, bool paused = false);
  // By URL, through FindAudio.
  TGAudioStateRef PlaySound(std::string_view url, bool paused = false);
  // Makes `audio` the music, cross-fading from the old one over `fadeMs` (the default fade
  // time when negative). The current track again only slides to `volume` and gives false.
  // A track that cannot be played leaves silence as the music, never a missing state.
  bool PlayMusic(TGAudio* audio, bool loop, float startSeconds, int32_t volume, int32_t fadeMs);
  bool PlayMusic(std::string_view url, bool loop, float startSeconds, int32_t volume,
                 int32_t fadeMs);
  // Fades the music out over the default fade time and lets it go.
  void StopMusic();
  TGAudio* CurrentMusic() const { return currentMusic_; }
  const TGAudioStateRef& MusicState() const { return musicState_; }

  void SetMasterVolume(int32_t percent);
  void SetSoundVolume(int32_t percent);
  void SetMusicVolume(int32_t percent);
  int32_t MasterVolume() const { return masterVolume_; }
  int32_t SoundVolume() const { return soundVolume_; }
  int32_t MusicVolume() const { return musicVolume_; }

  // Pauses and resumes all output.
  void SetPaused(bool paused);
  bool Paused() const { return paused_; }

  // Frees every stopped state but the music's, from the last to the first (skipped while
  // paused). Poll runs it every 10 ms of the clock; the application polls every frame.
  void CollectStoppedStates();
  void Poll();

  // Offline: renders the next `frames` stereo frames of the mix.
  void Render(float* out, int32_t frames);

  std::shared_ptr<TGLiveMixer> Mixer() const { return mixer_; }

  // Finds sounds by URL (the application sets it to its GetAudio).
  std::function<TGAudio*(std::string_view url)> FindAudio;
  int32_t DefaultMusicFadeTime = 3000;
  TGVolumeController* SoundVolumeController;
  TGVolumeController* MusicVolumeController;
  TGAudioStateCollection* States;

 private:
  void SetCurrentMusic(TGAudio* audio);
  void MusicFreed(TGObject* sender);
  TGAudio* Find(std::string_view url);

  TGAudioMode mode_;
  std::string fallbackReason_;
  std::shared_ptr<TGLiveMixer> mixer_;
  TGAudio* currentMusic_ = nullptr;
  TGAudioStateRef musicState_;
  bool paused_ = false;
  int32_t masterVolume_ = 100;
  int32_t soundVolume_ = 100;
  int32_t musicVolume_ = 65;
  uint32_t lastCollect_ = 0;
};

// The device of this process, or none.
TGAudioDevice* AudioDevice();
