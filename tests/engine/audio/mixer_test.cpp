/*
 * Drives TGMixer end to end: sounds are loaded as samples, or streamed and played as music through
 * a decoder over an in-memory WAV, then the tests change their attributes and read back the
 * interleaved stereo that Render writes. Most sounds are constant or rise step by step, so each
 * output value shows a gain, a position or a resampling step directly. A channel must be played
 * before Render moves it, and its state carries over from one Render call to the next. Several
 * checks depend on attribute changes taking effect per block of kBlock frames, and on a one-block
 * ramp when a channel changes volume, pauses, resumes or stops.
 */
#include "engine/audio/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio_fixtures.h"
#include "support/error_message.h"

namespace {

// The mixer's block length in frames; ramps and attribute changes are checked at block boundaries,
// so many offsets below are multiples of it.
constexpr int32_t B = TGMixer::kBlock;

// Builds a decoded sound by hand, frames interleaved by channel, so a test controls every sample
// value without going through a decoder.
std::shared_ptr<const TGDecodedSound> Sound(int channels, int rate, std::vector<float> frames) {
  auto s = std::make_shared<TGDecodedSound>();
  s->Channels = channels;
  s->Rate = rate;
  s->Frames = std::move(frames);
  return s;
}

// The buffer holds two floats per frame because the mix is always stereo, and it is prefilled with
// 123 so that any frame Render fails to write stands out instead of passing as silence.
std::vector<float> Render(TGMixer& m, int32_t frames) {
  std::vector<float> out(2 * static_cast<size_t>(frames), 123.0f);
  m.Render(out.data(), frames);
  return out;
}

// A channel playing a sample; the sample stays loaded with the mixer.
TGMixHandle PlaySample(TGMixer& m, std::shared_ptr<const TGDecodedSound> s, int32_t max = 1) {
  // The max argument to LoadSample is how many channels of the sample may play at once; the sample
  // handle is not kept, so the sample lives as long as the mixer.
  TGMixHandle ch = m.SampleGetChannel(m.LoadSample(std::move(s), max));
  m.Play(ch, true);
  return ch;
}

// Opens a decoder over an in-memory WAV of the same samples, so streams and music get the same
// data a sample would.
std::unique_ptr<TGAudioDecoder> WavDecoder(int channels, int rate, const std::vector<float>& s) {
  return OpenWavDecoder(std::make_shared<const std::string>(MakeWav(channels, rate, s, 32, true)));
}

TEST(Mixer, PanLawKeepsPowerForMonoAndBothSidesWholeForStereoInTheMiddle) {
  // About 0.7071; a centred mono channel puts this on both sides, so the squares of the two sides
  // sum to 1.
  const float c45 = std::cos(static_cast<float>(std::numbers::pi / 4));
  // The rows encode the pan law: pan from -100 to 100 maps to an angle from 0 to pi/2, so pan 50
  // gives 3pi/8; mono takes cos and sin of that angle, while stereo keeps the nearer side at 1 and
  // scales the far side by sqrt2 times its cosine, giving 1 and 1 at the centre and about 0.541 on
  // the left at pan 50. Volume scales both sides by volume/100.
  struct Case {
    int channels;
    float pan, volume, left, right;
  } cases[] = {
      {1, 0, 100, c45, c45},
      {1, -100, 100, 1, 0},
      {1, 100, 100, 0, 1},
      {1, 0, 50, c45 / 2, c45 / 2},
      {1, 50, 100, std::cos(3 * static_cast<float>(std::numbers::pi) / 8),
       std::sin(3 * static_cast<float>(std::numbers::pi) / 8)},
      {2, 0, 100, 1, 1},
      {2, -100, 100, 1, 0},
      {2, 100, 40, 0, 0.4f},
      {2, 50, 100,
       std::numbers::sqrt2_v<float> * std::cos(3 * static_cast<float>(std::numbers::pi) / 8), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.channels << " channels, pan " << c.pan << ", volume " << c.volume);
    TGMixer m;
    // Left holds 1, right (for stereo) 1 too: the gains are what comes out.
    TGMixHandle ch =
        PlaySample(m, Sound(c.channels, kMixRate, std::vector<float>(1000 * c.channels, 1.0f)));
    // kKeepFrequency keeps the sample's own rate, here the mix rate, so each output frame reads
    // one source frame.
    m.SetAttributes(ch, kKeepFrequency, c.volume, c.pan);
    std::vector<float> out = Render(m, 2 * B);
    // A start takes its gains at once; a change before the first block is the start.
    EXPECT_NEAR(out[0], c.left, 1e-5);
    EXPECT_NEAR(out[1], c.right, 1e-5);
    // The last frame of the second block is checked too, so the gains must also hold steady after
    // the first block.
    EXPECT_NEAR(out[2 * (2 * B - 1)], c.left, 1e-5);
    EXPECT_NEAR(out[2 * (2 * B - 1) + 1], c.right, 1e-5);
  }
}

TEST(Mixer, AVolumeChangeRampsOverOneBlockWithoutAStep) {
  TGMixer m;
  TGMixHandle ch = PlaySample(m, Sound(2, kMixRate, std::vector<float>(20000, 1.0f)));
  // A first block at full volume, so the change below is a real change rather than the start.
  Render(m, B);
  m.SetAttributes(ch, kKeepFrequency, 50, kKeepPan);
  std::vector<float> out = Render(m, 2 * B);
  // The ramp starts from the old gain of 1 and moves linearly, so half way through the block, at
  // frame B/2, it reads 1 - 0.5 * 0.5 = 0.75.
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_NEAR(out[2 * (B / 2)], 0.75f, 1e-6);
  // Every frame of the first block must be strictly below the one before, so the ramp has no flat
  // stretch or jump; from the second block on the gain stands at 0.5.
  for (int i = 1; i < B; ++i) ASSERT_LT(out[2 * i], out[2 * (i - 1)]);
  for (int i = B; i < 2 * B; ++i) ASSERT_FLOAT_EQ(out[2 * i], 0.5f);
}

TEST(Mixer, SlidesMoveOverTheirTimeAndSilenceAndStopEnds) {
  TGMixer m;
  TGMixHandle ch = PlaySample(m, Sound(2, kMixRate, std::vector<float>(2 * kMixRate, 1.0f)));
  m.SlideAttributes(ch, kKeepFrequency, kSilenceAndStop, 100, 100);  // 4410 frames
  // Only volume and pan are sliding; the frequency is kept, so its bit is not set.
  EXPECT_EQ(m.IsSliding(ch), kSlidingVolume | kSlidingPan);
  std::vector<float> out = Render(m, 8 * B);  // 2048 frames: about half way
  float v = 0, pan = 0;
  m.GetAttributes(ch, nullptr, &v, &pan);
  // After 2048 of 4410 frames a linear slide gives volume 100 * (1 - 2048/4410), about 53.6, and
  // pan 100 * 2048/4410, about 46.4; half a unit of slack covers block granularity.
  EXPECT_NEAR(v, 100.0f * (1 - 2048.0f / 4410), 0.5f);
  EXPECT_NEAR(pan, 100.0f * 2048 / 4410, 0.5f);
  EXPECT_EQ(m.IsActive(ch), TGChannelActivity::Playing);
  // Ten more blocks bring the total to 4608 frames, past the slide's 4410, so the silence-and-stop
  // target has ended the slide and stopped the channel.
  Render(m, 10 * B);
  EXPECT_EQ(m.IsSliding(ch), 0u);
  EXPECT_EQ(m.IsActive(ch), TGChannelActivity::Stopped);
  out = Render(m, B);
  // A stopped channel adds exact zeros, not a faded remainder.
  for (float f : out) ASSERT_EQ(f, 0.0f);
  // A time of 0 sets at once.
  TGMixHandle other = PlaySample(m, Sound(1, kMixRate, std::vector<float>(kMixRate, 1.0f)));
  m.SlideAttributes(other, kKeepFrequency, 20, kKeepPan, 0);
  EXPECT_EQ(m.IsSliding(other), 0u);
  m.GetAttributes(other, nullptr, &v, nullptr);
  EXPECT_EQ(v, 20.0f);
}

TEST(Mixer, ResamplingKeepsPitchAndDuration) {
  // A 1 kHz tone at 22050 Hz plays as a 1 kHz tone at the mix rate, for twice the frames.
  const int frames = 2205;
  std::vector<float> tone = Sine(1, 22050, frames, 1000, 1.0);
  TGMixer m;
  TGMixHandle ch = PlaySample(m, Sound(1, 22050, tone));
  m.SetAttributes(ch, kKeepFrequency, kKeepVolume, -100);  // all to the left, gain 1
  // Two output frames per source frame for the tone, plus one block to see what comes after its
  // end.
  std::vector<float> out = Render(m, 2 * frames + B);
  // The first and last four frames, near the sound's edges, are left out; elsewhere the 3e-3
  // tolerance covers the interpolation error.
  for (int i = 4; i < 2 * frames - 4; ++i)
    ASSERT_NEAR(out[2 * i], std::sin(2 * std::numbers::pi * 1000 * i / kMixRate), 3e-3) << i;
  // Two frames past the doubled length the output is exact silence, and the channel has stopped by
  // itself.
  for (int i = 2 * frames + 2; i < 2 * frames + B; ++i) ASSERT_EQ(out[2 * i], 0.0f);
  EXPECT_EQ(m.IsActive(ch), TGChannelActivity::Stopped);

  // Twice the frequency: half the time.
  TGMixHandle fast = PlaySample(m, Sound(1, kMixRate, std::vector<float>(4000, 1.0f)));
  // At twice the mix rate each output frame steps two source frames, so 4000 frames last 2000
  // output frames: still playing after 1999, stopped after 2001.
  m.SetAttributes(fast, 2 * kMixRate, kKeepVolume, kKeepPan);
  Render(m, 1999);
  EXPECT_EQ(m.IsActive(fast), TGChannelActivity::Playing);
  Render(m, 2);
  EXPECT_EQ(m.IsActive(fast), TGChannelActivity::Stopped);
}

TEST(Mixer, ALoopingSampleRunsOnFromItsStartWithoutAGap) {
  std::vector<float> ramp(100);
  for (int i = 0; i < 100; ++i) ramp[i] = i / 100.0f;
  TGMixer m;
  TGMixHandle ch = PlaySample(m, Sound(1, kMixRate, ramp));
  m.SetAttributes(ch, kKeepFrequency, kKeepVolume, -100);
  m.SetLooping(ch, true);
  std::vector<float> out = Render(m, 350);
  // Frame i must read the ramp's value at i modulo 100, so the loop starts again at frame 0 with
  // no frame repeated or dropped at the seam.
  for (int i = 0; i < 350; ++i) ASSERT_FLOAT_EQ(out[2 * i], (i % 100) / 100.0f) << i;
  EXPECT_EQ(m.IsActive(ch), TGChannelActivity::Playing);
  // After 350 frames the position is 350 mod 100 = 50 frames, given in seconds.
  EXPECT_NEAR(m.GetPosition(ch), 50.0 / kMixRate, 1e-9);
}

TEST(Mixer, SamplePlaybacksAreLimitedAndAStoppedOneGivesWay) {
  TGMixer m;
  // At most two channels of this sample may play at once.
  TGMixHandle s = m.LoadSample(Sound(1, kMixRate, std::vector<float>(kMixRate, 0.5f)), 2);
  TGMixHandle a = m.SampleGetChannel(s), b = m.SampleGetChannel(s);
  m.Play(a, true);
  m.Play(b, true);
  EXPECT_EQ(ErrorMessage([&] { m.SampleGetChannel(s); }),
            "all 2 playbacks of the sample are in use");
  m.Stop(a);
  Render(m, B);  // its ramp down
  // The stopped channel gives way once Render has taken it through its ramp down.
  TGMixHandle c = m.SampleGetChannel(s);
  // The new channel must not reuse handle a, so a stale a cannot steer c.
  EXPECT_NE(c, a);
  // The old handle names nothing now.
  EXPECT_FALSE(m.SetAttributes(a, kKeepFrequency, 10, kKeepPan));
  EXPECT_EQ(m.IsActive(a), TGChannelActivity::Stopped);
  EXPECT_EQ(ErrorMessage([&] { m.LoadSample(Sound(1, kMixRate, {0.0f}), 0); }),
            "a sample needs at least one playback at a time (it was given 0)");
  // Freeing the sample frees its channels.
  EXPECT_TRUE(m.Free(s));
  EXPECT_EQ(m.IsActive(b), TGChannelActivity::Stopped);
  // Playing a channel of the freed sample fails, and nothing is left sounding.
  EXPECT_FALSE(m.Play(c, true));
  EXPECT_EQ(m.SoundingChannels(), 0);
}

TEST(Mixer, StopAndPauseRampDownAndPauseResumesWhereItWas) {
  std::vector<float> ramp(20000);
  // Each frame is 1e-5 above the one before, so the value read back names the source frame that
  // was played.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.25f + static_cast<float>(i) * 1e-5f;
  TGMixer m;
  TGMixHandle ch = PlaySample(m, Sound(1, kMixRate, ramp));
  m.SetAttributes(ch, kKeepFrequency, kKeepVolume, -100);
  Render(m, B);
  m.Pause(ch);
  EXPECT_EQ(m.IsActive(ch), TGChannelActivity::Paused);
  std::vector<float> out = Render(m, 2 * B);
  // Pause ramps down over the next block, starting from the frame it had reached, ramp[B], and
  // falling near silence by the block's end; after that the output stays at zero.
  EXPECT_NEAR(out[0], ramp[B], 1e-6);
  for (int i = 1; i < B; ++i) ASSERT_LT(out[2 * i], out[2 * (i - 1)] + 1e-6f);
  EXPECT_LT(out[2 * (B - 1)], 0.01f);
  for (int i = B; i < 2 * B; ++i) ASSERT_EQ(out[2 * i], 0.0f);
  // The position stays at B frames: the frames of the ramp down do not advance it.
  EXPECT_NEAR(m.GetPosition(ch), static_cast<double>(B) / kMixRate, 1e-9);
  // With false, Play resumes from the stored position; the first block ramps up from 0 while
  // reading frames B onward, so the next block starts at ramp[2B].
  m.Play(ch, false);
  out = Render(m, 2 * B);
  // Back from silence with a ramp, from the frame where it paused.
  EXPECT_NEAR(out[0], 0.0f, 1e-6);
  EXPECT_NEAR(out[2 * B], ramp[2 * B], 1e-6);
  // Stop reports Stopped at once, though the channel still sounds until its ramp-down block is
  // rendered.
  m.Stop(ch);
  EXPECT_EQ(m.IsActive(ch), TGChannelActivity::Stopped);
  EXPECT_EQ(m.SoundingChannels(), 1);  // ramping down
  Render(m, B);
  EXPECT_EQ(m.SoundingChannels(), 0);
}

TEST(Mixer, AStreamPlaysExactlyLikeTheSameSample) {
  // Long enough for many refills of the stream's window, at the mix rate and resampled.
  std::vector<float> sound = Sine(2, 32000, 40000, 523.25);
  // The sound's own rate and two others, so the stream is compared both without and with
  // resampling.
  for (float frequency : {32000.0f, 44100.0f, 91000.0f}) {
    SCOPED_TRACE(frequency);
    TGMixer m;
    TGMixHandle a = PlaySample(m, Sound(2, 32000, sound));
    TGMixHandle b = m.CreateStream(WavDecoder(2, 32000, sound));
    m.Play(b, true);
    // The sample goes fully left and the stream fully right, so the two sides of each frame
    // compare the two channels.
    m.SetAttributes(a, frequency, kKeepVolume, -100);
    m.SetAttributes(b, frequency, kKeepVolume, 100);
    // Enough output frames to use up all 40000 source frames at this frequency, plus one block, so
    // both channels end inside the render.
    const int32_t frames = static_cast<int32_t>(40000.0 * kMixRate / frequency) + B;
    std::vector<float> out = Render(m, frames);
    // Left must equal right at every frame, so the refills of the stream's window add nothing the
    // sample lacks.
    for (int i = 0; i < frames; ++i) ASSERT_FLOAT_EQ(out[2 * i], out[2 * i + 1]) << i;
    EXPECT_EQ(m.IsActive(a), TGChannelActivity::Stopped);
    EXPECT_EQ(m.IsActive(b), TGChannelActivity::Stopped);
  }
}

TEST(Mixer, EndSyncsRunInMixTimeAndMayRewind) {
  struct Count {
    int calls = 0;
    TGMixHandle channel = 0;
  } count;
  TGMixer m;
  TGMixHandle ch = m.CreateStream(WavDecoder(1, kMixRate, std::vector<float>(1000, 0.5f)));
  // The callback runs inside Render; on its first call it rewinds the stream to 0, so the 1000
  // frames play twice and only the second end stops the channel.
  TGMixHandle sync = m.SetEndSync(
      ch,
      [](TGMixer& mixer, TGMixHandle channel, void* user) {
        auto* c = static_cast<Count*>(user);
        c->channel = channel;
        if (++c->calls == 1) mixer.SetPosition(channel, 0);
      },
      &count);
  m.Play(ch, true);
  m.SetAttributes(ch, kKeepFrequency, kKeepVolume, -100);
  std::vector<float> out = Render(m, 3000);
  EXPECT_EQ(count.calls, 2);
  EXPECT_EQ(count.channel, ch);
  // Frame 1500 lies in the second pass after the rewind at frame 1000; frame 2100 lies past the
  // second end at 2000.
  EXPECT_FLOAT_EQ(out[2 * 1500], 0.5f);  // the second time round
  EXPECT_EQ(out[2 * 2100], 0.0f);
  EXPECT_EQ(m.IsActive(ch), TGChannelActivity::Stopped);
  // RemoveSync succeeds once; the second call finds nothing to remove.
  EXPECT_TRUE(m.RemoveSync(ch, sync));
  EXPECT_FALSE(m.RemoveSync(ch, sync));
}

TEST(Mixer, PausedMixerIsSilentAndStandsStill) {
  TGMixer m;
  TGMixHandle ch = PlaySample(m, Sound(1, kMixRate, std::vector<float>(kMixRate, 1.0f)));
  m.SetPaused(true);
  std::vector<float> out = Render(m, 4 * B);
  for (float f : out) ASSERT_EQ(f, 0.0f);
  // Nothing advances while the whole mixer is paused, so the position stays at 0.
  EXPECT_EQ(m.GetPosition(ch), 0.0);
  m.SetPaused(false);
  out = Render(m, B);
  // On unpausing, the first frame is already above 0.5 rather than ramping up from zero.
  EXPECT_GT(out[0], 0.5f);
}

TEST(Mixer, ReverbLeavesATailAfterTheSoundAndNothingAtMinusNinetySix) {
  std::vector<float> burst(2 * 4410, 0.0f);
  // A square wave of period 20 frames for the first 441 frames, then silence up to frame 4410.
  for (int i = 0; i < 441; ++i) burst[2 * i] = burst[2 * i + 1] = (i % 20 < 10) ? 0.8f : -0.8f;
  for (float mixDb : {-6.0f, -96.0f}) {
    TGMixer m;
    TGMixHandle ch = m.LoadMusic(WavDecoder(2, kMixRate, burst));
    TGMixHandle fx = m.AddReverb(ch);
    // Only the second field, mixDb, changes between the runs: at -96 dB the tail must be exactly
    // zero, at -6 dB clearly audible.
    ASSERT_TRUE(m.SetReverbParams(ch, fx, {0, mixDb, 1000, 0.001f}));
    m.Play(ch, true);
    std::vector<float> out = Render(m, 4410);
    float tail = 0;
    // Frames from 1000 on are well past the burst's 441, so anything there is reverb tail.
    for (int i = 1000; i < 4410; ++i) tail = std::max(tail, std::fabs(out[2 * i]));
    if (mixDb < -90)
      EXPECT_EQ(tail, 0.0f);
    else
      EXPECT_GT(tail, 0.01f);
  }
}

}  // namespace
