/*
 * Drives the audio device end to end in offline mode, where time advances only through Render
 * calls, so every level and position checked is exact rather than timed. The fixture writes sound
 * files into a temporary folder and mounts that folder in a resource library created on first use.
 * The device resolves URLs through that library, and load failures are collected as plain
 * messages. The tests cover how files become samples or streams, how per-sound attributes are
 * clamped, and the music cross-fade. They also cover the volume controllers, fades, freeing and
 * collecting states, pausing, module looping and the fallback to no sound.
 */
#include "engine/audio/audio_device.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio_fixtures.h"
#include "engine/audio/sound.h"
#include "engine/core/files.h"
#include "engine/fs/file_system.h"
#include "engine/resource/resource_library.h"
#include "support/error_message.h"
#include "support/temp_dir.h"

namespace {

// Frames the mixer handles per block; many checks render one block, or add one or two blocks as
// margin past an end.
constexpr int32_t B = TGMixer::kBlock;

// An offline device over a resource folder the test fills.
class AudioDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterAudioResourceClasses();
    ForceFolders(dir_ / "sfx");
    device_ = std::make_unique<TGAudioDevice>(TGAudioMode::Offline);
    // Every URL lookup goes through Library(), so the library is built on the first lookup, after
    // a test has written its files.
    device_->FindAudio = [this](std::string_view url) { return Library().Get<TGAudio>(url); };
  }
  // Drops the library before the device, in reverse order of creation.
  void TearDown() override {
    library_.reset();
    device_.reset();
  }
  // Files land under the sfx folder; ForceFolders makes any subfolders that a URL with slashes
  // names.
  void Write(const std::string& url, const std::string& bytes) {
    std::string path = dir_ / ("sfx/" + url);
    ForceFolders(PathOf(path));
    SaveStringToFile(path, bytes);
  }
  void WriteAttributes(const std::string& xml) { SaveStringToFile(dir_ / "Attributes.xml", xml); }
  // Built lazily so that Attributes.xml and the sound files a test writes first are all on disk
  // before the folder is mounted.
  TGResourceLibrary& Library() {
    if (!library_) {
      library_ = std::make_unique<TGResourceLibrary>(nullptr);
      library_->NoCaching = library_->NoPreloading = true;
      // Keeps only the message text, which the damaged-file test compares word for word.
      library_->OnLoadError = [this](const std::string&, const std::string& m) {
        loadErrors_.push_back(m);
      };
      library_->Mount(new TGNativeFileSystem(nullptr, dir_.Path()), nullptr, 0);
    }
    return *library_;
  }
  TGSound* Sound(const std::string& url) { return Library().Get<TGSound>(url); }
  // The output is interleaved stereo, two floats per frame, so index 0 is the left sample of the
  // first frame and index B is the left sample of frame B / 2.
  std::vector<float> Render(int32_t frames) {
    std::vector<float> out(2 * static_cast<size_t>(frames));
    device_->Render(out.data(), frames);
    return out;
  }
  // Largest absolute sample, 0 for an empty vector; a Peak of exactly 0 means the whole block was
  // silent.
  static float Peak(const std::vector<float>& v) {
    float p = 0;
    for (float f : v) p = std::max(p, std::fabs(f));
    return p;
  }

  TempDir dir_;
  std::unique_ptr<TGAudioDevice> device_;
  std::unique_ptr<TGResourceLibrary> library_;
  std::vector<std::string> loadErrors_;
};

// Mono 16-bit at the mix rate: 9000 frames give 18000 data bytes plus a 44-byte header, so 18044
// bytes by default.
std::string ShortWav(float level = 0.5f, int frames = 9000) {
  return MakeWav(1, kMixRate, std::vector<float>(frames, level));  // 18044 bytes: a sample
}

TEST_F(AudioDeviceTest, SmallFilesAreSamplesWithPolyphonyLargeOnesStreams) {
  Write("click.wav", MakeWav(1, kMixRate, std::vector<float>(10000, 0.1f)));  // 20044 bytes
  // Four seconds of stereo noise, two floats per frame.
  std::vector<float> noise(2 * 4 * kMixRate);
  uint32_t seed = 1;
  for (float& f : noise)
    f = static_cast<float>((seed = seed * 134775813 + 1) >> 8) / (1 << 24) - 0.5f;
  Write("music.ogg", MakeOgg(2, kMixRate, noise));
  TGSound* click = Sound("click.wav");
  // Upper-case URL; the test expects the lookup to ignore case.
  TGSound* music = Sound("MUSIC.OGG");
  ASSERT_TRUE(click->Handle() && music->Handle());
  EXPECT_EQ(click->Handle()->Kind, TGSoundHandle::skSample);
  EXPECT_EQ(music->Handle()->Kind, TGSoundHandle::skStream);
  std::vector<TGAudioStateRef> clicks;
  // Eleven plays of one sample whose polyphony allows ten at once.
  for (int i = 0; i < 11; ++i) clicks.push_back(device_->PlaySound(click));
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(clicks[i]->IsStopped()) << i;
  // The eleventh finds every playback busy and is silent.
  EXPECT_TRUE(clicks[10]->IsStopped());
  EXPECT_EQ(device_->Mixer()->Lock()->SoundingChannels(), 10);
  std::vector<float> out = Render(B);
  // Ten clicks at 0.1 add up, each scaled by cos(π/4) ≈ 0.7071 on its way to a side, giving about
  // 0.707.
  EXPECT_NEAR(out[B], 10 * 0.1f * std::cos(std::numbers::pi_v<float> / 4), 1e-3);

  // Both plays of a stream are expected on the single mixer channel that its handle owns, unlike
  // the separate playbacks of a sample.
  TGAudioStateRef a = device_->PlaySound(music), b = device_->PlaySound(music);
  auto* sa = static_cast<TGSoundState*>(a.Get());
  auto* sb = static_cast<TGSoundState*>(b.Get());
  EXPECT_EQ(sa->Channel(), sb->Channel());
  EXPECT_EQ(sa->Channel(), music->Handle()->Handle);
  EXPECT_NEAR(a->GetLength(), 4.0f, 1e-3);
}

TEST_F(AudioDeviceTest, AttributesSetVolumePolyphonyAndReverbClamped) {
  Write("a.wav", ShortWav());
  Write("b.wav", ShortWav());
  Write("tune.mod", MakeMod());
  WriteAttributes(R"(<Attributes>
    <Resource URL="a.wav"><Audio Volume="150" Polyphony="0" LoadAsSample="1"/></Resource>
    <Resource URL="b.wav"><Audio Polyphony="30"/></Resource>
    <Resource URL="tune.mod"><Audio Volume="-5" ReverbMix="80" ReverbTime="250"/></Resource>
  </Attributes>)");
  // Attributes are clamped on load: Volume 150 reads back as 100, Polyphony 30 as 10, Volume -5 as
  // 0 and ReverbTime 250 as 100.
  TGSound* a = Sound("a.wav");
  EXPECT_EQ(a->GetVolume(), 100);
  // No playback at all would make the sample unplayable: at least one.
  EXPECT_EQ(a->GetPolyphony(), 1);
  EXPECT_TRUE(a->GetLoadAsSample());
  EXPECT_TRUE(loadErrors_.empty());
  TGAudioStateRef first = device_->PlaySound(a);
  EXPECT_FALSE(first->IsStopped());
  // With polyphony 1 the only playback is taken by first, so a second play is stopped at once.
  EXPECT_TRUE(device_->PlaySound(a)->IsStopped());
  EXPECT_EQ(Sound("b.wav")->GetPolyphony(), 10);
  auto* tune = Library().Get<TGModMusic>("tune.mod");
  EXPECT_EQ(tune->GetVolume(), 0);
  // Reverb packs the mix in the low byte and the time above it: 80 | 100 << 8 = 80 + 25600 =
  // 25680.
  EXPECT_EQ(tune->GetReverb(), 80 | 100 << 8);
  EXPECT_NE(tune->ReverbHandle(), 0u);
  std::unique_ptr<TGXMLNode> saved(tune->SaveAttributes());
  EXPECT_EQ(saved->Name, "Audio");
  // The saved attributes carry the clamped time, not the 250 from the file.
  EXPECT_EQ(saved->GetInt("ReverbTime"), 100);
  // Volume 0: a silent state that reports itself stopped.
  TGAudioStateRef silent = device_->PlaySound(tune);
  EXPECT_TRUE(silent->IsStopped());
  EXPECT_NE(dynamic_cast<TGNullAudioState*>(silent.Get()), nullptr);
}

TEST_F(AudioDeviceTest, ModuleReverbFollowsTheStudioSettings) {
  struct Case {
    int32_t word;
    float mixDb, timeMs;
  } cases[] = {{0, -96, 0.001f}, {100 | 100 << 8, 0, 1200}, {50 | 25 << 8, -48, 300}};
  // The cases fit a mix of -96 + 0.96 × mix dB and a time of 12 ms per unit, so 50 gives -48 dB
  // and 25 gives 300 ms; a time of 0 gives 0.001 ms rather than zero.
  for (const Case& c : cases) {
    TGReverbParams p = ReverbParamsOf(c.word);
    EXPECT_FLOAT_EQ(p.ReverbMixDb, c.mixDb);
    EXPECT_FLOAT_EQ(p.ReverbTimeMs, c.timeMs);
    EXPECT_FLOAT_EQ(p.HighFreqRatio, 0.001f);
    EXPECT_FLOAT_EQ(p.InGainDb, 0);
  }
}

TEST_F(AudioDeviceTest, DamagedFilesNameTheSoundAndPlaySilently) {
  std::string wav = ShortWav();
  // Drops the last 100 of the 18000 data bytes, hence the 17900 in the expected message.
  Write("cut.wav", wav.substr(0, wav.size() - 100));
  // No format recognises these bytes, so the .ogg extension decides and the Ogg reader rejects
  // them.
  Write("noise.ogg", std::string(40000, 'x'));
  TGAudioStateRef s = device_->PlaySound("cut.wav");
  EXPECT_TRUE(s->IsStopped());
  device_->PlaySound("noise.ogg");
  ASSERT_EQ(loadErrors_.size(), 2u);
  EXPECT_EQ(loadErrors_[0],
            "Sound \"cut.wav\" cannot be played: the WAV file is truncated: its data chunk needs "
            "18000 bytes, 17900 remain");
  EXPECT_EQ(loadErrors_[1],
            "Sound \"noise.ogg\" cannot be played: the Ogg file holds no Vorbis audio");
  // Neither failed load left anything sounding.
  EXPECT_EQ(Peak(Render(B)), 0.0f);
  // A URL with no file at all throws instead of returning a stopped state.
  EXPECT_EQ(ErrorMessage([&] { device_->PlaySound("missing.wav"); }),
            "Resource \"missing.wav\" not found");
}

TEST_F(AudioDeviceTest, PlayMusicCrossFadesAndTheCurrentTrackOnlySlides) {
  // Three seconds of 16-bit stereo at 0.5 and at 0.25, so the first left sample tells which track
  // sounds and how loud.
  Write("one.wav", MakeWav(2, kMixRate, std::vector<float>(2 * 3 * kMixRate, 0.5f), 16));
  Write("two.wav", MakeWav(2, kMixRate, std::vector<float>(2 * 3 * kMixRate, 0.25f), 16));
  // The music controller starts at 65 (see the controllers test); 100 makes each rendered level
  // equal the file level times the state volume.
  device_->SetMusicVolume(100);
  EXPECT_TRUE(device_->PlayMusic("one.wav", true, 0, 100, 0));
  TGAudioStateRef one = device_->MusicState();
  EXPECT_EQ(one->GetVolume(), 100);
  EXPECT_TRUE(one->IsLooping());
  EXPECT_NEAR(Render(B)[0], 0.5f, 1e-3);
  // The same track: only a slide, and false.
  EXPECT_FALSE(device_->PlayMusic("ONE.wav", true, 0, 40, 1000));
  EXPECT_EQ(device_->MusicState(), one.Get());
  EXPECT_EQ(one->GetVolume(), 40);
  Render(kMixRate);
  // After one second the slide is done: 0.5 × 40 / 100 = 0.2.
  EXPECT_NEAR(Render(B)[0], 0.2f, 1e-3);
  // Another track fades in while the old one fades out and is let go.
  EXPECT_TRUE(device_->PlayMusic("two.wav", false, 0, 100, 500));
  EXPECT_FALSE(one);
  TGAudioStateRef two = device_->MusicState();
  EXPECT_EQ(device_->CurrentMusic(), Sound("two.wav"));
  // A quarter second in, half the fade has passed.
  Render(kMixRate / 4);
  std::vector<float> mid = Render(B);
  EXPECT_GT(mid[0], 0.1f);  // both sound half way
  Render(kMixRate / 2);
  // At 750 ms the fade has ended and only the second track sounds, at its file level of 0.25.
  EXPECT_NEAR(Render(B)[0], 0.25f, 1e-3);  // the old one has stopped
  device_->StopMusic();
  EXPECT_EQ(device_->CurrentMusic(), nullptr);
  EXPECT_FALSE(two);
  // Outlasts the three-second, non-looping track.
  Render(3 * kMixRate + B);
  EXPECT_EQ(Peak(Render(B)), 0.0f);
}

TEST_F(AudioDeviceTest, ATrackThatCannotPlayLeavesSilenceNotAMissingState) {
  Write("good.wav", MakeWav(2, kMixRate, std::vector<float>(2 * kMixRate, 0.5f), 16));
  Write("bad.ogg", std::string(40000, 'x'));
  device_->SetMusicVolume(100);
  device_->PlayMusic("good.wav", false, 0, 100, 0);
  // A track whose file is damaged, then no track at all.
  EXPECT_TRUE(device_->PlayMusic("bad.ogg", false, 0, 100, 100));
  ASSERT_TRUE(device_->MusicState());
  EXPECT_TRUE(device_->MusicState()->IsStopped());
  // Switching to no track is still a change, so it returns true and a state is still held; asking
  // again for no track changes nothing and returns false.
  EXPECT_TRUE(device_->PlayMusic(static_cast<TGAudio*>(nullptr), false, 0, 100, 100));
  ASSERT_TRUE(device_->MusicState());
  EXPECT_FALSE(device_->PlayMusic(static_cast<TGAudio*>(nullptr), false, 0, 100, 100));
  // And the next real track plays.
  EXPECT_TRUE(device_->PlayMusic("good.wav", false, 0, 100, 0));
  Render(B);
  EXPECT_GT(Peak(Render(B)), 0.4f);
}

TEST_F(AudioDeviceTest, ControllersScaleEveryStateAtOnce) {
  Write("m.wav", MakeWav(2, kMixRate, std::vector<float>(2 * 2 * kMixRate, 1.0f), 16));
  device_->PlayMusic("m.wav", false, 0, 100, 0);
  auto* state = static_cast<TGSoundState*>(device_->MusicState().Get());
  // Before any SetMusicVolume, the music controller scales a volume-100 state to 65.
  EXPECT_FLOAT_EQ(state->EffectiveVolume(), 65);
  device_->SetMusicVolume(50);
  EXPECT_EQ(device_->MusicVolumeController->Volume(), 50);
  EXPECT_FLOAT_EQ(state->EffectiveVolume(), 50);
  Render(B);
  // Samples of 1.0 at effective volume 50 render at 0.5.
  EXPECT_NEAR(Render(B)[0], 0.5f, 1e-3);
  device_->SetMasterVolume(0);
  // Master volume 0 zeroes both controllers. Once master is back at 100, music reads its own 50
  // again, so master scales the stored settings rather than replacing them.
  EXPECT_EQ(device_->MusicVolumeController->Volume(), 0);
  EXPECT_EQ(device_->SoundVolumeController->Volume(), 0);
  device_->SetMasterVolume(100);
  device_->SetSoundVolume(30);
  EXPECT_EQ(device_->SoundVolumeController->Volume(), 30);
  EXPECT_EQ(device_->MusicVolumeController->Volume(), 50);
}

TEST_F(AudioDeviceTest, AFadeOutEndsStoppedWhateverTheControllersDo) {
  Write("m.wav", MakeWav(2, kMixRate, std::vector<float>(2 * 4 * kMixRate, 1.0f), 16));
  TGAudioStateRef s = device_->PlaySound("m.wav");
  // Looping, so only the fade can end this state.
  s->SetLooping(true);
  s->FadeOut(1000);
  Render(kMixRate / 2);
  device_->SetSoundVolume(40);  // from the options screen, mid-fade
  device_->SetMasterVolume(0);
  device_->SetMasterVolume(100);
  // The rest of the 1000 ms fade plus two blocks of margin; the controller changes made mid-fade
  // do not keep the state alive.
  Render(kMixRate / 2 + 2 * B);
  EXPECT_TRUE(s->IsStopped());
  EXPECT_EQ(Peak(Render(B)), 0.0f);
}

TEST_F(AudioDeviceTest, FreeingALoopingStateStopsItAOneShotPlaysOn) {
  Write("loop.wav", ShortWav(0.5f));
  Write("once.wav", ShortWav(0.25f));
  TGAudioStateRef loop = device_->PlaySound("loop.wav");
  loop->SetLooping(true);
  TGAudioStateRef once = device_->PlaySound("once.wav");
  auto* loopState = static_cast<TGSoundState*>(loop.Get());
  auto* onceState = static_cast<TGSoundState*>(once.Get());
  TGMixHandle loopChannel = loopState->Channel(), onceChannel = onceState->Channel();
  // Freeing the handle stops a looping state's channel at once, while a one-shot's channel plays
  // on to its end.
  loop.Free();
  once.Free();
  auto mixer = device_->Mixer();
  EXPECT_EQ(mixer->Lock()->IsActive(loopChannel), TGChannelActivity::Stopped);
  EXPECT_EQ(mixer->Lock()->IsActive(onceChannel), TGChannelActivity::Playing);
  // Past the 9000 frames of once.wav.
  Render(9000 + B);
  EXPECT_EQ(mixer->Lock()->IsActive(onceChannel), TGChannelActivity::Stopped);
}

TEST_F(AudioDeviceTest, TheCollectorFreesStoppedStatesAndHandlesReadAsStopped) {
  Write("a.wav", ShortWav(0.5f, 1000));
  Write("m.wav", ShortWav(0.5f, 1000));
  TGAudioStateRef played = device_->PlaySound("a.wav");
  // The second argument starts this state paused, so it never sounds.
  TGAudioStateRef paused = device_->PlaySound("a.wav", true);
  // Playing no audio still yields a state, counted below among the four.
  TGAudioStateRef null = device_->PlaySound(static_cast<TGAudio*>(nullptr));
  device_->PlayMusic("m.wav", false, 0, 100, 0);
  // Past the 1000 frames of both files, so played and the music have stopped.
  Render(1000 + B);
  EXPECT_TRUE(played->IsStopped());
  EXPECT_EQ(device_->States->Count(), 4);
  device_->CollectStoppedStates();
  // The music's state stays even when stopped; the rest that stopped go, each once.
  EXPECT_EQ(device_->States->Count(), 1);
  EXPECT_FALSE(played);
  EXPECT_FALSE(paused);  // a state that never started is stopped too
  EXPECT_FALSE(null);
  EXPECT_TRUE(device_->MusicState());
  // A handle on a freed state is a harmless stopped state.
  EXPECT_TRUE(played->IsStopped());
  played->SetVolume(50);
  played->FadeOut(100);
  played.Free();
  EXPECT_EQ(played->GetFrequency(), 44100);
  // A second pass frees nothing more, so no state is freed twice.
  device_->CollectStoppedStates();
  EXPECT_EQ(device_->States->Count(), 1);
}

TEST_F(AudioDeviceTest, PausingTheDeviceHoldsEverythingAndSkipsTheCollector) {
  Write("a.wav", ShortWav(0.5f, 2000));
  TGAudioStateRef s = device_->PlaySound("a.wav");
  // Halfway through the 2000-frame sound.
  Render(1000);
  float position = s->GetPosition();
  device_->SetPaused(true);
  // While the device is paused, rendering gives silence and the position stays put.
  EXPECT_EQ(Peak(Render(4000)), 0.0f);
  EXPECT_EQ(s->GetPosition(), position);
  device_->SetPaused(false);
  // The remaining 1000 frames plus one block end the sound.
  Render(1000 + B);
  EXPECT_TRUE(s->IsStopped());
  device_->SetPaused(true);
  // Collection is skipped while paused, so the stopped state survives until after the resume.
  device_->CollectStoppedStates();
  EXPECT_TRUE(s);
  device_->SetPaused(false);
  device_->CollectStoppedStates();
  EXPECT_FALSE(s);
}

TEST_F(AudioDeviceTest, ModuleMusicLoopsThroughItsEndAndStopsWithoutLoop) {
  Write("tune.mod", MakeMod());  // 7.68 s
  device_->PlayMusic("tune.mod", true, 0, 100, 0);
  TGAudioStateRef s = device_->MusicState();
  EXPECT_NEAR(s->GetLength(), 7.68f, 0.05f);
  // Eight seconds is 0.32 s past the 7.68 s end, so a looping tune has wrapped to about 0.32 s.
  Render(8 * kMixRate);
  EXPECT_FALSE(s->IsStopped());
  EXPECT_LT(s->GetPosition(), 1.0f);  // rewound
  EXPECT_GT(Peak(Render(B)), 0.01f);
  s->SetLooping(false);
  // Without looping, another eight seconds carries it past its end.
  Render(8 * kMixRate);
  EXPECT_TRUE(s->IsStopped());
}

TEST(AudioDevice, OneDeviceAtATimeAndNoSoundLoadsNothing) {
  RegisterAudioResourceClasses();
  TGAudioDevice device(TGAudioMode::NoSound);
  // A NoSound device still counts as the one device, so constructing a second throws.
  EXPECT_EQ(ErrorMessage([] { TGAudioDevice second(TGAudioMode::Offline); }),
            "The audio device already exists; there can be only one");
  // A sound loaded directly from a stream under NoSound gets no handle, and playing it yields a
  // stopped state.
  TGSound sound;
  TGMemoryStream file(ShortWav());
  sound.LoadFromStream(file, nullptr);
  EXPECT_EQ(sound.Handle(), nullptr);
  EXPECT_TRUE(device.PlaySound(&sound)->IsStopped());
}

TEST(AudioDevice, FallsBackToNoSoundWithoutACard) {
  // A driver that does not exist stands for a machine without a sound card.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  TGAudioDevice device(TGAudioMode::Output);
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_EQ(device.Mode(), TGAudioMode::NoSound);
  // The fallback records a non-empty reason.
  EXPECT_NE(device.FallbackReason(), "");
}

}  // namespace
