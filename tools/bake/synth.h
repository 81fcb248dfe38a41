// The baker's synthesiser: instruments drawn into a stereo float buffer at 44.1 kHz, a
// random generator of its own (so every bake makes the same bytes), and the writers of the
// sound files (16-bit WAV, Ogg Vorbis).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kSynthRate = 44100;

// Interleaved stereo, grown as notes are drawn past its end.
class TSynthBuffer {
 public:
  explicit TSynthBuffer(double seconds = 0) { Frames.assign(2 * Frame(seconds), 0.0f); }
  static size_t Frame(double seconds) { return static_cast<size_t>(seconds * kSynthRate + 0.5); }
  size_t Length() const { return Frames.size() / 2; }
  // Adds one sample at frame `i`, spread over the sides by `pan` (-1 left .. 1 right).
  void Add(size_t i, float value, float pan);
  void Resize(double seconds) { Frames.resize(2 * Frame(seconds), 0.0f); }
  std::vector<float> Frames;
};

class TSynthRandom {
 public:
  explicit TSynthRandom(uint32_t seed) : seed_(seed) {}
  // [0, 1).
  double Real();
  // [0, n).
  int Below(int n) { return static_cast<int>(Real() * n); }
  float Noise() { return static_cast<float>(Real() * 2 - 1); }

 private:
  uint32_t seed_;
};

double MidiHz(double note);

// Instruments: `t` and `length` in seconds, `note` a MIDI number, `volume` 0..1.
void AddPad(TSynthBuffer& b, double t, double length, double note, float volume, float pan);
void AddElectricPiano(TSynthBuffer& b, double t, double note, float volume, float pan);
void AddBell(TSynthBuffer& b, double t, double note, float volume, float pan, double decay = 2.0);
void AddPluck(TSynthBuffer& b, double t, double note, float volume, float pan, uint32_t seed);
void AddBass(TSynthBuffer& b, double t, double length, double note, float volume);
void AddKick(TSynthBuffer& b, double t, float volume);
void AddHat(TSynthBuffer& b, double t, float volume, float pan, uint32_t seed, double decay = 0.04);
void AddSoftSnare(TSynthBuffer& b, double t, float volume, uint32_t seed);

// The whole buffer through a reverb (mix in dB, time in ms).
void AddReverb(TSynthBuffer& b, float mixDb, float timeMs);
// Scales to a peak of `peakDb` dBFS, with a fade-in and a fade-out at the ends.
void Master(TSynthBuffer& b, float peakDb, double fadeIn, double fadeOut);
// Makes the buffer loop without a seam: its last `overlap` seconds are faded into its start
// and cut off.
void MakeLoop(TSynthBuffer& b, double overlap);

// 16-bit PCM, mono (both sides mixed) or stereo.
std::string EncodeWav(const TSynthBuffer& b, bool stereo);
// Ogg Vorbis, stereo, quality 0..1 (0.5 is about 160 kbit/s).
std::string EncodeOgg(const TSynthBuffer& b, float quality, uint32_t serial);
