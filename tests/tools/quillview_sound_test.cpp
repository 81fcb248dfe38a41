// quillview's sound mode end to end: a render to WAV from a file and from a resource folder,
// and the one-line failures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../engine/audio/audio_fixtures.h"
#include "engine/audio/wav_reader.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using Result = TProgramRun;

Result Quillview(const std::string& args, const TempDir& dir) {
  // SDL gets the dummy audio driver for this command only, so no sound device is needed.
  return RunProgram("SDL_AUDIODRIVER=dummy " + std::string(QUILLVIEW_PROGRAM) + " " + args, dir);
}

// The output is interleaved 16-bit stereo: 4 bytes per frame and 2 per channel after DataOffset.
// For example, frame 1000 channel 1 starts at DataOffset + 4002. memcpy reads the bytes whatever
// their alignment.
int16_t Sample(const std::string& wav, const TGWavFormat& f, int64_t frame, int channel) {
  int16_t v;
  std::memcpy(&v, wav.data() + f.DataOffset + frame * 4 + channel * 2, 2);
  return v;
}

TEST(QuillviewSound, RendersTheStartOfASoundToA16BitStereoWav) {
  TempDir dir;
  // The input is one second of mono at 44100 Hz, every sample 0.5.
  SaveStringToFile(dir / "tone.wav", MakeWav(1, 44100, std::vector<float>(44100, 0.5f)));
  Result r = Quillview(
      dir / "tone.wav --pan -100 --volume 50 --wav " + (dir / "out.wav") + " --ms 250", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // Pan -100 and volume 50 give 0.5 × 0.5 = 0.25 on the left and 0 on the right; 20·log10(0.25) ≈
  // -12.04, printed as -12.0 dBFS.
  EXPECT_NE(r.out.find("250 ms, peak -12.0 dBFS"), std::string::npos) << r.out;
  std::string wav = LoadStringFromFile(dir / "out.wav");
  TGWavFormat f = ReadWavFormat(wav);
  EXPECT_EQ(f.Channels, 2);
  EXPECT_EQ(f.Rate, 44100);
  EXPECT_EQ(f.BitsPerSample, 16);
  // 250 ms at 44100 Hz is 11025 frames, the 44100 / 4 checked here.
  EXPECT_EQ(f.Frames(), 44100 / 4);
  // 0.25 × 32767 ≈ 8192, checked within 2.
  EXPECT_NEAR(Sample(wav, f, 1000, 0), 0.25 * 32767, 2);
  EXPECT_EQ(Sample(wav, f, 1000, 1), 0);

  // By URL from a resource folder, looping past the sound's end.
  ForceFolders(dir / "root/sfx/UI");
  // 441 frames make 10 ms, so frame 4000 of the 100 ms render (about 91 ms in) is reached only by
  // looping.
  SaveStringToFile(dir / "root/sfx/UI/Click.wav", MakeWav(1, 44100, std::vector<float>(441, 0.5f)));
  r = Quillview("--root " + (dir / "root") + " UI\\\\Click.wav --loop --wav " + (dir / "loop.wav") +
                    " --ms 100",
                dir);
  ASSERT_EQ(r.status, 0) << r.err;
  wav = LoadStringFromFile(dir / "loop.wav");
  f = ReadWavFormat(wav);
  // With no --pan or --volume, 0.3535 is 0.5 × √½ (about 0.7071), the level expected on the left
  // channel.
  EXPECT_NEAR(Sample(wav, f, 4000, 0), 0.3535 * 32767, 4);
}

TEST(QuillviewSound, BadInputFailsWithOneLine) {
  TempDir dir;
  // The file has an .ogg name but text content, so decoding it must fail.
  SaveStringToFile(dir / "bad.ogg", "not a sound");
  struct Case {
    std::string args, message;
  } cases[] = {
      {dir / "bad.ogg --wav " + (dir / "o.wav") + " --ms 10",
       "quillview: " + (dir / "bad.ogg") +
           ": Sound \"bad.ogg\" cannot be played: the Ogg file holds no Vorbis audio\n"},
      {dir / "none.wav --wav " + (dir / "o.wav") + " --ms 10",
       "quillview: no sound file at " + (dir / "none.wav") +
           "; give a file, or --root and a URL\n"},
      {dir / "bad.ogg --volume 300 --wav x.wav --ms 10",
       "quillview: --volume takes a whole number from 0 to 100, not \"300\"\n"},
      {dir / "bad.ogg --wav x.wav",
       "quillview: --wav and --ms go together: --wav OUT.wav --ms N\n"},
  };
  // Each case must end with status 1 and exactly its one-line message.
  for (const Case& c : cases) {
    Result r = Quillview(c.args, dir);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, c.message);
  }
}

}  // namespace
