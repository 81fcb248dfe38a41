/*
 * Checks the audio channel of animations against a sound whose states write each volume, pan,
 * play, stop and fade call into a shared log. Each case keys a channel to start a sound, sets its
 * Time and calls Update through At, then compares the log: when a key starts its sound, how volume
 * and pan follow their keys, and what a new key, muting and destroying the channel do.
 */
#include "engine/anim/live_audio.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_device.h"
#include "engine/audio/sound.h"

namespace {

// A sound whose states write what is done to them into a log, and stop when told.
class RecordingState : public TGNullAudioState {
 public:
  RecordingState(TGObject* owner, std::vector<std::string>& log)
      : TGNullAudioState(owner), log_(log) {}
  // stopped starts true and is flipped by Play and Stop; a case can also set it to mark the sound
  // as having ended by itself.
  bool IsStopped() const override { return stopped; }
  void SetVolume(int32_t v) override { log_.push_back("volume " + std::to_string(v)); }
  void SetPan(int32_t p) override { log_.push_back("pan " + std::to_string(p)); }
  void Play(float) override {
    log_.push_back("play");
    stopped = false;
  }
  void Stop() override {
    log_.push_back("stop");
    stopped = true;
  }
  void FadeOut(int32_t ms) override { log_.push_back("fade " + std::to_string(ms)); }
  bool stopped = true;

 private:
  std::vector<std::string>& log_;
};

class RecordingSound : public TGAudio {
 public:
  explicit RecordingSound(std::vector<std::string>& log) : log_(log) {}
  // Clones write into the same log as the original.
  TGClonableObject* Create(TGObject*) const override { return new RecordingSound(log_); }
  int32_t GetVolume() const override { return 100; }
  int32_t GetReverb() const override { return 0; }
  int32_t GetPolyphony() const override { return 1; }
  bool GetLoadAsSample() const override { return true; }
  void SetVolume(int32_t) override {}
  void SetReverb(int32_t) override {}
  void SetPolyphony(int32_t) override {}
  void SetLoadAsSample(bool) override {}
  TGAudioState* CreateState(TGVolumeController*) override {
    // Each state is owned by the audio device's States object.
    return new RecordingState(AudioDevice()->States, log_);
  }
  void StopAllChannels() override {}

 private:
  std::vector<std::string>& log_;
};

class LiveAudio : public ::testing::Test {
 protected:
  // The device runs with no sound; log is declared before the sounds, so it exists when they bind
  // their references to it.
  LiveAudio() : device_(TGAudioMode::NoSound), sound_(log), other_(log) {}
  // A channel keyed to start `sound_` at `key` ms.
  std::unique_ptr<TGLiveAudio> Channel(int32_t key = 0) {
    auto c = std::make_unique<TGLiveAudio>();
    c->AudioURL->SetResource(key, &sound_);
    return c;
  }
  void At(TGLiveAudio& c, int32_t t) {
    c.Time = t;
    c.Update();
  }
  int Plays() const { return static_cast<int>(std::count(log.begin(), log.end(), "play")); }

  std::vector<std::string> log;
  TGAudioDevice device_;
  RecordingSound sound_, other_;
};

}  // namespace

TEST_F(LiveAudio, AKeyStartsItsSoundOnlyWithinAQuarterSecond) {
  auto c = Channel();
  At(*c, 100);
  // A key at 0 reached at 100 ms starts the sound, volume and pan set before play; a later update
  // does not start it again.
  EXPECT_EQ(log, (std::vector<std::string>{"volume 100", "pan 0", "play"}));
  EXPECT_EQ(c->Playing(), &sound_);
  At(*c, 500);
  EXPECT_EQ(Plays(), 1);  // still the same sound

  log.clear();
  auto late = Channel();
  // Reached 400 ms after its key, past the quarter second, the key starts nothing.
  At(*late, 400);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(late->Playing(), nullptr);
}

TEST_F(LiveAudio, AShortSoundPlaysOncePerKeyAndAgainAfterALoop) {
  auto c = Channel(1000);
  At(*c, 1010);
  ASSERT_EQ(Plays(), 1);
  // The sound ends and the device collects its state, inside the key's window.
  static_cast<RecordingState*>(c->State().Get())->stopped = true;
  device_.CollectStoppedStates();
  EXPECT_FALSE(c->State());
  At(*c, 1100);
  At(*c, 1200);
  EXPECT_EQ(Plays(), 1);
  EXPECT_EQ(c->Playing(), nullptr);
  // The clock goes round again: the key plays once more.
  At(*c, 5);
  At(*c, 1005);
  EXPECT_EQ(Plays(), 2);
}

TEST_F(LiveAudio, VolumeAndPanFollowTheirKeysClamped) {
  auto c = Channel();
  c->Volume->SetInteger(0, 0);
  c->Volume->SetInteger(1000, 200);
  c->Pan->SetInteger(0, -300);
  // Volume runs from 0 to 200 over 1000 ms: 20 at 100 ms, and the 180 due at 900 ms is clamped to
  // 100; pan -300 is clamped to -100.
  At(*c, 100);
  At(*c, 900);
  EXPECT_EQ(log,
            (std::vector<std::string>{"volume 20", "pan -100", "play", "volume 100", "pan -100"}));
}

TEST_F(LiveAudio, ANewKeyReplacesTheSoundAndMutingOrDestroyingStopsIt) {
  auto c = Channel();
  c->AudioURL->SetResource(500, &other_);
  At(*c, 0);
  // Reaching the key of other_ at 500 stops the first sound before the new one is set up and
  // played.
  At(*c, 510);
  EXPECT_EQ(c->Playing(), &other_);
  EXPECT_EQ(log, (std::vector<std::string>{"volume 100", "pan 0", "play", "stop", "volume 100",
                                           "pan 0", "play"}));
  log.clear();
  c->DebugFlags = dfMute;
  // Muting stops the sound at the next update.
  At(*c, 520);
  EXPECT_EQ(log, (std::vector<std::string>{"stop"}));
  EXPECT_EQ(c->Playing(), nullptr);

  auto d = Channel();
  At(*d, 0);
  log.clear();
  d.reset();
  // Destroying a channel whose sound is playing fades it out over 100 ms instead of stopping it.
  EXPECT_EQ(log, (std::vector<std::string>{"fade 100"}));
}
