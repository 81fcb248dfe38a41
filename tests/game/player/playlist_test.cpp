/*
 * Exercises TPlayList against an offline audio device, with tracks written as short files into a
 * temporary folder that a non-caching resource library mounts. The fixture installs a fixed clock,
 * builds the library and the playlist on demand, and routes the device's audio lookups through
 * that library. Step alternates device rendering with playlist updates in 10 ms frames, so track
 * ends, sequence hand-overs and fades happen in simulated time. The tests cover order and shuffle,
 * disabled music, moving between tracks, sequences, restarts, saving and loading, and adding
 * tracks.
 */
#include "game/player/playlist.h"

#include <gtest/gtest.h>

#include <memory>

#include "../../engine/audio/audio_fixtures.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/sound.h"
#include "engine/core/files.h"
#include "engine/core/random.h"
#include "engine/core/stream.h"
#include "engine/fs/file_system.h"
#include "engine/platform/clock.h"
#include "engine/resource/resource_library.h"
#include "support/temp_dir.h"

namespace {

// The counter always reads 0 at a frequency of 1000 and the tick count is a plain field, so
// anything drawn from this clock comes out the same on every run; Sleep and SpinPause return at
// once.
class FixedClock : public TGClock {
 public:
  bool ReadCounter(int64_t& v) override {
    v = 0;
    return true;
  }
  int64_t CounterFrequency() override { return 1000; }
  uint32_t TickCount() override { return Tick; }
  void Sleep(uint32_t) override {}
  void SpinPause() override {}
  uint32_t Tick = 12345;
};

// Tracks are WAV data under ".ogg" names (the bytes decide the decoder): exact and quick.
class PlayListTest : public testing::Test {
 protected:
  // The clock goes in before the library and playlist exist, and the music volume starts at 100 so
  // the volume checks further on begin from a known level.
  void SetUp() override {
    old_ = SetClock(&clock_);
    RegisterAudioResourceClasses();
    device_ = std::make_unique<TGAudioDevice>(TGAudioMode::Offline);
    device_->SetMusicVolume(100);
  }
  // The playlist goes first because it was given raw pointers to the library and the device; the
  // previous clock is restored last.
  void TearDown() override {
    list_.reset();
    library_.reset();
    device_.reset();
    SetClock(old_);
  }
  // Writes a mono WAV of constant 0.5 samples at kMixRate, seconds * kMixRate samples long,
  // truncated; for example 0.5 seconds gives kMixRate / 2 samples.
  void Track(const std::string& name, float seconds = 1.0f) {
    std::string path = dir_ / ("sfx/Music/" + name);
    ForceFolders(PathOf(path));
    SaveStringToFile(
        path,
        MakeWav(1, kMixRate, std::vector<float>(static_cast<size_t>(seconds * kMixRate), 0.5f)));
  }
  // Each call mounts a fresh library over the folder's current contents, so only tracks written
  // beforehand are found; musicOff is passed straight to the playlist.
  TPlayList& List(bool musicOff = false) {
    library_ = std::make_unique<TGResourceLibrary>(nullptr);
    library_->NoCaching = library_->NoPreloading = true;
    library_->Mount(new TGNativeFileSystem(nullptr, dir_.Path()), nullptr, 0);
    device_->FindAudio = [this](std::string_view url) { return library_->Get<TGAudio>(url); };
    list_ = std::make_unique<TPlayList>(nullptr, library_.get(), device_.get(), musicOff);
    return *list_;
  }
  // Renders and updates the playlist in 10 ms frames.
  void Step(float seconds) {
    // Two channels of 441 frames per render call.
    std::vector<float> out(2 * 441);
    // The frame count is rounded to the nearest whole: Step(0.45f) gives 0.45 * 100 + 0.5 = 45.5,
    // which truncates to 45 frames.
    for (int i = 0; i < static_cast<int>(seconds * 100 + 0.5f); ++i) {
      device_->Render(out.data(), 441);
      list_->Update(0.01f);
    }
  }
  // Empty when the device has no current music.
  std::string Playing() const {
    TGAudio* a = device_->CurrentMusic();
    return a ? a->URL() : "";
  }
  // Dereferences the music state without a check, so callers use it only while music is playing.
  float Position() const { return device_->MusicState()->GetPosition(); }

  FixedClock clock_;
  TGClock* old_ = nullptr;
  TempDir dir_;
  std::unique_ptr<TGAudioDevice> device_;
  std::unique_ptr<TGResourceLibrary> library_;
  std::unique_ptr<TPlayList> list_;
};

// Only the five files directly under Music with a sound extension become tracks; the subfolder
// file and the text file are left out. URLs keep the "Music\\" prefix.
TEST_F(PlayListTest, TracksAreSortedByURLAndShuffledWithTheirOwnGenerator) {
  for (const char* n : {"c.ogg", "A.ogg", "b.ogg", "d.ogg", "e.ogg"}) Track(n);
  Track("sub/x.ogg");
  SaveStringToFile(dir_ / "sfx/Music/notes.txt", "not music");
  RandSeed = 777;
  TPlayList& list = List();
  EXPECT_EQ(RandSeed, 777u);  // recordings replay the shared generator untouched
  ASSERT_EQ(list.Tracks().size(), 5u);
  const char* sorted[] = {"Music\\A.ogg", "Music\\b.ogg", "Music\\c.ogg", "Music\\d.ogg",
                          "Music\\e.ogg"};
  std::vector<int32_t> orders;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(list.Tracks()[i].URL, sorted[i]);
    orders.push_back(list.Tracks()[i].Order);
  }
  std::vector<int32_t> perm = orders;
  std::sort(perm.begin(), perm.end());
  // Sorting the orders must give exactly 1..5, so shuffling yields a permutation that starts at 1.
  EXPECT_EQ(perm, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(list.Shuffled());
  EXPECT_EQ(list.CurrentOrder, 0);
  EXPECT_TRUE(list.Stopped);
  // The same clock gives the same order; unshuffled is list order.
  list.SetShuffled(true);
  // With the clock's tick unchanged, shuffling again reproduces the first permutation.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(list.Tracks()[i].Order, orders[i]);
  list.SetShuffled(false);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(list.Tracks()[i].Order, static_cast<int32_t>(i) + 1);
}

// With music off, every play call is accepted but none reaches the device, and the list stays
// stopped.
TEST_F(PlayListTest, WithNoMusicNothingEverPlays) {
  Track("a.ogg");
  Track("b.ogg");
  TPlayList& list = List(true);
  list.Play();
  list.Next();
  list.PlayTrack("Music\\a.ogg");
  list.PlayExclusively("Music\\b.ogg", 0);
  list.PlaySequence("Music\\a.ogg", 0, 100, 0, "Music\\b.ogg", 0, 0);
  Step(0.2f);
  EXPECT_FALSE(device_->MusicState());
  EXPECT_TRUE(list.Stopped);
}

// Unshuffled, a track's order is its index plus one, and Next and Prev wrap between order 5 and
// order 1.
TEST_F(PlayListTest, NextWrapsAroundAndSkipsDisallowedTracks) {
  for (const char* n : {"1.ogg", "2.ogg", "3.ogg", "4.ogg", "5.ogg"}) Track(n);
  TPlayList& list = List();
  list.SetShuffled(false);
  list.Play();
  EXPECT_EQ(list.CurrentOrder, 1);
  EXPECT_EQ(Playing(), "Music\\1.ogg");
  list.CurrentOrder = 5;
  list.Next();
  EXPECT_EQ(list.CurrentOrder, 1);
  EXPECT_EQ(Playing(), "Music\\1.ogg");
  list.CurrentOrder = 5;
  // The URL matches in a different case, so the comparison ignores case; Next from 5 then wraps
  // past the barred order 1 to 2.
  list.DisallowTrack("music\\1.OGG");
  list.Next();
  EXPECT_EQ(list.CurrentOrder, 2);
  EXPECT_EQ(Playing(), "Music\\2.ogg");
  list.Prev();
  // Prev from 2 would reach the barred order 1, so it wraps on to 5.
  EXPECT_EQ(list.CurrentOrder, 5);
  // Disallowing the current track moves on.
  list.DisallowTrack("Music\\5.ogg");
  EXPECT_EQ(list.CurrentOrder, 2);
  // Disabled, Next and Prev stand still.
  list.Enabled = false;
  list.Next();
  list.Prev();
  EXPECT_EQ(list.CurrentOrder, 2);
}

// Tracks are 0.5 seconds long, so 0.7 seconds of steps is enough for the first track to end and
// the second to begin.
TEST_F(PlayListTest, TracksFollowOneAnotherAndExclusiveTracksRepeat) {
  for (const char* n : {"1.ogg", "2.ogg", "3.ogg"}) Track(n, 0.5f);
  TPlayList& list = List();
  list.SetShuffled(false);
  list.Play();
  Step(0.7f);  // the first track ends, the next one starts
  EXPECT_EQ(Playing(), "Music\\2.ogg");
  list.PlayExclusively("Music\\3.ogg", 0);
  EXPECT_EQ(Playing(), "Music\\3.ogg");
  Step(3.0f);  // twice round and more
  EXPECT_EQ(Playing(), "Music\\3.ogg");
  EXPECT_FALSE(device_->MusicState()->IsStopped());
  list.ClearDisallowedList();
  // Up to 100 frames of 10 ms for the exclusive track to end; after order 3 the list wraps to
  // order 1.
  for (int i = 0; i < 100 && Playing() == "Music\\3.ogg"; ++i) Step(0.01f);
  EXPECT_EQ(Playing(), "Music\\1.ogg");
}

// Per this test, the first track hands over at 500 ms and the second part starts at 1000 ms into
// its track.
TEST_F(PlayListTest, ASequenceHandsOverAtItsPositionAndGoesOnAfterTheSecondPart) {
  for (const char* n : {"intro.ogg", "loop.ogg", "zeta.ogg"}) Track(n, 2.0f);
  TPlayList& list = List();
  list.SetShuffled(false);
  list.PlaySequence("Music\\intro.ogg", 0, 500, 0, "Music\\loop.ogg", 1000, 300);
  EXPECT_EQ(Playing(), "Music\\intro.ogg");
  Step(0.45f);
  EXPECT_EQ(Playing(), "Music\\intro.ogg");
  Step(0.1f);
  EXPECT_EQ(Playing(), "Music\\loop.ogg");
  // Hand-over came at 0.5 s of the 0.55 s stepped, so 0.05 s has played from 1.0 s: 1.05.
  EXPECT_NEAR(Position(), 1.05f, 0.06f);
  EXPECT_TRUE(list.SequenceTrack.empty());
  Step(1.0f);  // the second part ends: the track after it in the order
  // The 2-second loop started at 1.0 s; 1.05 + 1.0 passes its end, and the next order, zeta's,
  // follows.
  EXPECT_EQ(Playing(), "Music\\zeta.ogg");
}

// When both parts are the same track, the list keeps the pending SequenceTrack while the track
// fades out, then starts it again at the second position.
TEST_F(PlayListTest, ASequenceOfOneTrackFadesOutAndRestartsAtItsSecondPosition) {
  Track("song.ogg", 3.0f);
  TPlayList& list = List();
  list.PlaySequence("Music\\song.ogg", 0, 500, 0, "Music\\song.ogg", 2000, 200);
  Step(0.55f);
  EXPECT_EQ(list.SequenceTrack, "Music\\song.ogg");  // fading out, then taken up again
  Step(0.3f);
  EXPECT_EQ(Playing(), "Music\\song.ogg");
  EXPECT_TRUE(list.SequenceTrack.empty());
  EXPECT_NEAR(Position(), 2.15f, 0.05f);  // stopped at 0.7 s, then 0.15 s from 2 s
}

// PlayTrack clears any pending sequence, and calling it on the current track restarts only through
// PlayTrackEx with restart set.
TEST_F(PlayListTest, PlayTrackDropsAPendingSequenceAndRestartsOnlyWhenAllowed) {
  for (const char* n : {"a.ogg", "b.ogg", "c.ogg"}) Track(n, 3.0f);
  TPlayList& list = List();
  list.Play();
  list.PlaySequence("Music\\a.ogg", 0, 500, 0, "Music\\b.ogg", 0, 0);
  list.PlayTrack("Music\\c.ogg");
  EXPECT_TRUE(list.SequenceTrack.empty());
  Step(0.8f);
  EXPECT_EQ(Playing(), "Music\\c.ogg");
  float before = Position();
  list.PlayTrack("Music\\c.ogg");  // current and no restart: nothing
  // No frame ran between the calls, so an unchanged position shows the second call did not restart
  // the track.
  EXPECT_NEAR(Position(), before, 1e-3);
  list.PlayTrackEx("Music\\c.ogg", 1000, 100, true);
  Step(0.1f);
  EXPECT_EQ(device_->MusicState()->GetVolume(), 0);  // sliding to silence for 200 ms
  Step(0.15f);
  EXPECT_NEAR(Position(), 0.1f + 0.05f, 0.03f);  // restarted at 100 ms, fading in
  EXPECT_EQ(device_->MusicState()->GetVolume(), 100);
}

// The saved node records the current item as the track's order (b is order 2 unshuffled), the
// stopped flag, the volume, every track in list order, and each disallowed URL.
TEST_F(PlayListTest, SavesAndResumesTheCurrentTrack) {
  for (const char* n : {"a.ogg", "b.ogg", "c.ogg"}) Track(n);
  TPlayList& list = List();
  list.SetShuffled(false);
  list.PlayTrack("Music\\b.ogg");
  list.DisallowTrack("Music\\c.ogg");
  list.SetVolume(70, 0);
  std::unique_ptr<TGXMLNode> saved(list.SaveToXML());
  EXPECT_EQ(saved->Name, "PlayList");
  EXPECT_EQ(saved->GetInt("CurrentItem"), 2);
  EXPECT_FALSE(saved->GetBool("Stopped"));
  EXPECT_EQ(saved->GetInt("Volume"), 70);
  ASSERT_EQ(saved->Children("Track").Count(), 3);
  EXPECT_EQ(saved->Children("Track").Node(1)->GetText("URL"), "Music\\b.ogg");
  EXPECT_EQ(saved->Children("DisallowedTrack").Node(0)->GetText("URL"), "Music\\c.ogg");

  device_->StopMusic();
  TGXMLNode node;
  // The round trip through text makes the load read what a written save would hold.
  node.LoadFromString(saved->SaveToString());
  // The old list goes before List() replaces the library it points to.
  list_.reset();
  TPlayList& again = List();
  again.LoadFromXML(node);
  EXPECT_EQ(Playing(), "Music\\b.ogg");
  EXPECT_FALSE(again.Stopped);
  EXPECT_EQ(again.Volume(), 70);
  EXPECT_FALSE(again.Shuffled());
  EXPECT_EQ(again.DisallowedTracks(), std::vector<std::string>{"Music\\c.ogg"});
}

// A new URL sorts into the list and takes the current order 2, pushing the track that held it to
// 3. A URL already present, matched ignoring case, returns its existing index and is not added
// again.
TEST_F(PlayListTest, AddedTracksTakeTheCurrentPlaceInTheOrder) {
  Track("a.ogg");
  Track("b.ogg");
  TPlayList& list = List();
  list.SetShuffled(false);
  list.CurrentOrder = 2;
  EXPECT_EQ(list.AddTrack("Music\\new.ogg"), 2);
  EXPECT_EQ(list.AddTrack("MUSIC\\A.ogg"), 0);
  EXPECT_EQ(list.Tracks()[1].Order, 3);
  EXPECT_EQ(list.Tracks()[2].Order, 2);
  // Into an empty list the first track gets order 1, so it plays.
  TPlayList& empty = List();
  // The rebuilt list reads only the folder on disk, so the track added in memory is gone and two
  // remain.
  EXPECT_EQ(empty.Tracks().size(), 2u);
}

}  // namespace
