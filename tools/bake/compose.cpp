#include "tools/bake/compose.h"

#include <algorithm>
#include <cmath>

#include "tools/bake/synth.h"

namespace {

const int kMajor[] = {0, 2, 4, 5, 7, 9, 11};
const int kMinor[] = {0, 2, 3, 5, 7, 8, 10};

// Rhythms of a two-bar phrase: (start, length) in sixteenths.
struct TRhythm {
  std::vector<std::pair<int, int>> Notes;
};
const TRhythm kRhythms[] = {
    {{{0, 4}, {4, 2}, {6, 2}, {8, 6}, {16, 4}, {20, 4}, {24, 8}}},
    {{{0, 6}, {6, 2}, {8, 4}, {12, 4}, {16, 2}, {18, 2}, {20, 4}, {24, 8}}},
    {{{2, 2}, {4, 4}, {8, 2}, {10, 2}, {12, 4}, {16, 8}, {24, 4}, {28, 4}}},
    {{{0, 3}, {3, 3}, {6, 2}, {8, 8}, {16, 3}, {19, 3}, {22, 2}, {24, 8}}},
    {{{0, 8}, {8, 4}, {12, 4}, {16, 2}, {18, 2}, {20, 2}, {22, 2}, {24, 8}}},
};

std::vector<int> ChordTones(const TChordName& c) {
  return {c.Root, c.Root + (c.Minor ? 3 : 4), c.Root + 7};
}

bool IsChordTone(int note, const TChordName& c) {
  for (int t : ChordTones(c))
    if ((note - t) % 12 == 0) return true;
  return false;
}

// The notes the melody may use over a chord: the key's scale, with the chord's own tones in
// place of scale tones a semitone off them (the raised leading note over a major dominant).
std::vector<int> MelodyNotes(const TSongPlan& plan, const TChordName& c, int lo, int hi) {
  const int* scale = plan.MinorKey ? kMinor : kMajor;
  std::vector<int> out;
  for (int n = lo; n <= hi; ++n) {
    int pc = ((n - plan.Tonic) % 12 + 12) % 12;
    bool inScale = std::find(scale, scale + 7, pc) != scale + 7;
    bool clashes = false;
    for (int t : ChordTones(c)) {
      int d = ((n - t) % 12 + 12) % 12;
      if (d == 1 || d == 11) clashes = !IsChordTone(n, c);
    }
    if ((inScale && !clashes) || IsChordTone(n, c)) out.push_back(n);
  }
  return out;
}

int Nearest(const std::vector<int>& notes, int target) {
  return *std::min_element(notes.begin(), notes.end(), [&](int a, int b) {
    return std::abs(a - target) < std::abs(b - target);
  });
}

// One two-bar phrase of melody from `from`, over chords a and b.
std::vector<int> PhrasePitches(const TSongPlan& plan, const TRhythm& rhythm, const TChordName& a,
                               const TChordName& b, int from, bool cadence, TSynthRandom& r) {
  std::vector<int> pitches;
  int current = from;
  for (size_t k = 0; k < rhythm.Notes.size(); ++k) {
    const TChordName& chord = rhythm.Notes[k].first < 16 ? a : b;
    std::vector<int> notes = MelodyNotes(plan, chord, 64, 86);
    bool strong = rhythm.Notes[k].first % 8 == 0;
    bool last = k + 1 == rhythm.Notes.size();
    int next;
    if (last && cadence) {
      // Phrase ends settle on the chord's root or third.
      std::vector<int> rest;
      for (int n : notes)
        if ((n - chord.Root) % 12 == 0 || (n - chord.Root - (chord.Minor ? 3 : 4)) % 12 == 0)
          rest.push_back(n);
      next = Nearest(rest, current);
    } else if (strong || r.Real() < 0.3) {
      std::vector<int> tones;
      for (int n : notes)
        if (IsChordTone(n, chord)) tones.push_back(n);
      // A chord tone near by, now and then a leap to one further away.
      next = Nearest(tones, current + (r.Real() < 0.25 ? (r.Real() < 0.5 ? -5 : 5) : 0));
    } else {
      auto it = std::find(notes.begin(), notes.end(), Nearest(notes, current));
      int i = static_cast<int>(it - notes.begin());
      int step = r.Real() < 0.5 ? -1 : 1;
      if (current > 80) step = -1;
      if (current < 67) step = 1;
      if (r.Real() < 0.2) step *= 2;
      next = notes[std::clamp(i + step, 0, static_cast<int>(notes.size()) - 1)];
    }
    pitches.push_back(next);
    current = next;
  }
  return pitches;
}

void Melody(const TSongPlan& plan, std::vector<TNoteEvent>& out, TSynthRandom& r) {
  const int bars = static_cast<int>(plan.Chords.size());
  // The motif: the A part's first rhythm and pitches, stated, answered and brought back.
  const TRhythm& motif = kRhythms[r.Below(5)];
  std::vector<int> motifPitches;
  int current = plan.Tonic + 12;
  int partStart = 0;
  for (int bar = 0; bar + 1 < bars; bar += 2) {
    TSection s = plan.Sections[bar];
    bool firstOfPart = bar == 0 || plan.Sections[bar - 1] != s;
    if (firstOfPart) partStart = bar;
    if (s == scIntro || s == scOutro) continue;
    const int inPart = bar - partStart;
    bool phraseEnd = bar + 2 >= bars || plan.Sections[bar + 2] != s || inPart % 4 == 2;
    const TRhythm* rhythm = &motif;
    std::vector<int> pitches;
    if ((s == scA || s == scAnswer) && firstOfPart && !motifPitches.empty()) {
      pitches = motifPitches;  // the motif comes back as it was
    } else {
      // The answer to the motif keeps its rhythm; the middle part has rhythms of its own.
      if (s == scB || inPart % 8 == 4) rhythm = &kRhythms[r.Below(5)];
      pitches = PhrasePitches(plan, *rhythm, plan.Chords[bar], plan.Chords[bar + 1], current,
                              phraseEnd, r);
      if (s == scA && motifPitches.empty()) motifPitches = pitches;
    }
    for (size_t k = 0; k < rhythm->Notes.size() && k < pitches.size(); ++k) {
      auto [start, len] = rhythm->Notes[k];
      float accent = start % 8 == 0 ? 0.8f : 0.65f;
      out.push_back({plan.Lead, bar * kRowsPerBar + start, len, pitches[k], accent, 0.1f});
      current = pitches[k];
    }
  }
}

}  // namespace

double RowSeconds(const TSongPlan& plan) {
  return 60.0 / plan.Bpm / 4;
}

std::vector<TNoteEvent> Compose(const TSongPlan& plan) {
  std::vector<TNoteEvent> out;
  TSynthRandom r(plan.Seed);
  const int bars = static_cast<int>(plan.Chords.size());
  for (int bar = 0; bar < bars; ++bar) {
    const TChordName& c = plan.Chords[bar];
    const TSection s = plan.Sections[bar];
    const int row = bar * kRowsPerBar;
    // Pads: the chord, voiced close around middle C, held for the bar.
    std::vector<int> tones = ChordTones(c);
    float padVolume = s == scIntro || s == scOutro ? 0.55f : 0.4f;
    for (size_t k = 0; k < 3; ++k) {
      int n = tones[k];
      while (n < 55) n += 12;
      while (n > 67) n -= 12;
      out.push_back({inPad, row, kRowsPerBar, n, padVolume, -0.4f + 0.4f * k});
    }
    // Bass: the root on one, the fifth on three, a passing note into the next bar.
    int root = c.Root - 12;
    while (root > 47) root -= 12;
    if (s == scIntro || s == scOutro) {
      out.push_back({inBass, row, kRowsPerBar, root, 0.7f, 0});
    } else {
      out.push_back({inBass, row, 6, root, 0.8f, 0});
      out.push_back({inBass, row + 6, 2, root, 0.55f, 0});
      out.push_back({inBass, row + 8, 6, root + 7, 0.7f, 0});
      int next = bar + 1 < bars ? plan.Chords[bar + 1].Root - 12 : root;
      while (next > 47) next -= 12;
      out.push_back({inBass, row + 14, 2, next + (next > root ? -1 : 2), 0.55f, 0});
    }
    // Arpeggios: broken chords in eighths, up and down, in the middle parts.
    if (s == scB || s == scAnswer || s == scIntro) {
      const int pattern[] = {0, 1, 2, 3, 2, 1, 0, 1};
      int notes[] = {tones[0] + 12, tones[1] + 12, tones[2] + 12, tones[0] + 24};
      for (int k = 0; k < 8; ++k)
        out.push_back({inArp, row + 2 * k, 2, notes[pattern[k]], k % 2 ? 0.35f : 0.5f, 0.45f});
    }
    // Drums: none in the intro and the outro, lighter in the first part.
    if (s == scA || s == scB || s == scAnswer) {
      out.push_back({inKick, row, 2, 36, 0.9f, 0});
      out.push_back({inKick, row + 8, 2, 36, 0.8f, 0});
      if (s != scA) {
        out.push_back({inSnare, row + 4, 2, 38, 0.6f, 0});
        out.push_back({inSnare, row + 12, 2, 38, 0.6f, 0});
        if (bar % 4 == 3) out.push_back({inKick, row + 14, 2, 36, 0.6f, 0});
      }
      for (int k = 0; k < 8; ++k)
        out.push_back({inHat, row + 2 * k, 1, 42, k % 2 ? 0.35f : 0.55f, -0.3f});
    }
    // Bells answer the melody now and then in the last part.
    if (s == scAnswer && bar % 2 == 1)
      out.push_back({inBell, row + 10, 6, tones[r.Below(3)] + 24, 0.35f, -0.5f});
  }
  Melody(plan, out, r);
  std::sort(out.begin(), out.end(),
            [](const TNoteEvent& a, const TNoteEvent& b) { return a.Row < b.Row; });
  return out;
}

namespace {

std::vector<TSection> Sections(std::initializer_list<std::pair<TSection, int>> parts) {
  std::vector<TSection> out;
  for (auto [s, n] : parts) out.insert(out.end(), n, s);
  return out;
}

}  // namespace

TSongPlan MeadowSong() {
  // C major, 84 beats a minute: intro, A, B, A with answers, outro; 28 bars, 80 seconds.
  const TChordName C{48, false}, G{55, false}, Am{57, true}, F{53, false}, Dm{50, true};
  return {1977,
          84,
          false,
          60,
          {C, Am, C, G, Am, F, C, G, F, G, Am, F, C, G, Dm, G, C, C, C, G, Am, F, C, G, F, C, F, C},
          Sections({{scIntro, 2}, {scA, 8}, {scB, 8}, {scAnswer, 8}, {scOutro, 2}}),
          inLead};
}

TSongPlan LanternsSong() {
  // A minor, 76 beats a minute, the dominant major: 28 bars, 88 seconds.
  const TChordName Am{57, true}, F{53, false}, C{48, false}, G{55, false}, E{52, false},
      Dm{50, true}, Em{52, true};
  return {4242,
          76,
          true,
          69,
          {Am, F,  Am, F, C,  G, Am, F, E,  E, F, G,  Em, Am,
           Dm, Em, F,  E, Am, F, C,  G, Am, F, E, Am, F,  Am},
          Sections({{scIntro, 2}, {scA, 8}, {scB, 8}, {scAnswer, 8}, {scOutro, 2}}),
          inBell};
}

TSongPlan ThemeSong() {
  // D minor to F major, 96 beats a minute: 28 bars (7 patterns), 70 seconds.
  const TChordName Dm{50, true}, Bb{58, false}, F{53, false}, C{48, false}, Gm{55, true},
      A{57, false};
  return {777,
          96,
          true,
          62,
          {Dm, Bb, Dm, Bb, F, C,  Dm, Bb, Gm, A,  Bb, C, F,  C,
           Dm, A,  Bb, C,  F, Dm, Gm, C,  F,  Dm, Bb, A, Dm, Dm},
          Sections({{scIntro, 2}, {scA, 8}, {scB, 8}, {scAnswer, 8}, {scOutro, 2}}),
          inLead};
}
