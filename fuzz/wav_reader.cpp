// Any input either fails with an audio error, or gives a format whose data lies inside the
// input and converts to floats within full scale.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/audio/decoder.h"
#include "engine/audio/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  TGWavFormat f;
  try {
    f = ReadWavFormat(file);
  } catch (const EGAudioError&) {
    return 0;
  }
  if (f.DataOffset + f.DataSize > size || f.Channels < 1 || f.Channels > 2) std::abort();
  float out[2 * 256];
  for (int64_t at = 0; at < f.Frames(); at += 256) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(256, f.Frames() - at));
    ConvertWavFrames(f, file, at, n, out);
    for (int32_t i = 0; i < n * f.Channels; ++i)
      if (!(std::fabs(out[i]) <= 1.0f)) std::abort();
  }
  return 0;
}
