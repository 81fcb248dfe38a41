/*
 * Checks the decoders below the device. It runs the WAV reader against every sample layout and a
 * list of damaged headers, and checks that format detection weighs bytes before the extension. It
 * also runs the Vorbis, MP3 and module decoders on files built by the fixtures. Bytes wraps a file
 * in the shared immutable string that OpenDecoder takes, and DecodeBytes opens a decoder and reads
 * it whole with DecodeAll. Decoded frames come back as interleaved floats, so their count is
 * frames times channels.
 */
#include "engine/audio/decoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio_fixtures.h"
#include "engine/audio/wav_reader.h"
#include "support/error_message.h"

namespace {

TGSoundBytes Bytes(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

// The decoder is opened and emptied in one call; tests that seek or read in pieces open their own.
TGDecodedSound DecodeBytes(std::string s, std::string_view ext) {
  auto d = OpenDecoder(Bytes(std::move(s)), ext);
  return DecodeAll(*d);
}

TEST(WavReader, EveryLayoutDecodesToTheSameSamples) {
  const std::vector<float> samples = {0.0f, 0.5f, -0.5f, 0.25f, -1.0f, 0.75f};
  struct Case {
    int bits;
    bool isFloat, extensible;
    float tolerance;
  } cases[] = {{8, false, false, 1.0f / 64}, {16, false, false, 1e-4f}, {24, false, false, 1e-6f},
               {32, false, false, 1e-6f},    {32, true, false, 0},      {64, true, false, 0},
               {16, false, true, 1e-4f},     {32, true, true, 0}};
  // Tolerances narrow with integer width, since 8-bit steps are 1/128 wide; float layouts must
  // come back exact. Each layout runs mono and stereo: the six floats are six mono frames or three
  // stereo ones.
  for (const Case& c : cases) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.bits << " bits, float " << c.isFloat << ", extensible "
                                      << c.extensible << ", channels " << channels);
      TGDecodedSound d =
          DecodeBytes(MakeWav(channels, 22050, samples, c.bits, c.isFloat, c.extensible), "");
      EXPECT_EQ(d.Channels, channels);
      EXPECT_EQ(d.Rate, 22050);
      ASSERT_EQ(d.Frames.size(), samples.size());
      for (size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(d.Frames[i], samples[i], c.tolerance);
    }
  }
}

// Every 16-bit value converts exactly (v / 32768), read eight at a time or one by one.
TEST(WavReader, SixteenBitSamplesConvertExactly) {
  // 65541 silent samples build the header, and their bytes are then overwritten in place. Since 2
  // × 65541 is even, no pad byte follows, so the data is the last bytes of the file.
  std::string wav = MakeWav(1, 8000, std::vector<float>(65536 + 5, 0.0f));
  const size_t data = wav.size() - 2 * (65536 + 5);
  for (int32_t i = 0; i < 65536 + 5; ++i) {
    // 40503 is odd, so i × 40503 mod 65536 visits each 16-bit value once for i below 65536; i =
    // 65536..65540 repeat the values for i = 0..4.
    uint16_t v = uint16_t(i * 40503);  // every value once, then five again, in no order
    wav[data + 2 * size_t(i)] = char(v & 0xFF);
    wav[data + 2 * size_t(i) + 1] = char(v >> 8);
  }
  TGDecodedSound d = DecodeBytes(wav, ".wav");
  ASSERT_EQ(d.Frames.size(), size_t(65536 + 5));
  for (int32_t i = 0; i < 65536 + 5; ++i)
    ASSERT_EQ(d.Frames[size_t(i)], float(int16_t(uint16_t(i * 40503))) / 32768) << i;
}

TEST(WavReader, SkipsUnknownChunksAndOddPadding) {
  std::string wav = MakeWav(1, 8000, {0.5f}, 8);  // one byte of data: padded
  // A "LIST" chunk of odd size between "fmt " and "data".
  size_t data = wav.find("data");
  std::string list = "LIST";
  PutU32(list, 3);
  list += "abc";
  // Pad byte for the odd size.
  list += '\0';
  // Placed just before the data chunk's header.
  wav.insert(data, list);
  TGDecodedSound d = DecodeBytes(wav, ".wav");
  ASSERT_EQ(d.Frames.size(), 1u);
  EXPECT_NEAR(d.Frames[0], 0.5f, 0.01f);
}

TEST(WavReader, DamagedHeadersSayWhatIsWrong) {
  // Stereo 16-bit with 100 floats, so 200 bytes of data, which the truncation case cuts to 190.
  const std::string good = MakeWav(2, 44100, std::vector<float>(100, 0.1f));
  auto with = [&](size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  auto u16 = [](uint32_t v) {
    std::string s;
    PutU16(s, v);
    return s;
  };
  auto u32 = [](uint32_t v) {
    std::string s;
    PutU32(s, v);
    return s;
  };
  // fmt body starts at 20, data chunk header at 36.
  struct Case {
    std::string bytes, message;
  } cases[] = {
      {"RIFX" + good.substr(4), "the file is not a WAV file (no RIFF/WAVE header)"},
      {good.substr(0, 10), "the file is not a WAV file (no RIFF/WAVE header)"},
      {good.substr(0, good.size() - 10),
       "the WAV file is truncated: its data chunk needs 200 bytes, 190 remain"},
      {with(20, u16(2)), "the WAV data is compressed (format 2); save it as PCM or as Ogg Vorbis"},
      {with(22, u16(6)), "the WAV file has 6 channels; only mono and stereo sounds can be played"},
      {with(22, u16(0)), "the WAV file has 0 channels; only mono and stereo sounds can be played"},
      {with(24, u32(0)), "the WAV sample rate 0 Hz is outside 1000..384000 Hz"},
      {with(34, u16(12)), "the WAV file has 12-bit integer samples, which are not supported"},
      {with(32, u16(3)), "the WAV header's block size does not match its channels and bits"},
      {with(16, u32(8)), "the WAV format chunk is shorter than 16 bytes"},
      {with(16, u32(0x7FFFFFF0)), "a WAV chunk runs past the end of the file"},
      {with(12, "junk"), "the WAV data chunk comes before the format chunk"},
      {good.substr(0, 12), "the WAV file has no format chunk"},
      {good.substr(0, 36), "the WAV file has no data chunk"},
  };
  // The 12-bit and 6-channel cases also break the block size (2 × 12 / 8 = 3 and 6 × 16 / 8 = 12,
  // not 4), so their messages show that bits and channels are checked before the block size.
  // Renaming "fmt " to "junk" leaves the data chunk as the first chunk the reader knows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorMessage([&] { ReadWavFormat(c.bytes); }), c.message);
  }
}

TEST(Decoders, UnknownBytesAreRefusedByName) {
  // Neither the bytes nor the .txt extension name a known format.
  EXPECT_EQ(ErrorMessage([&] { OpenDecoder(Bytes("hello"), ".txt"); }),
            "the file is not a sound the engine plays (WAV, Ogg Vorbis, MP3 or a module)");
  // The bytes win over the extension.
  EXPECT_EQ(DetectSoundFormat(MakeWav(1, 8000, {0.0f}), ".ogg"), TGSoundFormat::Wav);
  EXPECT_EQ(DetectSoundFormat("OggS....", ".wav"), TGSoundFormat::Vorbis);
  // Unrecognised bytes fall back to the extension, which is compared without regard to case.
  EXPECT_EQ(DetectSoundFormat("xxxx", ".XM"), TGSoundFormat::Module);
}

TEST(Decoders, VorbisDecodesWithItsLengthAndSeeks) {
  // 32000 frames at 32000 Hz.
  const int rate = 32000, frames = rate;  // one second
  std::vector<float> sine = Sine(2, rate, frames, 440);
  auto d = OpenDecoder(Bytes(MakeOgg(2, rate, sine)), ".ogg");
  EXPECT_EQ(d->Channels(), 2);
  EXPECT_EQ(d->Rate(), rate);
  EXPECT_EQ(d->Length(), frames);
  TGDecodedSound all = DecodeAll(*d);
  ASSERT_EQ(all.Length(), frames);
  // Lossy, but the tone is there at its level.
  double sum = 0;
  for (float f : all.Frames) sum += f * f;
  // A sine of amplitude 0.5 has an RMS of 0.5 / √2 ≈ 0.354; the lossy encoding may shift it by up
  // to 0.02.
  EXPECT_NEAR(std::sqrt(sum / all.Frames.size()), 0.5 / std::sqrt(2.0), 0.02);
  ASSERT_TRUE(d->Seek(frames / 2));
  std::vector<float> rest(frames * 2);
  // Asking for a full second after seeking to the middle returns only the 16000 frames left; rest
  // has room for all the stereo samples.
  EXPECT_EQ(d->Read(rest.data(), frames), frames / 2);
}

TEST(Decoders, DamagedVorbisIsRefusedOrEndsEarly) {
  std::string ogg = MakeOgg(1, 22050, Sine(1, 22050, 5 * 22050, 300));
  // Forty bytes hold no complete Vorbis header.
  EXPECT_EQ(ErrorMessage([&] { OpenDecoder(Bytes(ogg.substr(0, 40)), ".ogg"); }),
            "the Ogg file holds no Vorbis audio");
  std::string broken = ogg;
  for (size_t i = 30; i < 60; ++i) broken[i] = 'x';
  // Only the failure to open is checked, whatever its message.
  EXPECT_NE(ErrorMessage([&] { OpenDecoder(Bytes(broken), ".ogg"); }), "(no error)");
  // Cut in the middle of the audio: what is there plays, then it ends.
  auto d = OpenDecoder(Bytes(ogg.substr(0, ogg.size() * 9 / 10)), ".ogg");
  std::vector<float> out(44100);
  int64_t total = 0;
  // Reads 4096 mono frames at a time until Read returns 0.
  for (int32_t n; (n = d->Read(out.data(), 4096)) > 0;) total += n;
  // More than one second and less than the full five seconds.
  EXPECT_GT(total, 22050);
  EXPECT_LT(total, 5 * 22050);
}

TEST(Decoders, Mp3FramesDecodeAsSilence) {
  auto d = OpenDecoder(Bytes(MakeSilentMp3(20)), ".mp3");
  EXPECT_EQ(d->Channels(), 1);
  EXPECT_EQ(d->Rate(), 44100);
  TGDecodedSound all = DecodeAll(*d);
  // 20 frames of 1152 samples make 23040; the bounds allow up to two frames fewer.
  EXPECT_GE(all.Length(), 1152 * 18);
  EXPECT_LE(all.Length(), 1152 * 20);
  for (float f : all.Frames) ASSERT_EQ(f, 0.0f);
  EXPECT_NE(ErrorMessage([&] { OpenDecoder(Bytes(std::string(5000, 'z')), ".mp3"); }),
            "(no error)");
}

TEST(Decoders, ModuleRendersStereoAtTheMixRateAndRewinds) {
  auto d = OpenDecoder(Bytes(MakeMod()), ".mod");
  EXPECT_EQ(d->Channels(), 2);
  EXPECT_EQ(d->Rate(), kMixRate);
  // Close to the 7.68 s the module lasts.
  EXPECT_NEAR(static_cast<double>(d->Length()) / kMixRate, 7.68, 0.05);
  std::vector<float> out(2 * 4096);
  // A full first read of 4096 frames, loud enough to show that the note sounds.
  ASSERT_EQ(d->Read(out.data(), 4096), 4096);
  float peak = 0;
  for (float f : out) peak = std::max(peak, std::fabs(f));
  EXPECT_GT(peak, 0.05f);
  EXPECT_EQ(d->SeekOrderRow(0, 0), 0);
  // Bytes that are no module, under a module extension, fail to open.
  EXPECT_NE(ErrorMessage([&] { OpenDecoder(Bytes("not a module at all"), ".xm"); }), "(no error)");
}

}  // namespace
