// The interface sounds and ambience loops, synthesised: nothing recorded. Interface sounds
// are short mono WAV files, and the game screen's short Ogg files (both loaded as samples,
// so they overlap); ambience loops are Ogg streams whose end runs seamlessly into their
// start.
#include <cmath>
#include <numbers>

#include "tools/bake/bake.h"
#include "tools/bake/synth.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// A whoosh: noise through a band that rises as it plays (the filter's step from `k` by
// `kRise`), swelling and fading over `length` seconds while it pans from `pan` by `panTravel`.
void AddWhoosh(TSynthBuffer& b, double length, double k, double kRise, double gain, double pan,
               double panTravel, uint32_t seed) {
  // Fixed seeds make every bake give the same samples.
  TSynthRandom r(seed);
  float low = 0, band = 0;
  for (size_t i = 0; i < TSynthBuffer::Frame(length); ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    // The filter coefficient rises linearly across the sound. For ToolUsed it goes from 0.02 to
    // 0.27, and a larger coefficient lets each one-pole stage follow higher frequencies.
    float step = static_cast<float>(k + kRise * x / length);
    low += step * (r.Noise() - low);
    // Two one-pole low-passes in series. Their difference keeps what the first passes and the
    // second, slower one loses, which is a band.
    band += step * (low - band);
    // Half a sine: silent at both ends and loudest in the middle.
    double env = std::sin(std::numbers::pi * x / length);
    b.Add(i, static_cast<float>((low - band) * env * gain),
          static_cast<float>(pan + panTravel * x / length));
  }
}

TSynthBuffer Click() {
  TSynthBuffer b(0.06);
  TSynthRandom r(11);
  for (size_t i = 0; i < b.Length(); ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    // A 2200 Hz ping decaying at 260 per second, a noise tick gone within a few milliseconds, and
    // a 900 Hz body that decays more slowly.
    double v = 0.6 * std::sin(kTwoPi * 2200 * x) * std::exp(-x * 260) +
               0.35 * r.Noise() * std::exp(-x * 900) +
               0.4 * std::sin(kTwoPi * 900 * x) * std::exp(-x * 120);
    b.Add(i, static_cast<float>(v), 0);
  }
  // Peak -4 dBFS, no fade-in and a 10 ms fade-out.
  Master(b, -4, 0, 0.01);
  return b;
}

TSynthBuffer ObjectFound() {
  TSynthBuffer b(1.2);
  // A rising major arpeggio of bells with a soft shimmer above.
  const double notes[] = {79, 83, 86, 91};
  // Bells 70 ms apart, panned from -0.3 to 0.3. Each rings for twice its 0.6 s decay, so the last
  // one runs to 1.41 s.
  for (int i = 0; i < 4; ++i) AddBell(b, 0.07 * i, notes[i], 0.5f, -0.3f + 0.2f * i, 0.6);
  AddBell(b, 0.3, 98, 0.15f, 0.4f, 0.5);
  // Cuts back the frames Add grew past 1.2 s, so Master's 0.3 s fade lands on the kept end.
  b.Resize(1.2);
  Master(b, -3, 0, 0.3);
  return b;
}

TSynthBuffer WrongClick() {
  TSynthBuffer b(0.3);
  for (size_t i = 0; i < b.Length(); ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    // The pitch sags from 160 Hz to 148 Hz over the 0.3 s.
    double f = 160 - 40 * x;
    // Three slightly mistuned partials (ratios 1, 1.03 and 2.01) beat against each other, with a 3
    // ms attack and a decay of 14 per second.
    double v = (std::sin(kTwoPi * f * x) + 0.7 * std::sin(kTwoPi * f * 1.03 * x) +
                0.3 * std::sin(kTwoPi * f * 2.01 * x)) *
               std::exp(-x * 14) * std::min(1.0, x / 0.003);
    b.Add(i, static_cast<float>(v), 0);
  }
  Master(b, -5, 0, 0.05);
  return b;
}

TSynthBuffer ToolUsed() {
  TSynthBuffer b(0.7);
  // A whoosh, then a small metallic clink.
  AddWhoosh(b, 0.35, 0.02, 0.25, 1.5, -0.6, 1.2, 23);
  // The partials decay at 10, 16, 22 and 28 per second, and each is quieter by 1/(p + 1).
  const double partials[] = {1420, 2390, 3610, 5070};
  for (size_t i = 0; i < TSynthBuffer::Frame(0.35); ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    double v = 0;
    for (int p = 0; p < 4; ++p)
      v += std::sin(kTwoPi * partials[p] * x) * std::exp(-x * (10 + 6 * p)) / (p + 1);
    // The clink starts at 0.3 s, under the whoosh's last 50 ms, and ends at 0.65 s.
    b.Add(TSynthBuffer::Frame(0.3) + i, static_cast<float>(v * 0.5), 0.3f);
  }
  b.Resize(0.7);
  Master(b, -4, 0, 0.05);
  return b;
}

TSynthBuffer Scanner() {
  TSynthBuffer b(1.3);
  double phase = 0;
  for (size_t i = 0; i < TSynthBuffer::Frame(1.1); ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    // The frequency triples from 500 Hz to 1500 Hz over 1.1 s. The phase is accumulated so the
    // wave stays continuous while the frequency changes.
    double f = 500 * std::pow(3.0, x / 1.1);
    phase += kTwoPi * f / kSynthRate;
    // 14 Hz tremolo between 0.2 and 1.0.
    double tremolo = 0.6 + 0.4 * std::sin(kTwoPi * 14 * x);
    // An 80 ms rise, then a fall over the last 0.3 s to silence at 1.1 s.
    double env = std::min(1.0, x / 0.08) * std::min(1.0, (1.1 - x) / 0.3);
    b.Add(i,
          static_cast<float>((std::sin(phase) + 0.3 * std::sin(2 * phase)) * tremolo * env * 0.4),
          static_cast<float>(std::sin(kTwoPi * 0.9 * x) * 0.5));
  }
  // Six bells 0.16 s apart, rising two notes at a time and alternating left and right. The last
  // one would ring to 1.55 s, so Resize cuts it.
  for (int k = 0; k < 6; ++k)
    AddBell(b, 0.15 + 0.16 * k, 84 + 2 * k, 0.12f, (k % 2) ? 0.5f : -0.5f, 0.3);
  b.Resize(1.3);
  Master(b, -5, 0.01, 0.15);
  return b;
}

TSynthBuffer Hint() {
  TSynthBuffer b(1.6);
  TSynthRandom r(5);
  // A sparkle of high bells over a soft chord.
  AddPad(b, 0, 0.6, 72, 0.25f, -0.2f);
  AddPad(b, 0, 0.6, 79, 0.2f, 0.2f);
  const double scale[] = {84, 86, 88, 91, 93, 96, 98, 100};
  for (int k = 0; k < 10; ++k)
    AddBell(b, 0.05 + 0.09 * k, scale[r.Below(8)], 0.2f, r.Noise() * 0.8f, 0.35);
  b.Resize(1.6);
  Master(b, -4, 0.01, 0.4);
  return b;
}

TSynthBuffer PageTurn() {
  TSynthBuffer b(0.55);
  TSynthRandom r(31);
  float low = 0, lower = 0;
  for (size_t i = 0; i < b.Length(); ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    // Two rustles: the page lifts, then lands.
    double env =
        std::exp(-std::pow((x - 0.12) / 0.06, 2)) + 0.7 * std::exp(-std::pow((x - 0.38) / 0.05, 2));
    low += 0.3f * (r.Noise() - low);
    lower += 0.05f * (low - lower);
    // About 0.4 percent of frames get one random spike.
    double crackle = r.Real() < 0.004 ? r.Noise() : 0;
    b.Add(i, static_cast<float>(((low - lower) * 1.6 + crackle) * env),
          static_cast<float>(0.4 - 0.8 * x / 0.55));
  }
  Master(b, -6, 0.005, 0.05);
  return b;
}

// The game screen's sounds (Ogg, small enough to load as samples).

// A hint: a crackling zap that rises, then a spray of high bells where it lands.
TSynthBuffer UseHint() {
  TSynthBuffer b(1.3);
  TSynthRandom r(41);
  double phase = 0;
  float hiss = 0;
  for (size_t i = 0; i < TSynthBuffer::Frame(0.4); ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    // Rises eightfold, from 300 Hz to 2400 Hz, in 0.4 s.
    double f = 300 * std::pow(8.0, x / 0.4);
    phase += kTwoPi * f / kSynthRate;
    hiss += 0.5f * (r.Noise() - hiss);
    // About 2 percent of frames crackle.
    double crackle = r.Real() < 0.02 ? r.Noise() * 0.8 : 0;
    // A 20 ms rise, then a square-root fall to silence at 0.4 s.
    double env = std::min(1.0, x / 0.02) * std::pow(1 - x / 0.4, 0.5);
    double v = (0.35 * std::sin(phase) * (0.6 + 0.4 * std::sin(kTwoPi * 37 * x)) +
                0.25 * (r.Noise() - hiss) + crackle) *
               env;
    // Pans from -0.5 to 0.7 as the zap rises.
    b.Add(i, static_cast<float>(v), static_cast<float>(-0.5 + 1.2 * x / 0.4));
  }
  const double notes[] = {91, 95, 98, 103, 98, 100};
  // The bells enter 50 ms apart from 0.3 s, panned from 0.7 to -0.55, sweeping back across the
  // zap.
  for (int k = 0; k < 6; ++k) AddBell(b, 0.3 + 0.05 * k, notes[k], 0.22f, 0.7f - 0.25f * k, 0.3);
  b.Resize(1.3);
  Master(b, -4, 0.002, 0.3);
  return b;
}

// A miss: a soft, dull double knock, low and falling.
TSynthBuffer Fault() {
  TSynthBuffer b(0.4);
  for (int knock = 0; knock < 2; ++knock) {
    double f0 = knock ? 150 : 190;
    // The second knock starts at 0.11 s, lower and at 0.8 of the first's level, and ends at 0.36 s
    // within the 0.4 s buffer.
    size_t start = TSynthBuffer::Frame(knock * 0.11);
    for (size_t i = 0; i < TSynthBuffer::Frame(0.25); ++i) {
      double x = static_cast<double>(i) / kSynthRate;
      // A slight sag: a 6.25 percent drop over the 0.25 s.
      double f = f0 * (1 - 0.25 * x);
      double v =
          (std::sin(kTwoPi * f * x) + 0.4 * std::sin(kTwoPi * 2.7 * f * x) * std::exp(-x * 60)) *
          std::exp(-x * 22) * std::min(1.0, x / 0.002);
      b.Add(start + i, static_cast<float>(v * (knock ? 0.8 : 1)), 0);
    }
  }
  Master(b, -6, 0, 0.05);
  return b;
}

// The scanner going dark: a sweep falling away under static, ending in a dull click.
TSynthBuffer ScannerOut() {
  TSynthBuffer b(1.0);
  TSynthRandom r(59);
  double phase = 0;
  float low = 0;
  for (size_t i = 0; i < TSynthBuffer::Frame(0.8); ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    // Falls from 1400 Hz to 168 Hz, which is 0.12 of the start, over 0.8 s.
    double f = 1400 * std::pow(0.12, x / 0.8);
    phase += kTwoPi * f / kSynthRate;
    low += 0.35f * (r.Noise() - low);
    // Drops the tone to a quarter for part of each of 18 cycles a second, which chops it.
    double stutter = std::sin(kTwoPi * 18 * x) > -0.3 ? 1.0 : 0.25;
    double env = std::min(1.0, x / 0.01) * (1 - x / 0.8);
    double v = (0.45 * (std::sin(phase) + 0.3 * std::sin(3 * phase)) * stutter +
                0.3 * low * (1 - x / 0.8)) *
               env;
    b.Add(i, static_cast<float>(v), static_cast<float>(0.3 * std::sin(kTwoPi * 2 * x)));
  }
  for (size_t i = 0; i < TSynthBuffer::Frame(0.12); ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    double v = std::sin(kTwoPi * 90 * x) * std::exp(-x * 40) * std::min(1.0, x / 0.002);
    // A 90 Hz click starts as the sweep ends and finishes at 0.92 s.
    b.Add(TSynthBuffer::Frame(0.8) + i, static_cast<float>(v * 0.6), 0);
  }
  Master(b, -6, 0.002, 0.05);
  return b;
}

// Choosing an entry of the list: a light glassy tick.
TSynthBuffer ItemClick() {
  TSynthBuffer b(0.25);
  TSynthRandom r(67);
  for (size_t i = 0; i < b.Length(); ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    double v = 0.5 * std::sin(kTwoPi * 1760 * x) * std::exp(-x * 45) +
               0.3 * std::sin(kTwoPi * 2640 * x) * std::exp(-x * 70) +
               0.25 * r.Noise() * std::exp(-x * 1200);
    // A 1 ms ramp takes the edge off the first sample.
    b.Add(i, static_cast<float>(v * std::min(1.0, x / 0.001)), 0);
  }
  Master(b, -8, 0, 0.05);
  return b;
}

// One letter of a chapter title: a short, soft blip, gentle enough to repeat ten times a
// second.
TSynthBuffer Beep() {
  TSynthBuffer b(0.09);
  for (size_t i = 0; i < b.Length(); ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    double v = (std::sin(kTwoPi * 1320 * x) + 0.2 * std::sin(kTwoPi * 2640 * x)) *
               std::exp(-x * 50) * std::min(1.0, x / 0.003);
    b.Add(i, static_cast<float>(v), 0);
  }
  // Peaked low at -12 dBFS because it repeats quickly.
  Master(b, -12, 0, 0.02);
  return b;
}

// A found object lifts off: a rising breath of air under two bright bells.
TSynthBuffer PickupObject() {
  TSynthBuffer b(0.9);
  // Pans from -0.4 to 0.05 while it rises.
  AddWhoosh(b, 0.45, 0.05, 0.3, 1.2, -0.4, 0.45, 73);
  AddBell(b, 0.04, 88, 0.45f, -0.2f, 0.35);
  // This bell rings to 0.83 s, inside the 0.9 s buffer.
  AddBell(b, 0.13, 95, 0.4f, 0.2f, 0.35);
  b.Resize(0.9);
  Master(b, -4, 0.002, 0.2);
  return b;
}

// A tool taken into the backpack: a heavier clink of metal and a low thud under the breath.
TSynthBuffer PickupTool() {
  TSynthBuffer b(0.9);
  AddWhoosh(b, 0.4, 0.03, 0.2, 1.2, 0.3, -0.4, 79);
  const double partials[] = {820, 1370, 2210, 3130};
  for (size_t i = 0; i < TSynthBuffer::Frame(0.5); ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    // A 110 Hz thud under the partials, each partial quieter by 1/(p + 1.5).
    double v = 0.6 * std::sin(kTwoPi * 110 * x) * std::exp(-x * 30);
    for (int p = 0; p < 4; ++p)
      v += std::sin(kTwoPi * partials[p] * x) * std::exp(-x * (8 + 5 * p)) / (p + 1.5);
    // Starts 60 ms in and runs to 0.56 s.
    b.Add(TSynthBuffer::Frame(0.06) + i, static_cast<float>(v * 0.5 * std::min(1.0, x / 0.001)), 0);
  }
  b.Resize(0.9);
  Master(b, -4, 0.002, 0.2);
  return b;
}

// Ambience: twenty seconds that loop.
constexpr double kLoopSeconds = 20, kOverlap = 2;

TSynthBuffer Forest() {
  // Drawn 22 s long; MakeLoop folds the last 2 s into the start and cuts the result to 20 s.
  TSynthBuffer b(kLoopSeconds + kOverlap);
  TSynthRandom r(101);
  float l = 0, ll = 0, rr = 0, rl = 0;
  for (size_t i = 0; i < b.Length(); ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    // Two slow sines with periods of 7.3 s and 3.1 s. The gust level ranges from 0.1 to 1.0.
    double gust = 0.55 + 0.25 * std::sin(kTwoPi * x / 7.3) + 0.2 * std::sin(kTwoPi * x / 3.1 + 1);
    l += 0.02f * (r.Noise() - l);
    ll += 0.02f * (l - ll);
    rl += 0.02f * (r.Noise() - rl);
    rr += 0.02f * (rl - rr);
    // Written straight into the frames, bypassing Add's pan law. The two sides are independent
    // noise, so the wind sounds wide.
    b.Frames[2 * i] += static_cast<float>(ll * gust * 3);
    b.Frames[2 * i + 1] += static_cast<float>(rr * gust * 3);
  }
  // Birds: little chirps, each a quick rising and falling whistle.
  for (double t = 0.5; t < kLoopSeconds; t += 0.8 + r.Real() * 2.2) {
    double base = 2600 + r.Real() * 1800;
    // Two to five chirps per group, 0.11 s apart, each 80 ms long and rising up to 35 percent
    // above the group's 2600–4400 Hz base before falling back.
    int chirps = 2 + r.Below(4);
    float pan = r.Noise() * 0.8f;
    for (int c = 0; c < chirps; ++c) {
      double start = t + c * 0.11;
      double phase = 0;
      for (size_t i = 0; i < TSynthBuffer::Frame(0.08); ++i) {
        double x = static_cast<double>(i) / kSynthRate;
        double f = base * (1 + 0.35 * std::sin(std::numbers::pi * x / 0.08));
        phase += kTwoPi * f / kSynthRate;
        double env = std::sin(std::numbers::pi * x / 0.08);
        b.Add(TSynthBuffer::Frame(start) + i, static_cast<float>(std::sin(phase) * env * 0.05),
              pan);
      }
    }
  }
  MakeLoop(b, kOverlap);
  // Levelled after the loop is made, with no fades, so the seam is left as MakeLoop made it.
  Master(b, -10, 0, 0);
  return b;
}

TSynthBuffer Sea() {
  TSynthBuffer b(kLoopSeconds + kOverlap);
  TSynthRandom r(202);
  float l = 0, rl = 0;
  for (size_t i = 0; i < b.Length(); ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    // Five waves in the loop, each swelling and washing back.
    double wave = std::pow(0.5 + 0.5 * std::sin(kTwoPi * x / 4.0), 2.5);
    // The filter opens at the crest, from 0.04 to 0.24, so the wash turns brighter as it swells.
    float k = static_cast<float>(0.04 + 0.2 * wave);
    l += k * (r.Noise() - l);
    rl += k * (r.Noise() - rl);
    double level = 0.15 + 0.85 * wave;
    b.Frames[2 * i] += static_cast<float>(l * level);
    b.Frames[2 * i + 1] += static_cast<float>(rl * level);
  }
  MakeLoop(b, kOverlap);
  Master(b, -9, 0, 0);
  return b;
}

TSynthBuffer Fireplace() {
  TSynthBuffer b(kLoopSeconds + kOverlap);
  TSynthRandom r(303);
  float l = 0, ll = 0;
  for (size_t i = 0; i < b.Length(); ++i) {
    l += 0.01f * (r.Noise() - l);
    ll += 0.01f * (l - ll);
    // The same roar on both sides.
    float roar = ll * 4;
    b.Frames[2 * i] += roar;
    b.Frames[2 * i + 1] += roar;
  }
  // Crackles come 0 to 0.25 s apart and can coincide. Each crackle's seed comes from its own time.
  for (double t = 0.1; t < kLoopSeconds + kOverlap - 0.1; t += r.Real() * 0.25) {
    float pan = r.Noise() * 0.6f;
    // The square of a random value leans the levels towards quiet, between 0.1 and 0.6.
    float level = static_cast<float>(0.1 + 0.5 * r.Real() * r.Real());
    AddHat(b, t, level, pan, static_cast<uint32_t>(t * 1000), 0.004 + 0.01 * r.Real());
  }
  // Crackles near the end grow the buffer past 22 s. It is cut back first, because MakeLoop takes
  // its tail from the buffer's last frames.
  b.Resize(kLoopSeconds + kOverlap);
  MakeLoop(b, kOverlap);
  Master(b, -10, 0, 0);
  return b;
}

struct TSoundJob {
  // Used both as the job's name and as its output path.
  const char* path;
  TSynthBuffer (*make)();
  // Chooses stereo Ogg over mono WAV.
  bool ogg;
};

const TSoundJob kSounds[] = {
    {"sfx/UI/Click.wav", Click, false},
    {"sfx/UI/ObjectFound.wav", ObjectFound, false},
    {"sfx/UI/WrongClick.wav", WrongClick, false},
    {"sfx/UI/ToolUsed.wav", ToolUsed, false},
    {"sfx/UI/Scanner.wav", Scanner, false},
    {"sfx/UI/Hint.wav", Hint, false},
    {"sfx/UI/PageTurn.wav", PageTurn, false},
    {"sfx/Ambience/Forest.ogg", Forest, true},
    {"sfx/Ambience/Sea.ogg", Sea, true},
    {"sfx/Ambience/Fireplace.ogg", Fireplace, true},
    {"sfx/UI/GameScreen/UseHint.ogg", UseHint, true},
    {"sfx/UI/GameScreen/Fault.ogg", Fault, true},
    {"sfx/UI/GameScreen/ScannerOut.ogg", ScannerOut, true},
    {"sfx/UI/GameScreen/BPItemClick.ogg", ItemClick, true},
    {"sfx/UI/GameScreen/Beep.ogg", Beep, true},
    {"sfx/UI/GameScreen/PickupObj.ogg", PickupObject, true},
    {"sfx/UI/GameScreen/PickupTool.ogg", PickupTool, true},
};

}  // namespace

void PlanSounds(TBaker&, std::vector<TBakeJob>& jobs) {
  for (const TSoundJob& s : kSounds) {
    TBakeJob job;
    job.Name = s.path;
    job.Outputs = {s.path};
    // Captures the table entry by reference. kSounds has static storage, so the reference outlives
    // the job. The sound is only synthesised when the job runs.
    job.Run = [&s](TBaker& b, const TBakeJob& j) {
      TSynthBuffer sound = s.make();
      // Ogg is written stereo at quality 0.4 with stream serial 77; WAV is written mono.
      b.WriteOutput(j.Outputs[0], s.ogg ? EncodeOgg(sound, 0.4f, 77) : EncodeWav(sound, false));
    };
    jobs.push_back(std::move(job));
  }
}
