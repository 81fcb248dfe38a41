/*
 * Loads sound resource bytes into the live mixer and hands out playback states for them. A TGSound
 * becomes either a stream or a fully decoded sample, and a TGModMusic becomes module music with an
 * optional reverb. The mixer object sits in a TGSoundHandle that is shared by copies through
 * AssignTo and freed once the last owner lets go. LoadFromStream must run before CreateState: with
 * no handle, or without a device, every state is a silent null state. Each mixer call takes the
 * live mixer's lock.
 */
#include "engine/audio/sound.h"

#include <algorithm>

#include "engine/audio/audio_device.h"
#include "engine/audio/live_mixer.h"
#include "engine/core/files.h"
#include "engine/resource/resource_class.h"

namespace {

// Files above this size play as streams unless they are to be loaded as samples.
constexpr size_t kSampleSizeLimit = 32767;

}  // namespace

// ---- TGSoundHandle

TGSoundHandle::TGSoundHandle(std::weak_ptr<TGLiveMixer> mixer, TGMixHandle handle, TKind kind,
                             TGSoundBytes contents)
    : Mixer(std::move(mixer)), Handle(handle), Kind(kind), Contents(std::move(contents)) {}

// Frees only while the mixer still exists. A handle that outlives the mixer does nothing.
TGSoundHandle::~TGSoundHandle() {
  if (std::shared_ptr<TGLiveMixer> m = Mixer.lock()) m->Lock()->Free(Handle);
}

// ---- TGSound

void TGSound::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGSound>(target);
  t->volume_ = volume_;
  t->polyphony_ = polyphony_;
  t->reverb_ = reverb_;
  t->loadAsSample_ = loadAsSample_;
  // The handle is shared, not duplicated, so the copy plays the same mixer object.
  t->handle_ = handle_;
}

void TGSound::SetVolume(int32_t volume) {
  // For example, 150 becomes 100 and -5 becomes 0.
  volume_ = std::clamp(volume, 0, 100);
}

void TGSound::SetPolyphony(int32_t polyphony) {
  // For example, 0 becomes 1 and 25 becomes 10.
  polyphony_ = std::clamp(polyphony, 1, 10);
}

// Keeps the error's code and place, and only adds the resource's URL to the message.
void TGSound::RaiseLoadError(const EGAudioError& e) const {
  throw EGAudioError(e.Code(), Format("Sound \"%s\" cannot be played: %s", URL(), e.Message()),
                     e.Where());
}

void TGSound::LoadFromStream(TGStream& stream, TGResourceLibrary*) {
  // A sound loads only once.
  Assert(handle_ == nullptr);
  auto bytes = std::make_shared<const std::string>(stream.ReadToEnd());
  TGAudioDevice* device = AudioDevice();
  // Without a sound device a sound simply has nothing to play.
  if (!device || device->Mode() == TGAudioMode::NoSound) return;
  std::shared_ptr<TGLiveMixer> mixer = device->Mixer();
  std::string ext = ExtractFileExt(URL());
  try {
    // A 40000-byte file plays as a stream unless loadAsSample_ is set, while a 20000-byte one is
    // always decoded whole. The stream keeps the bytes in its handle because its decoder reads
    // them as it plays. The decoded sample needs none.
    if (!loadAsSample_ && bytes->size() > kSampleSizeLimit) {
      std::unique_ptr<TGAudioDecoder> decoder = OpenDecoder(bytes, ext);
      TGMixHandle h = mixer->Lock()->CreateStream(std::move(decoder));
      handle_ = std::make_shared<TGSoundHandle>(mixer, h, TGSoundHandle::skStream, bytes);
    } else {
      std::unique_ptr<TGAudioDecoder> decoder = OpenDecoder(bytes, ext);
      auto sound = std::make_shared<const TGDecodedSound>(DecodeAll(*decoder));
      TGMixHandle h = mixer->Lock()->LoadSample(std::move(sound), polyphony_);
      handle_ = std::make_shared<TGSoundHandle>(mixer, h, TGSoundHandle::skSample, nullptr);
    }
  } catch (const EGAudioError& e) {
    RaiseLoadError(e);
  }
}

void TGSound::ApplyAttributes(const TGXMLNode& node) {
  // The current values are the defaults, and the setters clamp whatever the node gives.
  SetVolume(node.GetInt("Volume", volume_));
  SetPolyphony(node.GetInt("Polyphony", polyphony_));
  SetLoadAsSample(node.GetBool("LoadAsSample", loadAsSample_));
}

TGXMLNode* TGSound::SaveAttributes() const {
  auto* node = new TGXMLNode("Audio");
  node->SetInt("Volume", volume_);
  node->SetInt("Polyphony", polyphony_);
  node->SetBool("LoadAsSample", loadAsSample_);
  return node;
}

TGAudioState* TGSound::CreateState(TGVolumeController* controller) {
  TGAudioDevice* device = AudioDevice();
  if (!device) throw EngineError("There is no audio device to play sounds on");
  // A volume of 0 or a sound that never loaded plays silently.
  if (volume_ > 0 && handle_) {
    TGMixHandle channel = 0;
    if (handle_->Kind == TGSoundHandle::skStream) {
      // Every state of a stream drives the stream's one channel.
      channel = handle_->Handle;
    } else {
      try {
        // When every playback is busy or the sample is gone, channel stays 0 and the state is a
        // null one; other errors are raised.
        channel = device->Mixer()->Lock()->SampleGetChannel(handle_->Handle);
      } catch (const EGAudioError& e) {
        // All playbacks busy, or the sample is gone: this playback is silent.
        if (e.Code() != TGAudioErrorCode::NoChannel && e.Code() != TGAudioErrorCode::Handle)
          RaiseLoadError(e);
      }
    }
    if (channel)
      return new TGSoundState(device->States, device->Mixer(), handle_, channel, volume_,
                              controller);
  }
  return new TGNullAudioState(device->States);
}

void TGSound::StopAllChannels() {
  if (!handle_) return;
  std::shared_ptr<TGLiveMixer> m = handle_->Mixer.lock();
  if (!m) return;
  auto access = m->Lock();
  // A sample stops all its channels, while a stream or music stops its single channel.
  if (handle_->Kind == TGSoundHandle::skSample)
    access->SampleStop(handle_->Handle);
  else
    access->Stop(handle_->Handle);
}

// ---- TGModMusic

TGModMusic::TGModMusic(TGObject* owner) : TGSound(owner) {
  // Music has only its one channel.
  polyphony_ = 1;
}

void TGModMusic::LoadFromStream(TGStream& stream, TGResourceLibrary*) {
  Assert(handle_ == nullptr);
  auto bytes = std::make_shared<const std::string>(stream.ReadToEnd());
  TGAudioDevice* device = AudioDevice();
  if (!device || device->Mode() == TGAudioMode::NoSound) return;
  std::shared_ptr<TGLiveMixer> mixer = device->Mixer();
  try {
    std::unique_ptr<TGAudioDecoder> decoder = OpenModuleDecoder(bytes);
    // A single lock covers both loading the music and adding its reverb.
    auto access = mixer->Lock();
    TGMixHandle h = access->LoadMusic(std::move(decoder));
    handle_ = std::make_shared<TGSoundHandle>(mixer, h, TGSoundHandle::skMusic, bytes);
    // With no reverb set, reverbHandle_ is not assigned here.
    if (reverb_ != 0) reverbHandle_ = access->AddReverb(h);
  } catch (const EGAudioError& e) {
    RaiseLoadError(e);
  }
}

void TGModMusic::ApplyAttributes(const TGXMLNode& node) {
  SetVolume(node.GetInt("Volume", volume_));
  // reverb_ packs the mix in its low byte and the time in the next byte. For example, mix 40 and
  // time 75 give 40 | 75<<8 = 19240.
  int32_t mix = std::clamp(node.GetInt("ReverbMix", reverb_ & 0xFF), 0, 100);
  int32_t time = std::clamp(node.GetInt("ReverbTime", (reverb_ >> 8) & 0xFF), 0, 100);
  SetReverb(mix | time << 8);
}

TGXMLNode* TGModMusic::SaveAttributes() const {
  auto* node = new TGXMLNode("Audio");
  node->SetInt("Volume", volume_);
  node->SetInt("ReverbMix", reverb_ & 0xFF);
  node->SetInt("ReverbTime", (reverb_ >> 8) & 0xFF);
  return node;
}

TGAudioState* TGModMusic::CreateState(TGVolumeController* controller) {
  TGAudioDevice* device = AudioDevice();
  if (!device) throw EngineError("There is no audio device to play sounds on");
  if (volume_ > 0 && handle_) {
    // Every new state rewinds the one music channel to the first order and row.
    device->Mixer()->Lock()->SetPositionOrderRow(handle_->Handle, 0, 0);
    auto* state = new TGModMusicState(device->States, device->Mixer(), handle_, handle_->Handle,
                                      volume_, controller, reverbHandle_);
    state->SetReverb(reverb_);
    return state;
  }
  return new TGNullAudioState(device->States);
}

// Both classes register in "sfx", and each file extension picks the class that loads it.
void RegisterAudioResourceClasses() {
  RegisterResourceClass({"TGSound",
                         "sfx",
                         {".ogg", ".wav", ".mp3"},
                         [](TGObject* o) -> TGResource* { return new TGSound(o); },
                         false});
  RegisterResourceClass({"TGModMusic",
                         "sfx",
                         {".mo3", ".xm", ".it", ".mod"},
                         [](TGObject* o) -> TGResource* { return new TGModMusic(o); },
                         false});
}
