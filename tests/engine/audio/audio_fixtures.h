// Sound files made by the tests: WAV with known samples, Ogg Vorbis through the encoder, a
// few frames of silent MP3, and a small ProTracker module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A RIFF/WAVE file. `samples` are interleaved in -1..1; `bits` 8, 16, 24, 32 (integer) or,
// with `isFloat`, 32 or 64.
std::string MakeWav(int channels, int rate, const std::vector<float>& samples, int bits = 16,
                    bool isFloat = false, bool extensible = false);
// `frames` frames of a sine of `hz` at amplitude 0.5, interleaved.
std::vector<float> Sine(int channels, int rate, int frames, double hz, double amplitude = 0.5);
// An Ogg Vorbis file of the samples (quality 0.4).
std::string MakeOgg(int channels, int rate, const std::vector<float>& samples);
// MPEG-1 layer III frames of silence, mono, 44.1 kHz, 1152 samples each.
std::string MakeSilentMp3(int frames);
// A four-channel module playing one looping square-wave note for one pattern (64 rows at
// speed 6, 125 BPM: 7.68 s).
std::string MakeMod();
// Little-endian writers for hand-made headers.
void PutU16(std::string& s, uint32_t v);
void PutU32(std::string& s, uint32_t v);
