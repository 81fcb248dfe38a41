// The demo's music as notes: a song plan (key, tempo, chords per bar, sections) turned into
// note events on a grid of sixteenth notes, with a melody that states a motif, answers it
// and varies it, a bass line, pads, arpeggios and drums. The same events are rendered to
// audio (the Ogg tracks) or written as a module's patterns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum TInstrument {
  inPad,
  inLead,
  inBass,
  inArp,
  inKick,
  inSnare,
  inHat,
  inBell,
  inInstrumentCount
};

struct TNoteEvent {
  TInstrument Instrument;
  int Row;   // sixteenths from the start
  int Rows;  // how long it is held
  int Note;  // MIDI
  float Volume;
  float Pan;
};

struct TChordName {
  int Root;  // MIDI, around 48..59
  bool Minor;
};

enum TSection { scIntro, scA, scB, scAnswer, scOutro };

struct TSongPlan {
  uint32_t Seed;
  double Bpm;
  bool MinorKey;
  int Tonic;  // MIDI of the key's root, 60..71
  // One chord per bar, in order; Sections gives each bar's part of the song.
  std::vector<TChordName> Chords;
  std::vector<TSection> Sections;
  TInstrument Lead;
};

inline constexpr int kRowsPerBar = 16;

std::vector<TNoteEvent> Compose(const TSongPlan& plan);
double RowSeconds(const TSongPlan& plan);

// The two songs of the playlist and the module's theme.
TSongPlan MeadowSong();
TSongPlan LanternsSong();
TSongPlan ThemeSong();
