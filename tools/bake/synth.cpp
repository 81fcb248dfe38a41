/*
 * Synthesis helpers for the baker. TSynthBuffer::Add mixes one mono sample into interleaved stereo
 * through an equal-power pan law and grows the buffer as needed. Each instrument computes a note
 * sample by sample and writes it through Add from the note's starting frame, and TSynthRandom
 * keeps noise repeatable from a seed. A sound is drawn first, then optionally trimmed, looped with
 * MakeLoop and levelled with Master, and last encoded as 16-bit WAV or Ogg Vorbis.
 */
#include "tools/bake/synth.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/audio/reverb.h"
#include "engine/audio/wav_reader.h"
#include "engine/core/error.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Pan -1 gives angle 0 (left √2, right 0), pan 0 gives 1 on each side, and pan 1 gives right √2.
// Left² + Right² is always 2, so loudness holds steady across the field.
float Left(float pan) {
  return std::cos((pan + 1) * static_cast<float>(std::numbers::pi) / 4) *
         std::numbers::sqrt2_v<float>;
}
float Right(float pan) {
  return std::sin((pan + 1) * static_cast<float>(std::numbers::pi) / 4) *
         std::numbers::sqrt2_v<float>;
}

// Attack, then hold, then release to silence: a gain for time `x` into a note of `length`.
double Envelope(double x, double attack, double length, double release) {
  // Before the note there is silence. A zero attack starts at full level. Past `length` the gain
  // falls linearly to 0 over `release`: with attack 0.6, length 0.6 and release 1.2, x = 1.2 gives
  // 0.5.
  if (x < 0) return 0;
  double g = attack > 0 ? std::min(1.0, x / attack) : 1.0;
  if (x > length) g *= std::max(0.0, 1.0 - (x - length) / release);
  return g;
}

}  // namespace

void TSynthBuffer::Add(size_t i, float value, float pan) {
  // Past the end, the buffer grows to frame i plus one second of zeroed slack, so a note drawn
  // frame by frame reallocates about once a second rather than on every frame.
  if (2 * i + 1 >= Frames.size()) Frames.resize(2 * i + 2 + 2 * kSynthRate, 0.0f);
  Frames[2 * i] += value * Left(pan);
  Frames[2 * i + 1] += value * Right(pan);
}

double TSynthRandom::Real() {
  // Linear congruential step; the unsigned 32-bit arithmetic wraps, which is the modulus 2^32.
  seed_ = seed_ * 134775813u + 1u;
  // Dividing by 2^32 maps the state into [0, 1).
  return static_cast<double>(seed_) / 4294967296.0;
}

double MidiHz(double note) {
  // Note 69 is 440 Hz and every 12 notes double it, so note 81 gives 880 Hz.
  return 440.0 * std::pow(2.0, (note - 69) / 12);
}

namespace {

// One period of the pad's soft saw (harmonics falling as 1/h^2), read with interpolation.
const std::vector<float>& PadWave() {
  static const std::vector<float> wave = [] {
    // 4096 steps make one period, plus one more entry equal to the first (every harmonic is 0
    // there), so the interpolation's wave[at + 1] stays in range while the phase stays below 1.
    std::vector<float> w(4097);
    for (size_t i = 0; i < w.size(); ++i) {
      double v = 0;
      for (int h = 1; h <= 10; ++h)
        v += std::sin(kTwoPi * h * static_cast<double>(i) / 4096) / (h * h);
      w[i] = static_cast<float>(v);
    }
    return w;
  }();
  return wave;
}

}  // namespace

void AddPad(TSynthBuffer& b, double t, double length, double note, float volume, float pan) {
  // n covers the held length plus the release, so the envelope reaches silence before the note's
  // last frame.
  const double release = 1.2, attack = 0.6;
  const double hz = MidiHz(note);
  const size_t start = TSynthBuffer::Frame(t), n = TSynthBuffer::Frame(length + release);
  const std::vector<float>& wave = PadWave();
  // Three slightly detuned saws: a warm, slowly beating chord tone.
  const double detune[] = {-0.07, 0.0, 0.06};
  double phase[3], step[3];
  for (int k = 0; k < 3; ++k) {
    // The three oscillators start a third of a period apart and are detuned by -0.07, 0 and +0.06
    // semitones, which gives the slow beating.
    phase[k] = k / 3.0;
    step[k] = hz * std::pow(2.0, detune[k] / 12) / kSynthRate;
  }
  for (size_t i = 0; i < n; ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    double v = 0;
    for (int k = 0; k < 3; ++k) {
      double p = phase[k] * 4096;
      size_t at = static_cast<size_t>(p);
      double f = p - static_cast<double>(at);
      v += wave[at] + (wave[at + 1] - wave[at]) * f;
      phase[k] += step[k];
      // Wrapping keeps the phase in [0, 1), so the table index never exceeds 4095.
      if (phase[k] >= 1) phase[k] -= 1;
    }
    // A 0.3 Hz swell of ±8 percent.
    double tremolo = 1 + 0.08 * std::sin(kTwoPi * 0.3 * x);
    b.Add(start + i,
          static_cast<float>(v * 0.22 * volume * tremolo * Envelope(x, attack, length, release)),
          pan);
  }
}

void AddElectricPiano(TSynthBuffer& b, double t, double note, float volume, float pan) {
  const double hz = MidiHz(note), length = 2.2;
  const size_t start = TSynthBuffer::Frame(t), n = TSynthBuffer::Frame(length);
  for (size_t i = 0; i < n; ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    // A modulator at the carrier's own frequency. Its depth starts at 1.6 and decays at 6 per
    // second, so the tone starts bright and turns pure while the level falls at 1.8 per second.
    double index = 1.6 * std::exp(-x * 6);
    double mod = index * std::sin(kTwoPi * hz * x);
    double v = std::sin(kTwoPi * hz * x + mod) * std::exp(-x * 1.8) +
               0.25 * std::sin(kTwoPi * hz * 2 * x) * std::exp(-x * 4);
    double attack = std::min(1.0, x / 0.004);
    // The last 0.2 s ramps to exactly 0 at 2.2 s.
    double tail = std::min(1.0, (length - x) / 0.2);
    b.Add(start + i, static_cast<float>(v * volume * attack * tail * 0.5), pan);
  }
}

void AddBell(TSynthBuffer& b, double t, double note, float volume, float pan, double decay) {
  const double hz = MidiHz(note), length = decay * 2;
  const size_t start = TSynthBuffer::Frame(t), n = TSynthBuffer::Frame(length);
  for (size_t i = 0; i < n; ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    // The modulator runs at 3.5 times the carrier, which keeps the partials inharmonic. Depth and
    // level both fall as exp(-3x/decay): with decay 0.6, at 0.6 s they are e^-3, about 5 percent,
    // and the note is cut at twice decay.
    double index = 2.0 * std::exp(-x * 3 / decay);
    double v = std::sin(kTwoPi * hz * x + index * std::sin(kTwoPi * hz * 3.5 * x)) *
               std::exp(-x * 3 / decay);
    double attack = std::min(1.0, x / 0.002);
    double tail = std::min(1.0, (length - x) / 0.1);
    b.Add(start + i, static_cast<float>(v * volume * attack * tail * 0.5), pan);
  }
}

void AddPluck(TSynthBuffer& b, double t, double note, float volume, float pan, uint32_t seed) {
  // Karplus-Strong: a burst of noise circulating through a delay of one period, averaged.
  const double hz = MidiHz(note);
  // Floored so the delay line has at least two samples. Note 69 gives 44100 / 440 ≈ 100.2, so 100
  // samples.
  const size_t period = std::max<size_t>(2, static_cast<size_t>(kSynthRate / hz));
  std::vector<float> line(period);
  TSynthRandom r(seed);
  for (float& s : line) s = r.Noise();
  const size_t start = TSynthBuffer::Frame(t), n = TSynthBuffer::Frame(1.6);
  float prev = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t k = i % period;
    float cur = line[k];
    // Averaging each sample with the one before it dulls the highs on every pass, and 0.996 makes
    // the whole string fade.
    line[k] = 0.996f * 0.5f * (cur + prev);
    prev = cur;
    double x = static_cast<double>(i) / kSynthRate;
    float tail = static_cast<float>(std::min(1.0, (1.6 - x) / 0.15));
    b.Add(start + i, cur * volume * 0.45f * tail, pan);
  }
}

void AddBass(TSynthBuffer& b, double t, double length, double note, float volume) {
  const double hz = MidiHz(note), release = 0.15;
  const size_t start = TSynthBuffer::Frame(t), n = TSynthBuffer::Frame(length + release);
  for (size_t i = 0; i < n; ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    double v = std::sin(kTwoPi * hz * x) + 0.3 * std::sin(kTwoPi * hz * 2 * x) * std::exp(-x * 3) +
               0.1 * std::sin(kTwoPi * hz * 3 * x) * std::exp(-x * 6);
    // 10 ms attack and 0.15 s release, with a level that settles from 1 towards 0.6 as the note
    // holds.
    double g = Envelope(x, 0.01, length, release) * (0.6 + 0.4 * std::exp(-x * 2));
    b.Add(start + i, static_cast<float>(v * g * volume * 0.5), 0);
  }
}

void AddKick(TSynthBuffer& b, double t, float volume) {
  const size_t start = TSynthBuffer::Frame(t), n = TSynthBuffer::Frame(0.35);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    // The pitch starts at 120 Hz and falls towards 45 Hz. The phase is accumulated because the
    // frequency changes on every frame.
    double f = 45 + 75 * std::exp(-x * 30);
    phase += kTwoPi * f / kSynthRate;
    double v = std::sin(phase) * std::exp(-x * 9) * std::min(1.0, x / 0.001);
    b.Add(start + i, static_cast<float>(v * volume * 0.7), 0);
  }
}

void AddHat(TSynthBuffer& b, double t, float volume, float pan, uint32_t seed, double decay) {
  TSynthRandom r(seed);
  // Six decay times long, so the last sample sits at e^-6 of the first.
  const size_t start = TSynthBuffer::Frame(t), n = TSynthBuffer::Frame(decay * 6);
  float prev = 0;
  for (size_t i = 0; i < n; ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    float noise = r.Noise();
    // The difference of successive noise samples.
    float high = noise - prev;  // only the highs
    prev = noise;
    b.Add(start + i, static_cast<float>(high * std::exp(-x / decay) * volume * 0.25), pan);
  }
}

void AddSoftSnare(TSynthBuffer& b, double t, float volume, uint32_t seed) {
  TSynthRandom r(seed);
  const size_t start = TSynthBuffer::Frame(t), n = TSynthBuffer::Frame(0.3);
  float low = 0;
  for (size_t i = 0; i < n; ++i) {
    double x = static_cast<double>(i) / kSynthRate;
    low += 0.35f * (r.Noise() - low);
    double body = std::sin(kTwoPi * 190 * x) * std::exp(-x * 25);
    double v = low * std::exp(-x * 14) + 0.5 * body;
    b.Add(start + i, static_cast<float>(v * volume * 0.5), 0.1f);
  }
}

void AddReverb(TSynthBuffer& b, float mixDb, float timeMs) {
  TGReverb reverb(kSynthRate);
  reverb.SetParams({0, mixDb, timeMs, 0.1f});
  // Silence as long as the reverb time is appended first, so the tail rings out instead of being
  // cut at the old end.
  b.Frames.resize(b.Frames.size() + 2 * TSynthBuffer::Frame(timeMs / 1000.0), 0.0f);
  // The buffer is processed in place, 1024 frames at a time, with a shorter last block.
  for (size_t at = 0; at < b.Length(); at += 1024)
    reverb.Process(b.Frames.data() + 2 * at,
                   static_cast<int32_t>(std::min<size_t>(1024, b.Length() - at)));
}

void Master(TSynthBuffer& b, float peakDb, double fadeIn, double fadeOut) {
  float peak = 0;
  for (float f : b.Frames) peak = std::max(peak, std::fabs(f));
  // A silent buffer is left as it is, which also avoids dividing by a zero peak.
  if (peak == 0) return;
  // Maps the loudest sample on either side to 10^(peakDb/20) of full scale; -6 dB gives about 0.5.
  const float gain = std::pow(10.0f, peakDb / 20) / peak;
  const size_t n = b.Length(), in = TSynthBuffer::Frame(fadeIn), out = TSynthBuffer::Frame(fadeOut);
  for (size_t i = 0; i < n; ++i) {
    float g = gain;
    if (i < in) g *= static_cast<float>(i) / static_cast<float>(in);
    // Over the last `out` frames the gain falls to exactly 0 on the final frame. Zero fades never
    // trigger, so a loop's seam is left untouched.
    if (n - i <= out) g *= static_cast<float>(n - i - 1) / static_cast<float>(out);
    b.Frames[2 * i] *= g;
    b.Frames[2 * i + 1] *= g;
  }
}

void MakeLoop(TSynthBuffer& b, double overlap) {
  const size_t o = TSynthBuffer::Frame(overlap), n = b.Length();
  // The head and the tail being cross-faded must not overlap.
  Assert(n > 2 * o);
  const size_t keep = n - o;
  // Equal-power cross-fade of the tail into the head: what plays after the last frame is
  // the first, and both sides of the seam come from the same continuous sound.
  for (size_t i = 0; i < o; ++i) {
    // The half-frame offset keeps the weights off exactly 0 and 1, and in² + out² = 1 at every
    // step.
    double x = (static_cast<double>(i) + 0.5) / static_cast<double>(o);
    float in = static_cast<float>(std::sin(x * std::numbers::pi / 2));
    float out = static_cast<float>(std::cos(x * std::numbers::pi / 2));
    for (int c = 0; c < 2; ++c)
      b.Frames[2 * i + c] = b.Frames[2 * i + c] * in + b.Frames[2 * (keep + i) + c] * out;
  }
  b.Frames.resize(2 * keep);
}

std::string EncodeWav(const TSynthBuffer& b, bool stereo) {
  if (stereo) return EncodeWav16(b.Frames.data(), b.Length(), 2, kSynthRate);
  // Mono is the middle of both sides.
  std::vector<float> mono(b.Length());
  // A centred sample has the same value on both sides, so the average keeps its level.
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (b.Frames[2 * i] + b.Frames[2 * i + 1]);
  return EncodeWav16(mono.data(), mono.size(), 1, kSynthRate);
}

std::string EncodeOgg(const TSynthBuffer& b, float quality, uint32_t serial) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 2, kSynthRate, quality) != 0) {
    vorbis_info_clear(&vi);
    // The info is cleared before throwing, because nothing else has been set up yet.
    throw EngineError("The Ogg Vorbis encoder refused its settings");
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, static_cast<int>(serial));
  std::string out;
  // `all` forces out a page even if it is not full. Otherwise only complete pages are written.
  auto flush = [&](bool all) {
    ogg_page og;
    while (all ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
      out.append(reinterpret_cast<char*>(og.header), og.header_len);
      out.append(reinterpret_cast<char*>(og.body), og.body_len);
    }
  };
  ogg_packet h1, h2, h3;
  vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
  ogg_stream_packetin(&os, &h1);
  ogg_stream_packetin(&os, &h2);
  ogg_stream_packetin(&os, &h3);
  // The three header packets are flushed straight away, ahead of any audio page.
  flush(true);
  const size_t frames = b.Length();
  for (size_t at = 0;;) {
    // Stereo frames are fed de-interleaved, up to 4096 at a time.
    size_t n = std::min<size_t>(4096, frames - at);
    if (n == 0) {
      // Writing zero frames marks the end of the stream. The loop below drains the last blocks
      // before the break.
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i) {
        buf[0][i] = b.Frames[2 * (at + i)];
        buf[1][i] = b.Frames[2 * (at + i) + 1];
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        flush(false);
      }
    }
    if (n == 0) break;
    at += n;
  }
  // Writes whatever is left in the last, partial page.
  flush(true);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}
