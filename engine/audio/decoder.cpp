/*
 * Chooses and drives the sound decoders. DetectSoundFormat classifies a file by its leading tags
 * and falls back to the extension. OpenDecoder hands the bytes to the decoder for that format.
 * DecodeAll reads a decoder to the end into one buffer and enforces a length cap.
 */
#include "engine/audio/decoder.h"

#include <algorithm>
#include <cstring>

#include "engine/core/text.h"

int64_t TGAudioDecoder::SeekOrderRow(int32_t, int32_t) noexcept {
  // Any successful seek lands on frame 0; -1 means the decoder could not seek.
  return Seek(0) ? 0 : -1;
}

TGSoundFormat DetectSoundFormat(std::string_view bytes, std::string_view extension) {
  // The size check must come first: substr(8, 4) throws when the view is shorter than 8 bytes. The
  // shorter substr(0, n) calls simply compare fewer bytes.
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE")
    return TGSoundFormat::Wav;
  if (bytes.substr(0, 4) == "OggS") return TGSoundFormat::Vorbis;
  if (bytes.substr(0, 3) == "ID3") return TGSoundFormat::Mp3;
  // Tags in the bytes win over the extension; the extension is compared in lower case.
  std::string ext = LowerAscii(extension);
  if (ext == ".wav") return TGSoundFormat::Wav;
  if (ext == ".ogg") return TGSoundFormat::Vorbis;
  if (ext == ".mp3") return TGSoundFormat::Mp3;
  if (ext == ".mo3" || ext == ".xm" || ext == ".it" || ext == ".mod" || ext == ".s3m")
    return TGSoundFormat::Module;
  return TGSoundFormat::Unknown;
}

std::unique_ptr<TGAudioDecoder> OpenDecoder(TGSoundBytes bytes, std::string_view extension) {
  Assert(bytes != nullptr);
  switch (DetectSoundFormat(*bytes, extension)) {
    case TGSoundFormat::Wav:
      return OpenWavDecoder(std::move(bytes));
    case TGSoundFormat::Vorbis:
      return OpenVorbisDecoder(std::move(bytes));
    case TGSoundFormat::Mp3:
      return OpenMp3Decoder(std::move(bytes));
    case TGSoundFormat::Module:
      return OpenModuleDecoder(std::move(bytes));
    case TGSoundFormat::Unknown:
      break;
  }
  // RaiseAudio never returns, so the function needs no return after the switch.
  RaiseAudio(TGAudioErrorCode::FileForm,
             "the file is not a sound the engine plays (WAV, Ogg Vorbis, MP3 or a module)");
}

TGDecodedSound DecodeAll(TGAudioDecoder& decoder, double maxSeconds) {
  TGDecodedSound out;
  out.Channels = decoder.Channels();
  out.Rate = decoder.Rate();
  // Example: the default 600 s at 44100 Hz allows 26,460,000 frames.
  const int64_t limit = static_cast<int64_t>(maxSeconds * decoder.Rate());
  if (decoder.Length() > limit)
    RaiseAudio(TGAudioErrorCode::Memory, "the sound is longer than %d seconds; play it as a stream",
               static_cast<int32_t>(maxSeconds));
  // Reserves only when the length is known (-1 means unknown).
  if (decoder.Length() > 0)
    out.Frames.reserve(static_cast<size_t>(decoder.Length()) * out.Channels);
  constexpr int32_t kChunk = 4096;
  for (;;) {
    size_t at = out.Frames.size();
    // Grows by one chunk, reads into it, then shrinks to what was actually read.
    out.Frames.resize(at + static_cast<size_t>(kChunk) * out.Channels);
    int32_t got = decoder.Read(out.Frames.data() + at, kChunk);
    out.Frames.resize(at + static_cast<size_t>(got) * out.Channels);
    if (got == 0) break;
    // Checked while reading as well, because a decoder with an unknown length passes the first
    // check.
    if (out.Length() > limit)
      RaiseAudio(TGAudioErrorCode::Memory,
                 "the sound is longer than %d seconds; play it as a stream",
                 static_cast<int32_t>(maxSeconds));
  }
  // A decoder reports damage by returning 0 early, so the error is checked after the loop.
  if (!decoder.LastError().empty())
    RaiseAudio(TGAudioErrorCode::FileForm, "%s", decoder.LastError());
  out.Frames.shrink_to_fit();
  return out;
}
