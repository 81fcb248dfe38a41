// The mixer: every playing sound of the program, rendered into a stereo float buffer at
// 44.1 kHz. It knows nothing of devices or threads: the live output calls Render from its own
// thread under a lock (see live_mixer.h), and tests and tools call it directly to render
// offline, frame-exact.
//
// What it plays, by handle:
// - samples: whole decoded sounds in memory; each playback is a channel of its own, at most
//   the sample's number of simultaneous playbacks;
// - streams: a decoder read as the channel plays; the stream is its own single channel;
// - music: a module decoder, also its own channel, with an optional reverb.
// Channels have a frequency (the rate their source is played at), a volume 0..100 (linear)
// and a pan -100..100, each settable at once or slid over a time; a flag to loop; and syncs
// called in mix time when they reach their end.
//
// Changes never click: every change of gain, whether set, slid, or from starting, pausing
// and stopping a playing channel, reaches the mix as a linear ramp over one block (kBlock
// frames). A channel paused or stopped keeps sounding for that one block while its gain falls
// to zero; it reports itself paused or stopped at once.
//
// Handles are 32-bit numbers, 0 for none. A handle of a freed object (or of a sample channel
// given to a newer playback) names nothing: calls with it fail or read as stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/decoder.h"
#include "engine/audio/mix_kernels.h"
#include "engine/audio/reverb.h"

using TGMixHandle = uint32_t;

enum class TGChannelActivity : int32_t { Stopped = 0, Playing = 1, Paused = 3 };

// IsSliding's flags.
inline constexpr uint32_t kSlidingFrequency = 1, kSlidingVolume = 2, kSlidingPan = 4;
// Attribute values that leave an attribute as it is, and the volume that slides to silence
// and then stops the channel.
inline constexpr float kKeepFrequency = -1, kKeepVolume = -1, kKeepPan = -101;
inline constexpr float kSilenceAndStop = -2;

class TGMixer;
// Called on the rendering thread, inside Render, when a channel reaches its end; it may seek
// the channel (the channel then plays on from there) through `mixer`.
using TGSyncProc = void (*)(TGMixer& mixer, TGMixHandle channel, void* user);

class TGMixer {
 public:
  // Frames per block: the unit of slides and gain ramps.
  static constexpr int32_t kBlock = 256;

  TGMixer();
  ~TGMixer();
  TGMixer(const TGMixer&) = delete;
  TGMixer& operator=(const TGMixer&) = delete;

  // Objects. Creation fails with an EGAudioError.
  // A sample with at most `maxPlaybacks` (1 or more) simultaneous channels.
  TGMixHandle LoadSample(std::shared_ptr<const TGDecodedSound> sound, int32_t maxPlaybacks);
  // A stream: the decoder is read as the channel plays. The handle is also the channel's.
  TGMixHandle CreateStream(std::unique_ptr<TGAudioDecoder> decoder);
  // Module music: like a stream whose decoder is a module.
  TGMixHandle LoadMusic(std::unique_ptr<TGAudioDecoder> decoder);
  // A channel of a sample: a new one while fewer than its maximum exist, else one of its
  // channels that has stopped (the old channel's handle then names nothing); when all play,
  // NoChannel.
  TGMixHandle SampleGetChannel(TGMixHandle sample);
  // Frees a sample (with all its channels), a stream or music. False for a bad handle.
  bool Free(TGMixHandle handle);
  // Stops every channel of a sample.
  bool SampleStop(TGMixHandle sample);

  // Channels.
  // Starts or resumes; `restart` plays from the beginning.
  bool Play(TGMixHandle channel, bool restart);
  bool Stop(TGMixHandle channel);
  bool Pause(TGMixHandle channel);
  TGChannelActivity IsActive(TGMixHandle channel) const;
  // Frequency in Hz (100..100000; 0 means the source's own rate), volume 0..100, pan
  // -100..100; the kKeep values leave one alone.
  bool SetAttributes(TGMixHandle channel, float frequency, float volume, float pan);
  bool GetAttributes(TGMixHandle channel, float* frequency, float* volume, float* pan) const;
  // Slides over `ms`; kSilenceAndStop as the volume slides to 0 and stops the channel. A
  // time of 0 sets the values at once. Setting an attribute does not end its slide.
  bool SlideAttributes(TGMixHandle channel, float frequency, float volume, float pan, int32_t ms);
  uint32_t IsSliding(TGMixHandle channel) const;
  bool SetLooping(TGMixHandle channel, bool loop);
  bool IsLooping(TGMixHandle channel) const;
  // Seconds of the source at its own rate; -1 for a bad handle or an unknown length.
  double GetLength(TGMixHandle channel) const;
  double GetPosition(TGMixHandle channel) const;
  bool SetPosition(TGMixHandle channel, double seconds);
  // Module music: to a pattern order and row.
  bool SetPositionOrderRow(TGMixHandle channel, int32_t order, int32_t row);
  // The channel's source rate in Hz, 0 for a bad handle.
  int32_t SourceRate(TGMixHandle channel) const;

  // A sync when the channel reaches its end; returns its handle (non-zero).
  TGMixHandle SetEndSync(TGMixHandle channel, TGSyncProc proc, void* user);
  bool RemoveSync(TGMixHandle channel, TGMixHandle sync);

  // A reverb on the channel's signal, before its volume and pan; returns its handle.
  TGMixHandle AddReverb(TGMixHandle channel);
  bool SetReverbParams(TGMixHandle channel, TGMixHandle reverb, const TGReverbParams& params);

  // While paused, Render gives silence and nothing moves.
  void SetPaused(bool paused) { paused_ = paused; }
  bool Paused() const { return paused_; }

  // Renders `frames` stereo frames (interleaved, left first) into `out`, overwriting it. No
  // allocation, no lock, no exception.
  void Render(float* out, int32_t frames) noexcept;
  // Channels now sounding (playing, or ramping down after a stop or pause).
  int32_t SoundingChannels() const;
  // Output frames rendered so far.
  int64_t FramesRendered() const { return framesRendered_; }

 private:
  struct TSample;
  struct TChannel;
  struct TSlot;

  TGMixHandle NewSlot(std::unique_ptr<TSample> sample, std::unique_ptr<TChannel> channel);
  TChannel* FindChannel(TGMixHandle h) const;
  TSample* FindSample(TGMixHandle h) const;
  TGMixHandle AddChannel(std::unique_ptr<TChannel> channel);
  void FreeChannel(TChannel* channel);
  void ResetSource(TChannel& c, int64_t frame);
  void BeginFade(TChannel& c);
  void RenderBlock(float* out, int32_t frames);
  void RenderChannel(TChannel& c, float* out, int32_t frames);
  // Makes source frames [first, first + count) readable; returns a pointer to `first`.
  const float* Source(TChannel& c, int64_t first, int32_t count);
  // Frames of source from the position to the known end, or those buffered ahead.
  int64_t SourceAvailable(TChannel& c);
  bool FillStream(TChannel& c, int64_t upTo);
  bool AtEnd(TChannel& c);

  std::vector<TSlot> slots_;
  std::vector<uint32_t> freeSlots_;
  // Every channel, in creation order (voices are mixed in this order).
  std::vector<TChannel*> channels_;
  // The inner loops this processor runs best.
  const TGMixKernels* kernels_;
  std::vector<float> gather_;
  std::vector<float> block_;
  bool paused_ = false;
  int64_t framesRendered_ = 0;
  uint32_t nextSync_ = 1;
};
