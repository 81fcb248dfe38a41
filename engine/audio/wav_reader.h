// Our own reader of RIFF/WAVE files: PCM with 8, 16, 24 or 32 bits, IEEE floats of 32 or 64
// bits, plain or in the extensible layout; mono or stereo.
//
// Nothing in the header is trusted: every chunk must lie inside the file, the format must be
// one of the above and agree with itself, and a data chunk cut short by the end of the file
// is refused rather than played shortened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct TGWavFormat {
  int32_t Channels = 0;
  int32_t Rate = 0;
  int32_t BitsPerSample = 0;
  bool Float = false;
  // Where the sample data lies in the file, in bytes.
  size_t DataOffset = 0;
  size_t DataSize = 0;
  int32_t BytesPerFrame() const { return Channels * (BitsPerSample / 8); }
  int64_t Frames() const { return static_cast<int64_t>(DataSize / BytesPerFrame()); }
};

// Reads the header; fails with an EGAudioError (FileForm) that says what is wrong.
TGWavFormat ReadWavFormat(std::string_view file);

// Converts `frames` frames starting at `first` of the data into floats in -1..1.
void ConvertWavFrames(const TGWavFormat& format, std::string_view file, int64_t first,
                      int32_t frames, float* out);

// A 16-bit PCM WAV file of `samples` (interleaved `channels`, clamped to -1..1).
std::string EncodeWav16(const float* samples, size_t frames, int32_t channels, int32_t rate);
