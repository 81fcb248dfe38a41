// The main theme as a module (".xm"): the composed song (compose.h) written as patterns
// for instruments whose samples the synthesiser draws, so it plays through the module player
// with the reverb of its attributes.
#include <cmath>
#include <map>

#include "engine/core/error.h"
#include "tools/bake/bake.h"
#include "tools/bake/compose.h"
#include "tools/bake/synth.h"

namespace {

constexpr int kXmRowsPerPattern = 64;
constexpr int kChannels = 10;
constexpr int kKeyOff = 97;

struct TXmSample {
  std::string Name;
  std::vector<int16_t> Data;
  int LoopStart = 0, LoopLength = 0;  // in samples; no loop when the length is 0
  int Pan = 128;
  int RecordedNote = 60;                    // MIDI note the sample sounds at its own rate
  bool Envelope = false;                    // sustained with a volume envelope, released by key-off
  std::vector<std::pair<int, int>> Points;  // (tick, volume 0..64)
  int SustainPoint = 0;
};

std::vector<int16_t> ToPcm(const TSynthBuffer& b, size_t frames) {
  std::vector<int16_t> out(std::min(frames, b.Length()));
  for (size_t i = 0; i < out.size(); ++i) {
    float f = std::clamp(0.5f * (b.Frames[2 * i] + b.Frames[2 * i + 1]), -1.0f, 1.0f);
    out[i] = static_cast<int16_t>(std::lround(f * 32000));
  }
  return out;
}

// A single waveform repeated `cycles` times in `length` samples: it loops without a seam.
std::vector<int16_t> LoopWave(int length, int cycles, const std::vector<double>& harmonics,
                              double level) {
  std::vector<int16_t> out(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    double v = 0;
    for (size_t h = 0; h < harmonics.size(); ++h)
      v += harmonics[h] * std::sin(2 * std::numbers::pi * cycles * (h + 1) * i / length);
    out[i] = static_cast<int16_t>(std::lround(v * level * 32000));
  }
  return out;
}

std::vector<TXmSample> Samples() {
  std::vector<TXmSample> s(inInstrumentCount);
  // 2697 samples hold 16 periods of C4 and 4 of C2 at 44.1 kHz to within a hundredth of a cent.
  s[inPad] = {"pad", LoopWave(2697, 16, {1, 0.25, 0.11, 0.06, 0.04, 0.03}, 0.55),
              0,     2697,
              128,   60,
              true,  {{0, 0}, {18, 64}, {40, 52}, {80, 0}},
              2};
  s[inBass] = {"bass", LoopWave(2697, 4, {1, 0.3, 0.1}, 0.7), 0, 2697, 128, 36,
               true,   {{0, 64}, {20, 44}, {28, 0}},          1};
  auto oneShot = [](const char* name, int note, int pan, auto draw, double seconds) {
    TSynthBuffer b(seconds);
    draw(b);
    b.Resize(seconds);
    return TXmSample{name, ToPcm(b, TSynthBuffer::Frame(seconds)), 0, 0, pan, note, false, {}, 0};
  };
  s[inLead] = oneShot(
      "electric piano", 72, 144, [](TSynthBuffer& b) { AddElectricPiano(b, 0, 72, 1.2f, 0); }, 2.0);
  s[inArp] = oneShot(
      "pluck", 60, 176, [](TSynthBuffer& b) { AddPluck(b, 0, 60, 1.4f, 0, 99); }, 1.2);
  s[inKick] = oneShot(
      "kick", 60, 128, [](TSynthBuffer& b) { AddKick(b, 0, 1.2f); }, 0.35);
  s[inSnare] = oneShot(
      "snare", 60, 136, [](TSynthBuffer& b) { AddSoftSnare(b, 0, 1.4f, 5); }, 0.3);
  s[inHat] = oneShot(
      "hat", 60, 96, [](TSynthBuffer& b) { AddHat(b, 0, 2.5f, 0, 9); }, 0.25);
  s[inBell] = oneShot(
      "bell", 84, 72, [](TSynthBuffer& b) { AddBell(b, 0, 84, 1.0f, 0, 1.2); }, 1.6);
  return s;
}

void Put8(std::string& o, int v) {
  o += static_cast<char>(v & 0xFF);
}
void Put16(std::string& o, int v) {
  Put8(o, v);
  Put8(o, v >> 8);
}
void Put32(std::string& o, uint32_t v) {
  Put16(o, static_cast<int>(v & 0xFFFF));
  Put16(o, static_cast<int>(v >> 16));
}
void PutText(std::string& o, std::string_view text, size_t size) {
  std::string t(text.substr(0, size));
  t.resize(size, '\0');
  o += t;
}

struct TCell {
  int Note = 0, Instrument = 0, Volume = 0;
};

void WriteInstrument(std::string& o, const TXmSample& s) {
  const size_t start = o.size();
  Put32(o, 263);
  PutText(o, s.Name, 22);
  Put8(o, 0);
  Put16(o, 1);
  Put32(o, 40);
  o += std::string(96, '\0');  // every note plays the one sample
  std::string points;
  for (size_t i = 0; i < 12; ++i) {
    auto [x, y] = i < s.Points.size() ? s.Points[i] : std::pair<int, int>{0, 0};
    Put16(points, x);
    Put16(points, y);
  }
  o += points;                 // volume envelope
  o += std::string(48, '\0');  // panning envelope
  Put8(o, static_cast<int>(s.Points.size()));
  Put8(o, 0);
  Put8(o, s.SustainPoint);
  Put8(o, 0);
  Put8(o, 0);
  Put8(o, 0);
  Put8(o, 0);
  Put8(o, 0);
  Put8(o, s.Envelope ? 3 : 0);  // on, with a sustain point
  Put8(o, 0);
  Put8(o, 0);  // vibrato: type, sweep, depth, rate
  Put8(o, 0);
  Put8(o, s.Envelope ? 2 : 0);
  Put8(o, s.Envelope ? 6 : 0);
  Put16(o, s.Envelope ? 400 : 0);  // fade-out after key-off
  o.resize(start + 263, '\0');
  // The sample: its own rate is reached through the relative note and fine tune.
  const double relative = 12 * std::log2(44100.0 / 8363.0) + 60 - s.RecordedNote;
  const int relNote = static_cast<int>(std::lround(relative));
  const int fine = std::clamp(static_cast<int>(std::lround((relative - relNote) * 128)), -128, 127);
  Put32(o, static_cast<uint32_t>(s.Data.size() * 2));
  Put32(o, static_cast<uint32_t>(s.LoopStart * 2));
  Put32(o, static_cast<uint32_t>(s.LoopLength * 2));
  Put8(o, 64);
  Put8(o, fine);
  Put8(o, (s.LoopLength > 0 ? 1 : 0) | 0x10);  // forward loop, 16-bit
  Put8(o, s.Pan);
  Put8(o, relNote);
  Put8(o, 0);
  PutText(o, s.Name, 22);
  int16_t previous = 0;
  for (int16_t v : s.Data) {
    Put16(o, static_cast<uint16_t>(v - previous));  // delta-coded
    previous = v;
  }
}

}  // namespace

std::string WriteXm(const TSongPlan& plan, const std::string& name) {
  const std::vector<TNoteEvent> notes = Compose(plan);
  const int rows = static_cast<int>(plan.Chords.size()) * kRowsPerBar;
  const int patterns = (rows + kXmRowsPerPattern - 1) / kXmRowsPerPattern;
  if (plan.Bpm < 32 || plan.Bpm > 255)
    throw EngineErrorFmt("A module's tempo must be 32..255, not %d",
                         static_cast<int32_t>(plan.Bpm));
  // Volumes a little above the events' own: the module player mixes with more headroom.
  // Notes onto channels: one each for the lead, the bass, ..., three for the pad chord.
  const int firstChannel[inInstrumentCount] = {0, 3, 4, 5, 6, 7, 8, 9};
  std::map<std::pair<int, int>, TCell> grid;
  std::map<std::pair<int, int>, int> padUse;
  for (const TNoteEvent& n : notes) {
    int ch = firstChannel[n.Instrument];
    if (n.Instrument == inPad) ch += padUse[{n.Row, 0}]++ % 3;
    bool sustained = n.Instrument == inPad || n.Instrument == inBass;
    if (sustained && n.Row + n.Rows < rows) {
      auto& off = grid[{n.Row + n.Rows, ch}];
      if (off.Note == 0) off.Note = kKeyOff;
    }
    grid[{n.Row, ch}] = {
        std::clamp(n.Note - 11, 1, 96), n.Instrument + 1,
        0x10 + std::clamp(static_cast<int>(std::lround(n.Volume * 64 * 1.4)), 0, 64)};
  }

  std::string o = "Extended Module: ";
  PutText(o, name, 20);
  Put8(o, 0x1A);
  PutText(o, "quillbake", 20);
  Put16(o, 0x0104);
  Put32(o, 276);
  Put16(o, patterns);  // song length
  Put16(o, 0);         // restart position
  Put16(o, kChannels);
  Put16(o, patterns);
  Put16(o, inInstrumentCount);
  Put16(o, 1);  // linear frequencies
  Put16(o, 6);  // ticks per row
  Put16(o, static_cast<int>(plan.Bpm));
  std::string order(256, '\0');
  for (int p = 0; p < patterns; ++p) order[p] = static_cast<char>(p);
  o += order;
  for (int p = 0; p < patterns; ++p) {
    std::string data;
    for (int r = 0; r < kXmRowsPerPattern; ++r)
      for (int ch = 0; ch < kChannels; ++ch) {
        auto it = grid.find({p * kXmRowsPerPattern + r, ch});
        if (it == grid.end() || p * kXmRowsPerPattern + r >= rows) {
          Put8(data, 0x80);
          continue;
        }
        const TCell& c = it->second;
        int flags = 0x80 | (c.Note ? 1 : 0) | (c.Instrument ? 2 : 0) | (c.Volume ? 4 : 0);
        Put8(data, flags);
        if (c.Note) Put8(data, c.Note);
        if (c.Instrument) Put8(data, c.Instrument);
        if (c.Volume) Put8(data, c.Volume);
      }
    Put32(o, 9);
    Put8(o, 0);
    Put16(o, kXmRowsPerPattern);
    Put16(o, static_cast<int>(data.size()));
    o += data;
  }
  for (const TXmSample& s : Samples()) WriteInstrument(o, s);
  return o;
}

void PlanModules(TBaker&, std::vector<TBakeJob>& jobs) {
  TBakeJob job;
  job.Name = "sfx/Music/MainTheme.xm";
  job.Outputs = {job.Name};
  job.Run = [](TBaker& b, const TBakeJob& j) {
    b.WriteOutput(j.Outputs[0], WriteXm(ThemeSong(), "Quillmere"));
  };
  jobs.push_back(std::move(job));
}
