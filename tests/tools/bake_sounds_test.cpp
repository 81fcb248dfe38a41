// The sound steps of the baker: what they write plays back as written.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/decoder.h"
#include "tools/bake/compose.h"
#include "tools/bake/synth.h"

std::string WriteXm(const TSongPlan& plan, const std::string& name);

namespace {

TGSoundBytes Bytes(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

TEST(BakeSounds, TheThemeModulePlaysForItsBarsWithEveryInstrument) {
  TSongPlan plan = ThemeSong();
  auto d = OpenModuleDecoder(Bytes(WriteXm(plan, "test")));
  const double seconds = plan.Chords.size() * kRowsPerBar * RowSeconds(plan);
  EXPECT_NEAR(static_cast<double>(d->Length()) / kMixRate, seconds, 0.1);
  std::vector<float> out(2 * kMixRate * 8);
  ASSERT_EQ(d->Read(out.data(), kMixRate * 8), kMixRate * 8);
  float peak = 0;
  for (float f : out) peak = std::max(peak, std::fabs(f));
  EXPECT_GT(peak, 0.1f);
  EXPECT_LT(peak, 1.0f);
  // Every instrument has notes, and the melody stays in its range.
  std::vector<TNoteEvent> notes = Compose(plan);
  std::vector<int> used(inInstrumentCount);
  for (const TNoteEvent& n : notes) {
    ++used[n.Instrument];
    EXPECT_LT(n.Row, static_cast<int>(plan.Chords.size()) * kRowsPerBar);
    if (n.Instrument == inLead) {
      EXPECT_TRUE(n.Note >= 60 && n.Note <= 90) << n.Note;
    }
  }
  for (int i = 0; i < inInstrumentCount; ++i) EXPECT_GT(used[i], 0) << i;
}

TEST(BakeSounds, OggAndWavKeepEveryFrame) {
  TSynthBuffer b(1.0);
  AddBell(b, 0, 72, 0.8f, 0, 0.3);
  b.Resize(1.0);
  auto ogg = OpenVorbisDecoder(Bytes(EncodeOgg(b, 0.4f, 1)));
  EXPECT_EQ(ogg->Length(), kMixRate);
  EXPECT_EQ(ogg->Channels(), 2);
  auto wav = OpenWavDecoder(Bytes(EncodeWav(b, false)));
  EXPECT_EQ(wav->Length(), kMixRate);
  EXPECT_EQ(wav->Channels(), 1);
}

TEST(BakeSounds, ALoopEndsWhereItStarts) {
  // 441.3 Hz does not fit a whole number of periods into the loop: cut plainly, the seam
  // would jump; made into a loop, the step across it is like any other.
  TSynthBuffer b(2.5);
  for (size_t i = 0; i < b.Length(); ++i)
    b.Add(i, static_cast<float>(0.5 * std::sin(2 * M_PI * 441.3 * i / kSynthRate)), 0);
  MakeLoop(b, 0.5);
  ASSERT_EQ(b.Length(), TSynthBuffer::Frame(2.0));
  float seam = std::fabs(b.Frames[0] - b.Frames[2 * (b.Length() - 1)]);
  float largest = 0;
  for (size_t i = 1; i < b.Length(); ++i)
    largest = std::max(largest, std::fabs(b.Frames[2 * i] - b.Frames[2 * i - 2]));
  EXPECT_LE(seam, largest * 1.01f);
}

}  // namespace
