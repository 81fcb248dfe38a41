/*
 * Parses a RIFF/WAVE header into a TGWavFormat, converts ranges of its sample data into
 * interleaved floats, and writes 16-bit PCM files back out. ReadWavFormat walks the chunks and
 * hands the one "fmt " chunk to ReadFormatChunk, which checks the layout. It stops at the data
 * chunk, which must come after the format. TWavDecoder keeps the file bytes, the parsed format and
 * a frame position. Each Read converts the next frames in place through ConvertWavFrames, so the
 * whole file stays in memory and nothing is decoded ahead.
 */
#include "engine/audio/wav_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/audio/decoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// An extensible header carries the real format tag again at the start of its sub-format.
constexpr uint16_t kFormatPcm = 1, kFormatFloat = 3, kFormatExtensible = 0xFFFE;

// Little-endian reads at a checked offset.
class TByteReader {
 public:
  explicit TByteReader(std::string_view bytes) : bytes_(bytes) {}
  // Written as a subtraction after `at <= size`, so `at + n` can never overflow: with 12 bytes,
  // Has(12, 0) is true and Has(13, 0) false.
  bool Has(size_t at, size_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(Byte(at) | Byte(at + 1) << 8); }
  uint32_t U32(size_t at) const {
    return static_cast<uint32_t>(Byte(at)) | static_cast<uint32_t>(Byte(at + 1)) << 8 |
           static_cast<uint32_t>(Byte(at + 2)) << 16 | static_cast<uint32_t>(Byte(at + 3)) << 24;
  }
  std::string_view Tag(size_t at) const { return bytes_.substr(at, 4); }
  size_t Size() const { return bytes_.size(); }

 private:
  // No range check here: callers must first make sure the bytes exist with Has.
  uint32_t Byte(size_t at) const { return static_cast<uint8_t>(bytes_[at]); }
  std::string_view bytes_;
};

struct TChunk {
  std::string_view Id;
  size_t Offset = 0;  // of the chunk's body
  size_t Size = 0;
};

// Throws a FileForm EGAudioError built from the text and `where` of `what`.
[[noreturn]] void Damaged(FormatAt what) {
  throw EGAudioError(TGAudioErrorCode::FileForm, std::string(what.format), what.where);
}

// Reads the tag at body offset 0, channels at 2, rate at 4, block size at 12 and bits at 14; the
// extensible layout adds valid bits at 18 and the sub-format at 24, hence 40 bytes.
void ReadFormatChunk(const TByteReader& r, const TChunk& c, TGWavFormat& f) {
  if (c.Size < 16) Damaged("the WAV format chunk is shorter than 16 bytes");
  uint16_t tag = r.U16(c.Offset);
  f.Channels = r.U16(c.Offset + 2);
  uint32_t rate = r.U32(c.Offset + 4);
  uint16_t blockAlign = r.U16(c.Offset + 12);
  f.BitsPerSample = r.U16(c.Offset + 14);
  if (tag == kFormatExtensible) {
    if (c.Size < 40) Damaged("the extensible WAV format chunk is shorter than 40 bytes");
    // The sub-format GUID starts with the plain format tag.
    tag = r.U16(c.Offset + 24);
    uint16_t validBits = r.U16(c.Offset + 18);
    if (validBits > f.BitsPerSample)
      Damaged("the WAV header claims more valid bits than it stores");
  }
  if (tag == kFormatFloat)
    f.Float = true;
  else if (tag != kFormatPcm)
    RaiseAudio(TGAudioErrorCode::FileForm,
               "the WAV data is compressed (format %d); save it as PCM or as Ogg Vorbis", tag);
  if (f.Channels < 1 || f.Channels > 2)
    RaiseAudio(TGAudioErrorCode::Format,
               "the WAV file has %d channels; only mono and stereo sounds can be played",
               f.Channels);
  if (rate < kMinSourceRate || rate > kMaxSourceRate)
    RaiseAudio(TGAudioErrorCode::Format, "the WAV sample rate %d Hz is outside %d..%d Hz",
               static_cast<int64_t>(rate), kMinSourceRate, kMaxSourceRate);
  f.Rate = static_cast<int32_t>(rate);
  bool bitsOk = f.Float ? (f.BitsPerSample == 32 || f.BitsPerSample == 64)
                        : (f.BitsPerSample == 8 || f.BitsPerSample == 16 || f.BitsPerSample == 24 ||
                           f.BitsPerSample == 32);
  if (!bitsOk)
    RaiseAudio(TGAudioErrorCode::Format,
               "the WAV file has %d-bit %s samples, which are not supported", f.BitsPerSample,
               f.Float ? "float" : "integer");
  // With 2 channels of 16 bits the block must be 4 bytes; BytesPerFrame drives every offset
  // computed later, so a disagreeing header is refused.
  if (blockAlign != f.BytesPerFrame())
    Damaged("the WAV header's block size does not match its channels and bits");
}

}  // namespace

TGWavFormat ReadWavFormat(std::string_view file) {
  TByteReader r(file);
  if (!r.Has(0, 12) || r.Tag(0) != "RIFF" || r.Tag(8) != "WAVE")
    Damaged("the file is not a WAV file (no RIFF/WAVE header)");
  TGWavFormat f;
  bool haveFormat = false, haveData = false;
  // Chunks follow one another to the end of the file; a RIFF size that disagrees with the
  // file length is common in the wild and does not matter, the chunks themselves are checked.
  for (size_t at = 12; r.Has(at, 8);) {
    // Each chunk has a 4-byte id and a 4-byte little-endian size, with its body 8 bytes on.
    TChunk c{r.Tag(at), at + 8, r.U32(at + 4)};
    // The data chunk ends the scan, so chunks after it are never looked at.
    if (c.Id == "data") {
      if (!haveFormat) Damaged("the WAV data chunk comes before the format chunk");
      if (!r.Has(c.Offset, c.Size))
        RaiseAudio(TGAudioErrorCode::FileForm,
                   "the WAV file is truncated: its data chunk needs %d bytes, %d remain",
                   static_cast<int64_t>(c.Size), static_cast<int64_t>(r.Size() - c.Offset));
      f.DataOffset = c.Offset;
      // A partial last frame is dropped: 1003 bytes at 4 bytes per frame keep 1000, that is 250
      // frames.
      f.DataSize = c.Size - c.Size % f.BytesPerFrame();
      haveData = true;
      break;
    }
    if (!r.Has(c.Offset, c.Size)) Damaged("a WAV chunk runs past the end of the file");
    if (c.Id == "fmt ") {
      if (haveFormat) Damaged("the WAV file has two format chunks");
      ReadFormatChunk(r, c, f);
      haveFormat = true;
    }
    // A chunk of 17 bytes is followed by one byte of padding, so the next chunk starts 18 bytes
    // after the body.
    at = c.Offset + c.Size + (c.Size & 1);  // chunks are padded to even sizes
  }
  if (!haveFormat) Damaged("the WAV file has no format chunk");
  if (!haveData) Damaged("the WAV file has no data chunk");
  return f;
}

// Nothing is checked here: the caller must keep first + frames within format.Frames(), as
// TWavDecoder::Read does.
void ConvertWavFrames(const TGWavFormat& f, std::string_view file, int64_t first, int32_t frames,
                      float* out) {
  const size_t n = static_cast<size_t>(frames) * f.Channels;
  const auto* p = reinterpret_cast<const uint8_t*>(file.data()) + f.DataOffset +
                  static_cast<size_t>(first) * f.BytesPerFrame();
  // The float flag is added above the bit count so that 32-bit integers and 32-bit floats take
  // different cases.
  switch (f.BitsPerSample | (f.Float ? 0x100 : 0)) {
    case 8:
      // 8-bit WAV samples are unsigned around 128: 0 gives -1.0, 128 gives 0.0 and 255 gives
      // 0.9921875.
      for (size_t i = 0; i < n; ++i) out[i] = (static_cast<float>(p[i]) - 128.0f) * (1.0f / 128);
      break;
    case 16:
      if constexpr (std::endian::native == std::endian::little) {
        // Read in place as the machine's own 16-bit integers, eight at a time where it can;
        // every value is exact either way (a 16-bit integer times a power of two).
        size_t i = 0;
#if defined(__SSE2__)
        for (; i + 8 <= n; i += 8) {
          __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
          // Each 16-bit value into the top of a 32-bit lane, then shifted down with its sign.
          __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
          __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
          const __m128 scale = _mm_set1_ps(1.0f / 32768);
          _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
          _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
        }
#endif
        // Finishes the last n % 8 values, or every value when SSE2 is not available.
        for (; i < n; ++i) {
          int16_t v;
          // memcpy reads the value without needing two-byte alignment of the data.
          std::memcpy(&v, p + 2 * i, 2);
          out[i] = static_cast<float>(v) * (1.0f / 32768);
        }
      } else {
        for (size_t i = 0; i < n; ++i) {
          int16_t v = static_cast<int16_t>(p[2 * i] | p[2 * i + 1] << 8);
          out[i] = static_cast<float>(v) * (1.0f / 32768);
        }
      }
      break;
    case 24:
      for (size_t i = 0; i < n; ++i) {
        // The three bytes fill the top of a 32-bit word and the arithmetic shift by 8 extends the
        // sign: bytes 00 00 80 give -8388608, that is -1.0.
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[3 * i]) << 8 |
                                         static_cast<uint32_t>(p[3 * i + 1]) << 16 |
                                         static_cast<uint32_t>(p[3 * i + 2]) << 24) >>
                    8;
        out[i] = static_cast<float>(v) * (1.0f / 8388608);
      }
      break;
    case 32:
      for (size_t i = 0; i < n; ++i) {
        int32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        // Scaled in double, because a float cannot hold every 32-bit integer, so there is only one
        // rounding.
        out[i] = static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
      }
      break;
    case 0x100 | 32:
      for (size_t i = 0; i < n; ++i) {
        float v;
        std::memcpy(&v, p + 4 * i, 4);
        // NaNs and infinities in a damaged file must not reach the mix.
        out[i] = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
      }
      break;
    case 0x100 | 64:
      for (size_t i = 0; i < n; ++i) {
        double v;
        std::memcpy(&v, p + 8 * i, 8);
        out[i] = std::isfinite(v) ? static_cast<float>(std::clamp(v, -1.0, 1.0)) : 0.0f;
      }
      break;
  }
}

// Writes a 44-byte header in front of the samples: for one second of stereo at 44100 Hz, data and
// byte rate are both 176400 and the block size is 4.
std::string EncodeWav16(const float* samples, size_t frames, int32_t channels, int32_t rate) {
  std::string out;
  auto put16 = [&](uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const uint32_t bytes = static_cast<uint32_t>(frames * channels * 2);
  out += "RIFF";
  put32(36 + bytes);
  out += "WAVEfmt ";
  put32(16);
  put16(kFormatPcm);
  put16(static_cast<uint32_t>(channels));
  put32(static_cast<uint32_t>(rate));
  put32(static_cast<uint32_t>(rate * channels * 2));
  put16(static_cast<uint32_t>(channels * 2));
  put16(16);
  out += "data";
  put32(bytes);
  for (size_t i = 0; i < frames * channels; ++i)
    put16(static_cast<uint16_t>(
        static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767))));
  return out;
}

namespace {

class TWavDecoder : public TGAudioDecoder {
 public:
  explicit TWavDecoder(TGSoundBytes bytes)
      : bytes_(std::move(bytes)), format_(ReadWavFormat(*bytes_)) {
    channels_ = format_.Channels;
    rate_ = format_.Rate;
    length_ = format_.Frames();
  }
  int32_t Read(float* out, int32_t frames) noexcept override {
    // Only what is left is read: with 100 frames at position 96, a request for 10 gives 4, and at
    // the end it gives 0.
    int32_t n = static_cast<int32_t>(std::min<int64_t>(frames, length_ - position_));
    if (n <= 0) return 0;
    ConvertWavFrames(format_, *bytes_, position_, n, out);
    position_ += n;
    return n;
  }
  bool Seek(int64_t frame) noexcept override {
    // WAV data is all in memory, so any target clamped to 0..length_ can be reached.
    position_ = std::clamp<int64_t>(frame, 0, length_);
    return true;
  }

 private:
  TGSoundBytes bytes_;
  TGWavFormat format_;
  int64_t position_ = 0;
};

}  // namespace

std::unique_ptr<TGAudioDecoder> OpenWavDecoder(TGSoundBytes bytes) {
  return std::make_unique<TWavDecoder>(std::move(bytes));
}
