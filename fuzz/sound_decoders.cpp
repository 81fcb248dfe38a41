// The decoders read their file through our memory callbacks. The first byte picks the
// decoder, the rest is the file. Any input either fails with an audio error or decodes: reads
// stay within what the decoder says it has, seeking to the middle and reading on works, and
// nothing reads outside the input.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/decoder.h"

namespace {

// Enough to cover the start, a seek and some more of any sound, without letting a long
// (valid) file hold the fuzzer up.
constexpr int64_t kMaxFrames = 200000;

void Drain(TGAudioDecoder& d, std::vector<float>& buffer, int64_t limit) {
  for (int64_t total = 0; total < limit;) {
    int32_t n = d.Read(buffer.data(), 1024);
    if (n < 0 || n > 1024) std::abort();
    if (n == 0) break;
    for (int32_t i = 0; i < n * d.Channels(); ++i)
      if (std::isnan(buffer[i])) std::abort();
    total += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto bytes =
      std::make_shared<const std::string>(reinterpret_cast<const char*>(data + 1), size - 1);
  std::unique_ptr<TGAudioDecoder> d;
  try {
    switch (data[0] % 4) {
      case 0:
        d = OpenWavDecoder(bytes);
        break;
      case 1:
        d = OpenVorbisDecoder(bytes);
        break;
      case 2:
        d = OpenMp3Decoder(bytes);
        break;
      default:
        d = OpenModuleDecoder(bytes);
        break;
    }
  } catch (const EGAudioError&) {
    return 0;
  }
  if (d->Channels() < 1 || d->Channels() > 2 || d->Rate() <= 0) std::abort();
  std::vector<float> buffer(2 * 1024);
  Drain(*d, buffer, kMaxFrames / 2);
  if (d->Length() > 0) d->Seek(d->Length() / 2);
  Drain(*d, buffer, kMaxFrames / 2);
  d->SeekOrderRow(0, 0);
  Drain(*d, buffer, 4096);
  return 0;
}
