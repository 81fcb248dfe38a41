/*
 * Hands out generation-tagged handles for loaded samples and for playback channels, and renders
 * every sounding channel into an interleaved stereo float mix in blocks of at most kBlock frames.
 * Samples play straight from their decoded frames. Streams and music pull frames from a decoder
 * into a sliding per-channel window. Each block, RenderChannel advances slides, derives target
 * gains from volume and pan, and ramps from the previous block's gains. It sends source frames
 * through the copy or resample kernels, and the reverb when there is one, into the mix. When a
 * source runs out, end syncs run and the channel loops or stops. Stop and pause sound one more
 * block ramping down, then rewind.
 */
#include "engine/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "engine/audio/mix_kernels.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

// A handle keeps the slot index plus one in its low 20 bits, so 0 is never valid, and a 12-bit
// generation above them. Example: slot 0 with generation 1 gives (1 << 20) | 1.
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;
// These limits are applied by SetAttributes and SlideAttributes.
constexpr float kMinFrequency = 100, kMaxFrequency = 100000;
// A stream keeps this many decoded frames; a block never needs more than
// kBlock x (kMaxFrequency / kMixRate) + 4 of them.
constexpr int32_t kStreamCapacity = 8192;
// Streams decode at least this much at a time, so the decoders work in useful pieces.
constexpr int32_t kStreamReadMin = 1024;
// The gather buffer's size in frames; it holds two floats per frame.
constexpr int32_t kGatherFrames = 2048;
// A sync that keeps the channel at its end cannot hold the renderer in a loop.
constexpr int kMaxEndsPerBlock = 4;

// Indexes into TChannel::Attr and TChannel::Slides.
enum { kFreq, kVol, kPan };

// Returns frequency / kMixRate in 32.32, rounded to nearest. A frequency equal to kMixRate gives
// exactly kFracOne, which RenderChannel plays as a plain copy; half that rate gives kFracOne / 2.
uint64_t StepFor(float frequency) {
  return static_cast<uint64_t>(
      std::llround(static_cast<double>(frequency) / kMixRate * static_cast<double>(kFracOne)));
}

// Rounding modes aside, denormal floats in decaying filters and ramps can slow the mix by
// orders of magnitude; they are flushed to zero while rendering.
class TDenormalGuard {
 public:
#if defined(__SSE__)
  // The whole control word is saved, and the destructor writes it back whole. Without SSE the
  // guard does nothing.
  TDenormalGuard() : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ | 0x8040);
  }
  ~TDenormalGuard() {
    _mm_setcsr(saved_);
  }

 private:
  unsigned saved_;
#endif
};

}  // namespace

// Channels lists the live channels playing this sample, and MaxPlaybacks caps their number.
struct TGMixer::TSample {
  std::shared_ptr<const TGDecodedSound> Sound;
  int32_t MaxPlaybacks = 1;
  std::vector<TChannel*> Channels;
};

struct TGMixer::TChannel {
  struct TSlide {
    bool Active = false;
    bool StopAtEnd = false;
    float Target = 0;
    // Frames left until the slide reaches Target.
    int64_t Remaining = 0;  // frames
  };
  struct TSync {
    TGMixHandle Handle;
    TGSyncProc Proc;
    void* User;
  };

  TGMixHandle Handle = 0;
  // Sample channels: the sample and its data. Streams and music: the decoder and a window
  // of decoded frames [BufStart, BufStart + BufCount).
  TSample* Sample = nullptr;
  // The channel keeps its own reference to the sound's data.
  std::shared_ptr<const TGDecodedSound> Data;
  std::unique_ptr<TGAudioDecoder> Decoder;
  bool Music = false;
  std::vector<float> Buffer;
  int64_t BufStart = 0;
  int32_t BufCount = 0;
  bool Eof = false;

  int32_t Channels = 1;
  int32_t Rate = kMixRate;
  // FillStream sets this when a stream of unknown length reaches its end.
  int64_t Length = -1;  // frames; -1 unknown

  TGChannelActivity State = TGChannelActivity::Stopped;
  bool Loop = false;
  // Pos and Frac together form the channel's 32.32 position in source frames.
  int64_t Pos = 0;
  uint32_t Frac = 0;
  // Bumped by every reset of the position, so AtEnd can tell when a sync has moved the channel.
  uint32_t SeekSerial = 0;
  // The defaults are a frequency of kMixRate, volume 100 and centre pan. Volume runs 0..100 and
  // pan runs -100..100.
  float Attr[3] = {kMixRate, 100, 0};
  TSlide Slides[3];
  // Gains of the last block, where the next block's ramp starts.
  float GainL = 0, GainR = 0;
  // The pan law's gains (LawL, LawR) for the volume and pan they were computed for; NaN
  // until the first block.
  float LawVolume = std::numeric_limits<float>::quiet_NaN(), LawPan = 0;
  float LawL = 0, LawR = 0;
  // The next block starts at its target gains (a fresh start keeps its attack).
  bool Snap = false;
  // Sounding one more block after a stop or pause, ramping to silence; then the position
  // goes back to where the stop or pause happened.
  bool Fading = false;
  int64_t ResumePos = 0;
  uint32_t ResumeFrac = 0;
  std::vector<TSync> Syncs;
  std::unique_ptr<TGReverb> Reverb;
  TGMixHandle ReverbHandle = 0;

  bool IsStream() const { return Decoder != nullptr; }
  // A stopped or paused channel keeps sounding for its fade block.
  bool Sounding() const { return State == TGChannelActivity::Playing || Fading; }
};

// A slot holds either a sample or a channel. Generation changes each time the slot is reused.
struct TGMixer::TSlot {
  uint32_t Generation = 0;
  std::unique_ptr<TSample> Sample;
  std::unique_ptr<TChannel> Channel;
};

// Both buffers hold interleaved stereo frames. The kernel set is chosen once, here.
TGMixer::TGMixer() : kernels_(&MixKernels()) {
  gather_.resize(static_cast<size_t>(kGatherFrames) * 2);
  block_.resize(static_cast<size_t>(kBlock) * 2);
}

TGMixer::~TGMixer() = default;

// ---- handles

TGMixHandle TGMixer::NewSlot(std::unique_ptr<TSample> sample, std::unique_ptr<TChannel> channel) {
  uint32_t index;
  if (!freeSlots_.empty()) {
    // A freed index is reused before the table grows.
    index = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    // Keeps index + 1 within the 20 index bits.
    if (slots_.size() >= kIndexMask)
      RaiseAudio(TGAudioErrorCode::Memory, "too many sounds are loaded at once");
    index = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  TSlot& s = slots_[index];
  // The generation wraps within 12 bits and skips 0, so the handle is never 0. A handle from
  // before the slot's reuse stops matching until the generation comes round again.
  s.Generation = (s.Generation + 1) & kGenerationMask;
  if (s.Generation == 0) s.Generation = 1;
  s.Sample = std::move(sample);
  s.Channel = std::move(channel);
  return s.Generation << kIndexBits | (index + 1);
}

TGMixer::TChannel* TGMixer::FindChannel(TGMixHandle h) const {
  // For h == 0 the index wraps to a huge value, but the h == 0 test rejects it. A handle whose low
  // bits are zero fails the size check in the same way.
  uint32_t index = (h & kIndexMask) - 1;
  if (h == 0 || index >= slots_.size()) return nullptr;
  const TSlot& s = slots_[index];
  // A slot that now holds a sample, or an empty one, also yields null.
  return s.Generation == h >> kIndexBits ? s.Channel.get() : nullptr;
}

TGMixer::TSample* TGMixer::FindSample(TGMixHandle h) const {
  uint32_t index = (h & kIndexMask) - 1;
  if (h == 0 || index >= slots_.size()) return nullptr;
  const TSlot& s = slots_[index];
  return s.Generation == h >> kIndexBits ? s.Sample.get() : nullptr;
}

TGMixHandle TGMixer::AddChannel(std::unique_ptr<TChannel> channel) {
  TChannel* c = channel.get();
  // Reserving first means the push_back below cannot throw after the slot has been taken.
  channels_.reserve(channels_.size() + 1);
  c->Handle = NewSlot(nullptr, std::move(channel));
  channels_.push_back(c);
  return c->Handle;
}

void TGMixer::FreeChannel(TChannel* c) {
  // c must be live: it has to be found in channels_ and in its sample's list.
  channels_.erase(std::find(channels_.begin(), channels_.end(), c));
  if (c->Sample) {
    auto& list = c->Sample->Channels;
    list.erase(std::find(list.begin(), list.end(), c));
  }
  uint32_t index = (c->Handle & kIndexMask) - 1;
  // This destroys the channel, so c must not be used after it. The slot's generation changes only
  // when the slot is reused.
  slots_[index].Channel.reset();
  freeSlots_.push_back(index);
}

// ---- objects

TGMixHandle TGMixer::LoadSample(std::shared_ptr<const TGDecodedSound> sound, int32_t maxPlaybacks) {
  if (!sound || sound->Channels < 1 || sound->Channels > 2)
    RaiseAudio(TGAudioErrorCode::Format, "only mono and stereo sounds can be played");
  if (maxPlaybacks < 1)
    RaiseAudio(TGAudioErrorCode::IllegalParam,
               "a sample needs at least one playback at a time (it was given %d)", maxPlaybacks);
  auto s = std::make_unique<TSample>();
  s->Sound = std::move(sound);
  s->MaxPlaybacks = maxPlaybacks;
  return NewSlot(std::move(s), nullptr);
}

TGMixHandle TGMixer::CreateStream(std::unique_ptr<TGAudioDecoder> decoder) {
  Assert(decoder != nullptr);
  if (decoder->Channels() < 1 || decoder->Channels() > 2)
    RaiseAudio(TGAudioErrorCode::Format, "only mono and stereo sounds can be played");
  auto c = std::make_unique<TChannel>();
  c->Channels = decoder->Channels();
  c->Rate = decoder->Rate();
  c->Length = decoder->Length();
  // Playback starts at the source's own rate, so at its natural speed.
  c->Attr[kFreq] = static_cast<float>(c->Rate);
  // The window holds up to kStreamCapacity frames and starts zero-filled.
  c->Buffer.assign(static_cast<size_t>(kStreamCapacity) * c->Channels, 0.0f);
  c->Decoder = std::move(decoder);
  return AddChannel(std::move(c));
}

TGMixHandle TGMixer::LoadMusic(std::unique_ptr<TGAudioDecoder> decoder) {
  TGMixHandle h = CreateStream(std::move(decoder));
  FindChannel(h)->Music = true;
  return h;
}

TGMixHandle TGMixer::SampleGetChannel(TGMixHandle sample) {
  TSample* s = FindSample(sample);
  if (!s) RaiseAudio(TGAudioErrorCode::Handle, "the sample is not loaded");
  // At the cap, a stopped channel that has finished fading is reused. If none exists, the call
  // raises NoChannel.
  if (static_cast<int32_t>(s->Channels.size()) >= s->MaxPlaybacks) {
    auto idle = std::find_if(s->Channels.begin(), s->Channels.end(), [](TChannel* c) {
      return c->State == TGChannelActivity::Stopped && !c->Fading;
    });
    if (idle == s->Channels.end())
      RaiseAudio(TGAudioErrorCode::NoChannel, "all %d playbacks of the sample are in use",
                 s->MaxPlaybacks);
    // The stopped channel gives way to a new one, so its old handle names nothing.
    FreeChannel(*idle);
  }
  auto c = std::make_unique<TChannel>();
  c->Sample = s;
  c->Data = s->Sound;
  c->Channels = s->Sound->Channels;
  c->Rate = s->Sound->Rate;
  c->Length = s->Sound->Length();
  c->Attr[kFreq] = static_cast<float>(c->Rate);
  TChannel* raw = c.get();
  // Reserved before AddChannel so the push_back after it cannot throw with the channel added but
  // missing from the list.
  s->Channels.reserve(s->Channels.size() + 1);
  TGMixHandle h = AddChannel(std::move(c));
  s->Channels.push_back(raw);
  return h;
}

bool TGMixer::Free(TGMixHandle handle) {
  if (TSample* s = FindSample(handle)) {
    while (!s->Channels.empty()) FreeChannel(s->Channels.back());
    uint32_t index = (handle & kIndexMask) - 1;
    slots_[index].Sample.reset();
    freeSlots_.push_back(index);
    return true;
  }
  if (TChannel* c = FindChannel(handle)) {
    FreeChannel(c);
    return true;
  }
  return false;
}

bool TGMixer::SampleStop(TGMixHandle sample) {
  TSample* s = FindSample(sample);
  if (!s) return false;
  // Stop leaves the sample's channel list unchanged, so iterating it here is sound.
  for (TChannel* c : s->Channels) Stop(c->Handle);
  return true;
}

// ---- channels

void TGMixer::ResetSource(TChannel& c, int64_t frame) {
  // The frame is clamped to the length when the length is known, and kept at or above zero
  // otherwise. A failed decoder seek falls back to frame 0.
  if (c.Length >= 0) frame = std::clamp<int64_t>(frame, 0, c.Length);
  frame = std::max<int64_t>(frame, 0);
  if (c.IsStream()) {
    if (!c.Decoder->Seek(frame)) frame = 0;
    c.BufStart = frame;
    c.BufCount = 0;
    c.Eof = false;
  }
  c.Pos = frame;
  c.Frac = 0;
  c.Fading = false;
  // Lets AtEnd notice a seek made from inside a sync.
  ++c.SeekSerial;
}

void TGMixer::BeginFade(TChannel& c) {
  // Nothing is faded when the channel has not yet rendered a block (Snap) or is already silent.
  // The position is saved so the fade block's advance can be undone.
  if (c.Snap || (c.GainL == 0 && c.GainR == 0)) return;
  c.Fading = true;
  c.ResumePos = c.Pos;
  c.ResumeFrac = c.Frac;
}

bool TGMixer::Play(TGMixHandle channel, bool restart) {
  TChannel* c = FindChannel(channel);
  if (!c) return false;
  // A stream has ended once it is at end of file and its position has passed the buffered frames;
  // a sample has ended once its position reaches the length.
  bool ended = c->IsStream() ? c->Eof && c->Pos >= c->BufStart + c->BufCount : c->Pos >= c->Length;
  bool wasStopped = c->State == TGChannelActivity::Stopped;
  if (restart || (wasStopped && ended)) {
    // A restart while playing keeps the current gains, so the jump ramps from them. Any other
    // start snaps to the target gains.
    bool keepGains = c->State == TGChannelActivity::Playing;
    ResetSource(*c, 0);
    if (!keepGains) c->Snap = true;
  } else if (c->Fading) {
    // Back before the ramp down was heard: carry on from the same gains.
    c->Fading = false;
  } else if (wasStopped) {
    // A stopped channel resumes where it was and snaps straight to its gains.
    c->Snap = true;
  }
  // A paused channel whose fade has finished has gains of zero, so it ramps back up from silence.
  c->State = TGChannelActivity::Playing;
  return true;
}

bool TGMixer::Stop(TGMixHandle channel) {
  TChannel* c = FindChannel(channel);
  if (!c) return false;
  // Only a playing channel fades; a paused one has already faded.
  if (c->State == TGChannelActivity::Playing) BeginFade(*c);
  c->State = TGChannelActivity::Stopped;
  return true;
}

bool TGMixer::Pause(TGMixHandle channel) {
  TChannel* c = FindChannel(channel);
  if (!c || c->State != TGChannelActivity::Playing) return false;
  BeginFade(*c);
  c->State = TGChannelActivity::Paused;
  return true;
}

TGChannelActivity TGMixer::IsActive(TGMixHandle channel) const {
  TChannel* c = FindChannel(channel);
  return c ? c->State : TGChannelActivity::Stopped;
}

bool TGMixer::SetAttributes(TGMixHandle channel, float frequency, float volume, float pan) {
  TChannel* c = FindChannel(channel);
  if (!c) return false;
  // A frequency of 0 means the source's own rate. The kKeep values leave their attribute
  // unchanged.
  if (frequency == 0) frequency = static_cast<float>(c->Rate);
  if (frequency != kKeepFrequency)
    c->Attr[kFreq] = std::clamp(frequency, kMinFrequency, kMaxFrequency);
  if (volume != kKeepVolume) c->Attr[kVol] = std::clamp(volume, 0.0f, 100.0f);
  if (pan != kKeepPan) c->Attr[kPan] = std::clamp(pan, -100.0f, 100.0f);
  return true;
}

bool TGMixer::GetAttributes(TGMixHandle channel, float* frequency, float* volume,
                            float* pan) const {
  TChannel* c = FindChannel(channel);
  if (!c) return false;
  if (frequency) *frequency = c->Attr[kFreq];
  if (volume) *volume = c->Attr[kVol];
  if (pan) *pan = c->Attr[kPan];
  return true;
}

bool TGMixer::SlideAttributes(TGMixHandle channel, float frequency, float volume, float pan,
                              int32_t ms) {
  TChannel* c = FindChannel(channel);
  if (!c) return false;
  // Milliseconds become frames, truncated. Zero or negative durations apply at once.
  int64_t frames = std::max<int64_t>(0, static_cast<int64_t>(ms) * kMixRate / 1000);
  auto start = [&](int which, float target, bool stop) {
    TChannel::TSlide& s = c->Slides[which];
    // An immediate slide applies its target now, including a requested stop.
    if (frames == 0) {
      c->Attr[which] = target;
      s.Active = false;
      if (stop) {
        if (c->State == TGChannelActivity::Playing) BeginFade(*c);
        c->State = TGChannelActivity::Stopped;
      }
      return;
    }
    // This replaces any slide already running on that attribute.
    s = {true, stop, target, frames};
  };
  if (frequency == 0) frequency = static_cast<float>(c->Rate);
  if (frequency != kKeepFrequency)
    start(kFreq, std::clamp(frequency, kMinFrequency, kMaxFrequency), false);
  // kSilenceAndStop slides the volume to 0 and stops the channel when it gets there.
  if (volume == kSilenceAndStop)
    start(kVol, 0, true);
  else if (volume != kKeepVolume)
    start(kVol, std::clamp(volume, 0.0f, 100.0f), false);
  if (pan != kKeepPan) start(kPan, std::clamp(pan, -100.0f, 100.0f), false);
  return true;
}

uint32_t TGMixer::IsSliding(TGMixHandle channel) const {
  TChannel* c = FindChannel(channel);
  if (!c) return 0;
  // Each active slide contributes its bit to the mask.
  return (c->Slides[kFreq].Active ? kSlidingFrequency : 0) |
         (c->Slides[kVol].Active ? kSlidingVolume : 0) | (c->Slides[kPan].Active ? kSlidingPan : 0);
}

bool TGMixer::SetLooping(TGMixHandle channel, bool loop) {
  TChannel* c = FindChannel(channel);
  if (!c) return false;
  c->Loop = loop;
  return true;
}

bool TGMixer::IsLooping(TGMixHandle channel) const {
  TChannel* c = FindChannel(channel);
  return c && c->Loop;
}

double TGMixer::GetLength(TGMixHandle channel) const {
  TChannel* c = FindChannel(channel);
  if (!c || c->Length < 0) return -1;
  return static_cast<double>(c->Length) / c->Rate;
}

double TGMixer::GetPosition(TGMixHandle channel) const {
  TChannel* c = FindChannel(channel);
  if (!c) return -1;
  // Frac / kFracOne adds the fraction of a frame to the position.
  return (static_cast<double>(c->Pos) + static_cast<double>(c->Frac) / kFracOne) / c->Rate;
}

bool TGMixer::SetPosition(TGMixHandle channel, double seconds) {
  TChannel* c = FindChannel(channel);
  // The negated test also rejects NaN. Capping the time keeps llround in range.
  if (!c || !(seconds >= 0)) return false;
  int64_t frame = static_cast<int64_t>(std::llround(std::min(seconds, 1e7) * c->Rate));
  // A position past a known length fails, while one exactly at the end is allowed.
  if (c->Length >= 0 && frame > c->Length) return false;
  ResetSource(*c, frame);
  return true;
}

bool TGMixer::SetPositionOrderRow(TGMixHandle channel, int32_t order, int32_t row) {
  TChannel* c = FindChannel(channel);
  if (!c || !c->IsStream()) return false;
  // The decoder returns the frame or a negative value on failure. The resets that follow are those
  // of ResetSource, without its clamp.
  int64_t frame = c->Decoder->SeekOrderRow(order, row);
  if (frame < 0) return false;
  c->BufStart = frame;
  c->BufCount = 0;
  c->Eof = false;
  c->Pos = frame;
  c->Frac = 0;
  c->Fading = false;
  ++c->SeekSerial;
  return true;
}

int32_t TGMixer::SourceRate(TGMixHandle channel) const {
  TChannel* c = FindChannel(channel);
  return c ? c->Rate : 0;
}

TGMixHandle TGMixer::SetEndSync(TGMixHandle channel, TGSyncProc proc, void* user) {
  TChannel* c = FindChannel(channel);
  if (!c) RaiseAudio(TGAudioErrorCode::Handle, "the channel does not exist");
  // Syncs and reverbs draw their handles from the same counter.
  TGMixHandle h = nextSync_++;
  c->Syncs.push_back({h, proc, user});
  return h;
}

bool TGMixer::RemoveSync(TGMixHandle channel, TGMixHandle sync) {
  TChannel* c = FindChannel(channel);
  if (!c) return false;
  auto it = std::find_if(c->Syncs.begin(), c->Syncs.end(),
                         [&](const TChannel::TSync& s) { return s.Handle == sync; });
  if (it == c->Syncs.end()) return false;
  c->Syncs.erase(it);
  return true;
}

TGMixHandle TGMixer::AddReverb(TGMixHandle channel) {
  TChannel* c = FindChannel(channel);
  if (!c) RaiseAudio(TGAudioErrorCode::Handle, "the channel does not exist");
  if (c->Channels != 2)
    RaiseAudio(TGAudioErrorCode::Format, "the reverb works on stereo channels only");
  // This replaces any existing reverb. The new handle makes the old one fail in SetReverbParams.
  c->Reverb = std::make_unique<TGReverb>(kMixRate);
  c->ReverbHandle = nextSync_++;
  return c->ReverbHandle;
}

bool TGMixer::SetReverbParams(TGMixHandle channel, TGMixHandle reverb,
                              const TGReverbParams& params) {
  TChannel* c = FindChannel(channel);
  if (!c || !c->Reverb || c->ReverbHandle != reverb) return false;
  c->Reverb->SetParams(params);
  return true;
}

int32_t TGMixer::SoundingChannels() const {
  return static_cast<int32_t>(
      std::count_if(channels_.begin(), channels_.end(), [](TChannel* c) { return c->Sounding(); }));
}

// ---- rendering

bool TGMixer::FillStream(TChannel& c, int64_t upTo) {
  // Returns whether the window reaches upTo. It returns true at end of file even when the window
  // falls short.
  if (c.Eof || c.BufStart + c.BufCount >= upTo) return true;
  // Keep the frame before the position: the interpolation reads it.
  int64_t keepFrom = std::clamp<int64_t>(c.Pos - 1, c.BufStart, c.BufStart + c.BufCount);
  if (keepFrom > c.BufStart) {
    int64_t drop = keepFrom - c.BufStart;
    // memmove because the source and destination overlap.
    std::memmove(c.Buffer.data(), c.Buffer.data() + drop * c.Channels,
                 static_cast<size_t>(c.BufCount - drop) * c.Channels * sizeof(float));
    c.BufCount -= static_cast<int32_t>(drop);
    c.BufStart = keepFrom;
  }
  while (!c.Eof && c.BufStart + c.BufCount < upTo && c.BufCount < kStreamCapacity) {
    // At least kStreamReadMin frames are requested, but never more than the room left. Example:
    // with 8000 frames held, at most 192 are requested.
    int32_t want = static_cast<int32_t>(
        std::min<int64_t>(kStreamCapacity - c.BufCount,
                          std::max<int64_t>(upTo - (c.BufStart + c.BufCount), kStreamReadMin)));
    int32_t got =
        c.Decoder->Read(c.Buffer.data() + static_cast<size_t>(c.BufCount) * c.Channels, want);
    // A read of zero or fewer frames marks end of file.
    if (got <= 0) {
      c.Eof = true;
      // A length the header did not give is known now.
      if (c.Length < 0) c.Length = c.BufStart + c.BufCount;
    }
    c.BufCount += std::max(got, 0);
  }
  return c.BufStart + c.BufCount >= upTo;
}

// Returns count frames starting at first: a pointer straight into the data when they all lie
// inside it, otherwise a copy in gather_. That copy is valid only until the next call and needs
// count <= kGatherFrames.
const float* TGMixer::Source(TChannel& c, int64_t first, int32_t count) {
  const float* data;
  int64_t begin, end;  // frames held in `data`, [begin, end)
  if (c.IsStream()) {
    data = c.Buffer.data();
    begin = c.BufStart;
    end = c.BufStart + c.BufCount;
  } else {
    data = c.Data->Frames.data();
    begin = 0;
    end = c.Length;
  }
  const int ch = c.Channels;
  if (first >= begin && first + count <= end) return data + (first - begin) * ch;
  // At an edge: frames outside are silence, or, for a looping sample, its other end.
  float* g = gather_.data();
  const bool wrap = !c.IsStream() && c.Loop && c.Length > 0;
  for (int32_t i = 0; i < count; ++i) {
    int64_t f = first + i;
    // The double modulo also maps negative frames. Example: f = -1 with Length 100 gives 99, so
    // the frame before a looping sample's start is its last frame.
    if (wrap) f = ((f % c.Length) + c.Length) % c.Length;
    if (f >= begin && f < end)
      for (int k = 0; k < ch; ++k) g[i * ch + k] = data[(f - begin) * ch + k];
    else
      for (int k = 0; k < ch; ++k) g[i * ch + k] = 0.0f;
  }
  return g;
}

int64_t TGMixer::SourceAvailable(TChannel& c) {
  // A sample's remaining frames are its length minus its position. A stream first fills ahead.
  if (!c.IsStream()) return c.Length - c.Pos;
  // Enough for a block at the highest step, and the frames the interpolation looks ahead.
  FillStream(c, c.Pos + kBlock * 3 + 4);
  int64_t end = c.BufStart + c.BufCount;
  // Before end of file, three frames are held back so the interpolation's look-ahead is buffered.
  // After it, Source supplies silence beyond the end.
  return c.Eof ? end - c.Pos : end - c.Pos - 3;
}

bool TGMixer::AtEnd(TChannel& c) {
  // Returns true to keep filling the block. A fading channel ends its block at the source's end,
  // and its stop or pause stays as it was.
  if (c.Fading) return false;
  uint32_t serial = c.SeekSerial;
  for (size_t i = 0; i < c.Syncs.size(); ++i) c.Syncs[i].Proc(*this, c.Handle, c.Syncs[i].User);
  // A sync that moved the position lets rendering continue from there.
  if (c.SeekSerial != serial) return true;
  // A length of 0 never loops. A looping sample keeps its overshoot and Frac. Example: Length 100
  // and Pos 103 become Pos 3.
  if (c.Loop && c.Length != 0) {
    if (c.IsStream()) {
      ResetSource(c, 0);
    } else {
      c.Pos -= c.Length;
      if (c.Pos < 0 || c.Pos >= c.Length) c.Pos = 0;
    }
    return true;
  }
  c.State = TGChannelActivity::Stopped;
  return false;
}

void TGMixer::RenderChannel(TChannel& c, float* out, int32_t frames) {
  // Slides move to where they stand at the end of this block.
  bool stopAfter = false;
  for (int a = 0; a < 3; ++a) {
    TChannel::TSlide& s = c.Slides[a];
    if (!s.Active) continue;
    // A slide that finishes within the block jumps to its target. Otherwise it covers frames /
    // Remaining of the distance left. Example: 0 to 100 over four blocks gives 25, then 50, then
    // 75.
    if (s.Remaining <= frames) {
      c.Attr[a] = s.Target;
      s.Active = false;
      if (s.StopAtEnd) stopAfter = true;
    } else {
      c.Attr[a] +=
          (s.Target - c.Attr[a]) * static_cast<float>(frames) / static_cast<float>(s.Remaining);
      s.Remaining -= frames;
    }
  }
  // A channel that is not playing targets zero gains, which is how the fade block ramps down.
  float tl = 0, tr = 0;
  if (c.State == TGChannelActivity::Playing) {
    // The pan law's sine and cosine only when volume or pan moved since the last block.
    if (c.Attr[kVol] != c.LawVolume || c.Attr[kPan] != c.LawPan) {
      c.LawVolume = c.Attr[kVol];
      c.LawPan = c.Attr[kPan];
      float v = c.Attr[kVol] / 100.0f;
      // theta runs from 0 at pan -100 to π/2 at +100. For mono, centre pan gives each side about
      // 0.707 of v. For stereo, √2 x cos(π/4) = 1 keeps both sides whole at the centre; at pan
      // +100 the left side goes to 0.
      float theta = (c.Attr[kPan] / 100.0f + 1.0f) * static_cast<float>(std::numbers::pi / 4);
      if (c.Channels == 1) {
        c.LawL = v * std::cos(theta);
        c.LawR = v * std::sin(theta);
      } else {
        // A stereo source keeps both sides whole in the middle and loses one towards the edge.
        c.LawL = v * std::min(1.0f, std::numbers::sqrt2_v<float> * std::cos(theta));
        c.LawR = v * std::min(1.0f, std::numbers::sqrt2_v<float> * std::sin(theta));
      }
    }
    tl = c.LawL;
    tr = c.LawR;
  }
  // A snapping channel starts at its target gains, so the block has no ramp.
  float l0 = c.Snap ? tl : c.GainL, r0 = c.Snap ? tr : c.GainR;
  c.Snap = false;
  // These are per-frame steps that reach the target at frame `frames`. frames must be above zero.
  const float dl = (tl - l0) / frames, dr = (tr - r0) / frames;
  const uint64_t step = StepFor(c.Attr[kFreq]);
  const int ch = c.Channels;

  int32_t done = 0;
  // Stops when the block is full or after more than kMaxEndsPerBlock end events.
  for (int ends = 0; done < frames && ends <= kMaxEndsPerBlock;) {
    // These are the gains at frame `done`, so the ramp carries on across source segments while
    // each kernel counts its frames from 0.
    const float sl = l0 + dl * static_cast<float>(done), sr = r0 + dr * static_cast<float>(done);
    int64_t avail = SourceAvailable(c);
    int32_t k;
    const float* src;
    // A unit step with no fraction copies frames without interpolation.
    if (step == kFracOne && c.Frac == 0) {
      k = static_cast<int32_t>(std::min<int64_t>(frames - done, avail));
      if (k <= 0) {
        ++ends;
        if (AtEnd(c)) continue;
        break;
      }
      src = Source(c, c.Pos, k);
      c.Pos += k;
    } else {
      // Output frames whose source frame lies before the end.
      int64_t fit =
          avail <= 0
              ? 0
              : static_cast<int64_t>(
                    ((static_cast<uint64_t>(avail) << kFracBits) - c.Frac + step - 1) / step);
      k = static_cast<int32_t>(std::min<int64_t>(frames - done, fit));
      if (k <= 0) {
        ++ends;
        if (AtEnd(c)) continue;
        break;
      }
      // Reading starts one frame before Pos, over the span the interpolation needs.
      const float* in = Source(c, c.Pos - 1, static_cast<int32_t>(SourceSpan(c.Frac, step, k)));
      const uint32_t frac = c.Frac;
      // The position moves past all k frames here. The starting fraction is kept for the kernel.
      uint64_t advance = c.Frac + static_cast<uint64_t>(k) * step;
      c.Pos += static_cast<int64_t>(advance >> kFracBits);
      c.Frac = static_cast<uint32_t>(advance);
      if (!c.Reverb) {
        // Straight into the mix, without the block in between.
        kernels_->ResampleAccumulate(out + 2 * done, in, ch, k, frac, step, sl, sr, dl, dr);
        done += k;
        continue;
      }
      // With a reverb, the frames go through block_ so the reverb can work on them in place.
      ResampleCubic(block_.data(), in, ch, k, frac, step);
      src = block_.data();
    }
    if (c.Reverb) {
      // Copied frames are moved into block_ as well. k x 2 floats suffices because only stereo
      // channels can have a reverb.
      if (src != block_.data())
        std::memcpy(block_.data(), src, static_cast<size_t>(k) * 2 * sizeof(float));
      c.Reverb->Process(block_.data(), k);
      src = block_.data();
    }
    if (ch == 1)
      kernels_->AccumulateMono(out + 2 * done, src, k, sl, sr, dl, dr);
    else
      kernels_->AccumulateStereo(out + 2 * done, src, k, sl, sr, dl, dr);
    done += k;
  }
  // The gains at the end of this block become the start of the next.
  c.GainL = tl;
  c.GainR = tr;
  // A slide to silence that ended in this block now stops the channel.
  if (stopAfter && c.State == TGChannelActivity::Playing) c.State = TGChannelActivity::Stopped;
  if (c.Fading) {
    c.Fading = false;
    c.GainL = c.GainR = 0;
    // The rewind undoes the fade block's advance. For a stream whose saved position has left the
    // window, the decoder seeks again, and Frac is reset to 0.
    if (c.IsStream() && (c.ResumePos < c.BufStart || c.ResumePos > c.BufStart + c.BufCount)) {
      ResetSource(c, c.ResumePos);
    } else {
      c.Pos = c.ResumePos;
      c.Frac = c.ResumeFrac;
    }
  }
}

void TGMixer::RenderBlock(float* out, int32_t frames) {
  // The mix starts at silence, and each sounding channel adds to it.
  std::fill(out, out + 2 * frames, 0.0f);
  for (size_t i = 0; i < channels_.size(); ++i)
    if (channels_[i]->Sounding()) RenderChannel(*channels_[i], out, frames);
}

void TGMixer::Render(float* out, int32_t frames) noexcept {
  // While the mixer is paused the output is silence and the rendered-frame count stays unchanged.
  if (paused_) {
    std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);
    return;
  }
  TDenormalGuard guard;
  // Splits the output into blocks of at most kBlock frames.
  for (int32_t at = 0; at < frames; at += kBlock)
    RenderBlock(out + 2 * static_cast<size_t>(at), std::min(kBlock, frames - at));
  framesRendered_ += frames;
}
