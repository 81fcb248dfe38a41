// Sound resources: files in the "sfx" folder. A sound holds the mixer object of its file (a
// sample, a stream or module music); playing it makes an audio state.
//
// How a file is held: with LoadAsSample off and more than 32767 bytes, as a stream decoded
// while it plays (every state of it drives the one stream channel); otherwise decoded whole
// into a sample with up to Polyphony simultaneous playbacks. Module music is always music.
// Without a sound device a sound loads without a handle and plays as a silent state.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/audio/audio_state.h"
#include "engine/audio/decoder.h"
#include "engine/resource/resource.h"

class TGLiveMixer;
class TGVolumeController;

// The mixer object of a loaded sound file, shared by the resource and its states; the last
// one to let go frees it.
class TGSoundHandle {
 public:
  enum TKind { skSample = 0, skStream = 1, skMusic = 2 };
  TGSoundHandle(std::weak_ptr<TGLiveMixer> mixer, TGMixHandle handle, TKind kind,
                TGSoundBytes contents);
  ~TGSoundHandle();
  TGSoundHandle(const TGSoundHandle&) = delete;
  TGSoundHandle& operator=(const TGSoundHandle&) = delete;

  const std::weak_ptr<TGLiveMixer> Mixer;
  const TGMixHandle Handle;
  const TKind Kind;
  // A stream's file, which it plays from.
  const TGSoundBytes Contents;
};

class TGAudio : public TGResource {
 public:
  using TGResource::TGResource;
  std::string GetDirectory() const override { return "sfx"; }
  int IconIndex() const override { return 5; }

  virtual int32_t GetVolume() const = 0;
  virtual int32_t GetReverb() const = 0;
  virtual int32_t GetPolyphony() const = 0;
  virtual bool GetLoadAsSample() const = 0;
  virtual void SetVolume(int32_t volume) = 0;
  virtual void SetReverb(int32_t reverb) = 0;
  virtual void SetPolyphony(int32_t polyphony) = 0;
  virtual void SetLoadAsSample(bool value) = 0;
  // A new state owned by the audio device's collection, scaled by `controller`; a silent
  // null state when there is nothing to play.
  virtual TGAudioState* CreateState(TGVolumeController* controller) = 0;
  virtual void StopAllChannels() = 0;
};

class TGSound : public TGAudio {
 public:
  explicit TGSound(TGObject* owner = nullptr) : TGAudio(owner) {}
  TGClonableObject* Create(TGObject* owner) const override { return new TGSound(owner); }
  // Copies the settings and shares the loaded file.
  void AssignTo(TGObject* target) const override;
  std::vector<std::string> GetExtensions() const override { return {".ogg", ".wav", ".mp3"}; }

  int32_t GetVolume() const override { return volume_; }
  int32_t GetReverb() const override { return reverb_; }
  int32_t GetPolyphony() const override { return polyphony_; }
  bool GetLoadAsSample() const override { return loadAsSample_; }
  // Clamped to 0..100.
  void SetVolume(int32_t volume) override;
  void SetReverb(int32_t reverb) override { reverb_ = reverb & 0xFFFF; }
  // Clamped to 1..10: a sample cannot be played with no playbacks at all.
  void SetPolyphony(int32_t polyphony) override;
  void SetLoadAsSample(bool value) override { loadAsSample_ = value; }

  // Reads the whole file and hands it to the mixer. A file the decoders refuse is an error
  // naming the sound; loading twice is an assertion error.
  void LoadFromStream(TGStream& stream, TGResourceLibrary* library) override;
  // The "Audio" element: "Volume", "Polyphony", "LoadAsSample"; missing ones keep their value.
  void ApplyAttributes(const TGXMLNode& node) override;
  // The same element written out (a new node the caller owns).
  virtual TGXMLNode* SaveAttributes() const;

  TGAudioState* CreateState(TGVolumeController* controller) override;
  void StopAllChannels() override;

  const std::shared_ptr<TGSoundHandle>& Handle() const { return handle_; }

 protected:
  // Raises "Sound \"URL\" ..." for a failure of the mixer or a decoder.
  [[noreturn]] void RaiseLoadError(const EGAudioError& e) const;

  int32_t volume_ = 100;
  int32_t polyphony_ = 10;
  int32_t reverb_ = 0;
  bool loadAsSample_ = false;
  std::shared_ptr<TGSoundHandle> handle_;
};

class TGModMusic : public TGSound {
 public:
  explicit TGModMusic(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override { return new TGModMusic(owner); }
  std::vector<std::string> GetExtensions() const override { return {".mo3", ".xm", ".it", ".mod"}; }

  void LoadFromStream(TGStream& stream, TGResourceLibrary* library) override;
  // "Volume", "ReverbMix" and "ReverbTime", each 0..100.
  void ApplyAttributes(const TGXMLNode& node) override;
  TGXMLNode* SaveAttributes() const override;
  TGAudioState* CreateState(TGVolumeController* controller) override;

  TGMixHandle ReverbHandle() const { return reverbHandle_; }

 private:
  TGMixHandle reverbHandle_ = 0;
};

// Registers ".ogg", ".wav", ".mp3" (TGSound) and ".mo3", ".xm", ".it", ".mod" (TGModMusic).
void RegisterAudioResourceClasses();
