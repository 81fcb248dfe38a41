// The application's audio: the device it makes, sounds by URL through GetAudio, and music
// held while the application is away.
#include <gtest/gtest.h>

#include "app_env.h"
#include "engine/app/app.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/sound.h"
#include "support/error_message.h"

namespace {

// Builds a minimal RIFF WAV file: mono 16-bit PCM at 44100 Hz with `frames` samples of filler
// bytes, written little-endian as the format requires.
std::string Wav(int frames) {
  auto put16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  };
  auto put32 = [&](std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
  };
  std::string w = "RIFF";
  // The RIFF size counts everything after its own field: 36 header bytes plus the data.
  put32(w, 36 + frames * 2);
  w += "WAVEfmt ";
  put32(w, 16);
  put16(w, 1);
  put16(w, 1);
  put32(w, 44100);
  put32(w, 88200);
  put16(w, 2);
  put16(w, 16);
  w += "data";
  put32(w, frames * 2);
  w += std::string(static_cast<size_t>(frames) * 2, '\x10');
  return w;
}

TEST(AppAudio, SoundsByURLAndNoSoundFromTheCommandLine) {
  AppEnv env;
  ForceFolders(env.dir / "Resources/sfx/UI");
  ForceFolders(env.dir / "Resources/cfg");
  SaveStringToFile(env.dir / "Resources/sfx/UI/Click.wav", Wav(1000));
  SaveStringToFile(env.dir / "Resources/cfg/Credits.cfg", "<Credits/>");
  TGApp* app = env.Start({"-nosound"});
  ASSERT_NE(AudioDevice(), nullptr);
  EXPECT_EQ(AudioDevice()->Mode(), TGAudioMode::NoSound);
  // The sound is found even though the URL differs in case and leaves out the sfx folder.
  EXPECT_NE(app->GetAudio("ui\\click.WAV"), nullptr);
  EXPECT_EQ(ErrorMessage([&] { app->GetAudio("UI\\Missing.wav"); }),
            "Resource \"UI\\Missing.wav\" not found");
  // A resource that is not a sound fails the cast rather than yielding null.
  EXPECT_EQ(ErrorMessage([&] { app->GetAudio("Credits.cfg"); }), "Invalid class typecast");
  // The device finds sounds through the application.
  EXPECT_TRUE(AudioDevice()->PlaySound("UI\\Click.wav")->IsStopped());
  EXPECT_TRUE(AudioDevice()->PlayMusic("UI\\Click.wav", true, 0, 100, 0));
  // The device holds the very object that GetAudio returns, not a second load.
  EXPECT_EQ(AudioDevice()->CurrentMusic(), app->GetAudio("UI\\Click.wav"));
}

}  // namespace
