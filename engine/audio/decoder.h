// Sound decoders: turn the bytes of a sound file into interleaved float frames.
//
// Every decoder reads from the file's bytes in memory, which the caller keeps alive (shared)
// for as long as the decoder lives. The bytes are never trusted: a header that is not what it
// claims to be is an EGAudioError naming the fault, and a body that turns out to be damaged
// while decoding ends the sound early (Read returns 0) with the reason in LastError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio_error.h"

// The rate the mixer renders at, and the rate module music is rendered at.
inline constexpr int32_t kMixRate = 44100;
// Sample rates a sound file may have.
inline constexpr int32_t kMinSourceRate = 1000, kMaxSourceRate = 384000;

using TGSoundBytes = std::shared_ptr<const std::string>;

class TGAudioDecoder {
 public:
  virtual ~TGAudioDecoder() = default;
  // 1 (mono) or 2 (stereo).
  int32_t Channels() const { return channels_; }
  // Frames per second of the decoded data.
  int32_t Rate() const { return rate_; }
  // Frames in the whole sound; -1 while unknown.
  int64_t Length() const { return length_; }
  // Decodes up to `frames` frames into `out` (frames x Channels() floats); returns the number
  // decoded, 0 at the end or when the data turns out to be damaged. Never throws.
  virtual int32_t Read(float* out, int32_t frames) noexcept = 0;
  // Moves to a frame (clamped to the sound); false when the decoder cannot.
  virtual bool Seek(int64_t frame) noexcept = 0;
  // Module music: moves to a pattern order and row and returns the frame it is at, or -1.
  // Other decoders seek to frame 0.
  virtual int64_t SeekOrderRow(int32_t order, int32_t row) noexcept;
  // Why decoding stopped early, or empty.
  const std::string& LastError() const { return lastError_; }

 protected:
  int32_t channels_ = 0;
  int32_t rate_ = 0;
  int64_t length_ = -1;
  std::string lastError_;
};

// What a file holds, from its first bytes or, failing that, its extension.
enum class TGSoundFormat { Unknown, Wav, Vorbis, Mp3, Module };
TGSoundFormat DetectSoundFormat(std::string_view bytes, std::string_view extension);

// A decoder for the bytes; `extension` (".ogg", with the dot) helps where the bytes do not
// say. Fails with an EGAudioError (FileForm) whose message says what is wrong.
std::unique_ptr<TGAudioDecoder> OpenDecoder(TGSoundBytes bytes, std::string_view extension);

// The decoders, for tests and tools that know the format.
std::unique_ptr<TGAudioDecoder> OpenWavDecoder(TGSoundBytes bytes);
std::unique_ptr<TGAudioDecoder> OpenVorbisDecoder(TGSoundBytes bytes);
std::unique_ptr<TGAudioDecoder> OpenMp3Decoder(TGSoundBytes bytes);
std::unique_ptr<TGAudioDecoder> OpenModuleDecoder(TGSoundBytes bytes);

// A whole sound decoded into memory.
struct TGDecodedSound {
  int32_t Channels = 0;
  int32_t Rate = 0;
  // Frames x Channels floats.
  std::vector<float> Frames;
  int64_t Length() const { return Channels ? static_cast<int64_t>(Frames.size()) / Channels : 0; }
};

// Decodes everything; a sound that ends early because of damage is an EGAudioError (a
// sample must be whole). Sounds longer than `maxSeconds` are refused.
TGDecodedSound DecodeAll(TGAudioDecoder& decoder, double maxSeconds = 600);
