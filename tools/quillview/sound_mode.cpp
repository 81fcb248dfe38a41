/*
 * Plays one sound file or resource live, or renders its first N milliseconds offline into a 16-bit
 * WAV and prints its peak, RMS and clipped-sample count. IsSoundCommand picks the mode by file
 * extension. RunSoundMode parses and checks the options and opens the audio device in Output or
 * Offline mode. LoadSound loads the sound through a mounted resource root or straight from a file.
 * Loop, volume and pan are set on the play state before Play(0), and then PlayLive or RenderToWav
 * runs until the end.
 */
#include "tools/quillview/sound_mode.h"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "engine/audio/audio_device.h"
#include "engine/audio/sound.h"
#include "engine/audio/wav_reader.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/core/text.h"
#include "engine/resource/resource_library.h"
#include "engine/resource/resource_root.h"
#include "tools/quillview/viewer.h"

namespace {

// A value of -1 for ms means --ms was not given. RunSoundMode requires --wav and --ms together.
struct TSoundOptions {
  std::string root, sound, wav;
  int32_t volume = 100, pan = 0, ms = -1;
  bool loop = false;
};

// Matching is by lowercase extension, so "Theme.OGG" counts as a sound.
bool IsSound(std::string_view name) {
  std::string ext = LowerAscii(ExtractFileExt(name));
  for (const char* e : {".wav", ".ogg", ".mp3", ".mo3", ".xm", ".it", ".mod"})
    if (ext == e) return true;
  return false;
}

int Usage() {
  std::fprintf(stderr,
               "usage: quillview [--root FOLDER_OR_ARCHIVE] SOUND [--volume 0..100] "
               "[--pan -100..100] [--loop] [--wav OUT.wav --ms N]\n");
  return 2;
}

// Both bounds are inclusive. Any parse failure or value out of range ends the program with a
// message that names the option and the range.
int32_t NumberArg(const std::string& option, const char* text, int32_t lo, int32_t hi) {
  int32_t v = 0;
  if (!TryParseInt32(text, v) || v < lo || v > hi)
    ViewerFail(Format("%s takes a whole number from %d to %d, not \"%s\"", option, lo, hi, text));
  return v;
}

// The sound: a URL under --root through the resource library, or a file.
TGAudio* LoadSound(const TSoundOptions& o, TGResourceLibrary& library, TGObject& owner) {
  if (!o.root.empty()) {
    library.NoCaching = library.NoPreloading = true;
    if (!MountResourceRoot(library, o.root)) ViewerFail("no folder or archive at " + o.root);
    std::string loadError;
    // Only the last error message reported is kept, and without the URL it came from.
    library.OnLoadError = [&](const std::string&, const std::string& m) { loadError = m; };
    TGAudio* audio = library.Get<TGAudio>(o.sound);
    if (!loadError.empty()) ViewerFail(loadError);
    return audio;
  }
  if (!FileExists(o.sound))
    ViewerFail("no sound file at " + o.sound + "; give a file, or --root and a URL");
  std::string ext = LowerAscii(ExtractFileExt(o.sound));
  // Tracker module extensions load as TGModMusic, and every other file as TGSound.
  bool module = ext == ".mo3" || ext == ".xm" || ext == ".it" || ext == ".mod";
  TGSound* sound = module ? new TGModMusic(&owner) : new TGSound(&owner);
  sound->SetURL(ExtractFileName(o.sound));
  TGFileStream file(o.sound, fmOpenRead);
  sound->LoadFromStream(file, nullptr);
  return sound;
}

std::string Decibels(double level) {
  // Converts a linear level to decibels relative to full scale: 1.0 gives "0.0", 0.5 gives "-6.0",
  // and 0 or less gives "-inf".
  return level <= 0 ? "-inf" : Format("%.1f", 20 * std::log10(level));
}

// Renders the first `ms` milliseconds and says how loud they are.
int RenderToWav(TGAudioDevice& device, const TSoundOptions& o) {
  // Interleaved stereo: ms * kMixRate / 1000 frames, each two floats. The device fills the buffer
  // in chunks of up to 4096 frames, and the last chunk takes whatever remains.
  std::vector<float> mix(2 * static_cast<size_t>(static_cast<int64_t>(o.ms) * kMixRate / 1000));
  for (size_t at = 0; at < mix.size(); at += 2 * 4096)
    device.Render(mix.data() + at,
                  static_cast<int32_t>(std::min<size_t>(4096, (mix.size() - at) / 2)));
  double peak = 0, sum = 0;
  int64_t clipped = 0;
  for (float f : mix) {
    peak = std::max(peak, static_cast<double>(std::fabs(f)));
    sum += static_cast<double>(f) * f;
    // Counts samples beyond ±1.0 before encoding to 16 bits, where those samples lose their peaks.
    if (std::fabs(f) > 1.0f) ++clipped;
  }
  SaveStringToFile(o.wav, EncodeWav16(mix.data(), mix.size() / 2, 2, kMixRate));
  // RMS is taken over both channels' samples together.
  double rms = mix.empty() ? 0 : std::sqrt(sum / static_cast<double>(mix.size()));
  std::puts(Format("%s: %d ms, peak %s dBFS, RMS %s dBFS, %d samples clipped", o.wav, o.ms,
                   Decibels(peak), Decibels(rms), clipped)
                .c_str());
  return 0;
}

// Plays until the sound ends, or Escape on the terminal.
int PlayLive(TGAudioDevice& device, TGAudioStateRef state) {
  // Live play needs a real output device. Here the device reports the reason it fell back to no
  // sound.
  if (device.Mode() == TGAudioMode::NoSound)
    ViewerFail("no sound device could be opened (" + device.FallbackReason() +
         "); use --wav OUT.wav --ms N to render the sound to a file");
  termios saved{};
  bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    termios raw = saved;
    // Non-canonical mode without echo, with VMIN and VTIME at 0, makes each read return at once,
    // so the loop can poll for a key while the sound plays.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    std::printf("Playing; Escape stops.\n");
  }
  while (!state->IsStopped()) {
    char c = 0;
    // Character 27 is Escape. Without a terminal on stdin, play runs until the sound stops on its
    // own.
    if (tty && read(STDIN_FILENO, &c, 1) == 1 && c == 27) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    device.Poll();
  }
  // Restores the saved terminal settings on every path out of the loop.
  if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}

}  // namespace

bool IsSoundCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Skips the value of every value-taking option, so "--wav out.wav" does not make out.wav count
    // as the sound.
    if (a == "--root" || a == "--volume" || a == "--pan" || a == "--wav" || a == "--ms") {
      ++i;
      continue;
    }
    if (a.rfind("--", 0) != 0 && IsSound(a)) return true;
  }
  return false;
}

int RunSoundMode(int argc, char** argv) {
  TSoundOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--root" && hasValue)
      o.root = argv[++i];
    else if (a == "--wav" && hasValue)
      o.wav = argv[++i];
    else if (a == "--volume" && hasValue)
      o.volume = NumberArg(a, argv[++i], 0, 100);
    else if (a == "--pan" && hasValue)
      o.pan = NumberArg(a, argv[++i], -100, 100);
    else if (a == "--ms" && hasValue)
      o.ms = NumberArg(a, argv[++i], 1, 3600000);
    else if (a == "--loop")
      o.loop = true;
    else if (a.rfind("--", 0) == 0 || !o.sound.empty())
      return Usage();
    else
      o.sound = a;
  }
  if (o.sound.empty()) return Usage();
  // Fails when exactly one of --wav and --ms was given.
  if (o.wav.empty() != (o.ms < 0)) ViewerFail("--wav and --ms go together: --wav OUT.wav --ms N");
  try {
    TGAudioDevice device(o.wav.empty() ? TGAudioMode::Output : TGAudioMode::Offline);
    RegisterAudioResourceClasses();
    auto library = std::make_unique<TGResourceLibrary>(nullptr);
    TGObject owner;
    TGAudio* audio = LoadSound(o, *library, owner);
    // The volume, pan and looping are set on the returned state before Play(0) starts it.
    TGAudioStateRef state = device.PlaySound(audio, true);
    state->SetLooping(o.loop);
    state->SetVolume(o.volume);
    state->SetPan(o.pan);
    state->Play(0);
    int status = o.wav.empty() ? PlayLive(device, state) : RenderToWav(device, o);
    // The play state is released before the device and the library go out of scope.
    state.Free();
    return status;
  } catch (const std::exception& e) {
    ViewerFail(o.sound + ": " + ExceptionMessage(e));
  }
}
