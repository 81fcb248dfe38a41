/*
 * Tests the live mixer that feeds the sound card. Pulling before anything was rendered gives
 * silence and counts an underrun. With SDL's dummy driver, a looping sample and a looping stream
 * play on the card's threads. Global operator new is replaced to count allocations made off the
 * main thread, so the test can check that the count stays flat once playback has settled. A final
 * check shows that pausing freezes a channel's position.
 */
#include "engine/audio/live_mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "audio_fixtures.h"

// Every allocation of the process is counted per thread kind, so the test can show that the
// threads that make sound never allocate once they are running.
namespace {
std::atomic<int64_t> gOtherThreadAllocations{0};
// Set during static initialisation, which runs on the main thread.
std::thread::id gMainThread = std::this_thread::get_id();
}  // namespace

void* operator new(size_t size) {
  if (std::this_thread::get_id() != gMainThread) gOtherThreadAllocations.fetch_add(1);
  // A zero-size request still gets a distinct pointer by allocating one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Both deletes hand memory back to free, matching the malloc in new.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace {

TEST(LiveMixer, TheCardGetsWhatWasRenderedAndSilenceForTheRest) {
  TGLiveMixer live(false);
  // Filled with 7.0 so the check proves that Pull wrote every sample.
  std::vector<float> out(2 * 512, 7.0f);
  live.Pull(out.data(), 512);
  for (float f : out) ASSERT_EQ(f, 0.0f);
  EXPECT_EQ(live.Pulls(), 1);
  EXPECT_EQ(live.Underruns(), 1);
}

TEST(LiveMixer, PlaysThroughTheDummyCardWithoutAllocatingOnItsThreads) {
  // Set only around construction.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto live = std::make_unique<TGLiveMixer>(true);
  unsetenv("SDL_AUDIODRIVER");
  ASSERT_TRUE(live->HasOutput());
  auto sound = std::make_shared<TGDecodedSound>();
  sound->Channels = 1;
  sound->Rate = 22050;
  sound->Frames = Sine(1, 22050, 22050 * 10, 440);
  TGMixHandle channel, stream;
  {
    auto m = live->Lock();
    channel = m->SampleGetChannel(m->LoadSample(sound, 1));
    stream = m->CreateStream(OpenWavDecoder(std::make_shared<const std::string>(
        MakeWav(2, kMixRate, Sine(2, kMixRate, kMixRate * 10, 330)))));
    m->Play(channel, true);
    m->Play(stream, true);
    m->SetLooping(stream, true);
  }
  // Startup allocations happen within the first 100 ms and are left out of the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int64_t before = gOtherThreadAllocations.load();
  int64_t pulls = live->Pulls();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_GT(live->Pulls(), pulls);
  // Over 400 ms of pulls, the other threads allocated nothing.
  EXPECT_EQ(gOtherThreadAllocations.load(), before);
  double position = live->Lock()->GetPosition(channel);
  // Half a second of wall time has passed; the bounds are loose to allow for scheduling.
  EXPECT_GT(position, 0.2);
  EXPECT_LT(position, 5.0);
  live->SetPaused(true);
  // Gives the pause time to take hold before the position is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  position = live->Lock()->GetPosition(channel);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(live->Lock()->GetPosition(channel), position);
  live.reset();
}

}  // namespace
