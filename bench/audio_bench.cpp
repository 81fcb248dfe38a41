// The mixer against the plain loop that sums the same decoded buffers with gain and pan, and
// the engine's Ogg stream against libvorbisfile alone. Every case also counts the heap
// allocations made while it renders (the mixing path must make none).
#include <benchmark/benchmark.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>

#include "engine/audio/decoder.h"
#include "engine/audio/mixer.h"

namespace {
// Counts each call to the global operator new below; relaxed order is enough because only the
// running total is read.
std::atomic<int64_t> gAllocations{0};
}  // namespace

// Replaces the program's global new, so every new-expression in the process is counted; a
// zero-size request takes one byte so a distinct pointer still comes back.
void* operator new(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace {

constexpr int kVoices = 32;
constexpr int32_t kChunk = 512;

// Interleaved samples, channel c at hz × (c + 1) with amplitude 0.05: a stereo tone at 110 Hz has
// 110 Hz on the left and 220 Hz on the right.
std::vector<float> Tone(int channels, int rate, int frames, double hz) {
  std::vector<float> s(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[static_cast<size_t>(i) * channels + c] =
          static_cast<float>(0.05 * std::sin(2 * std::numbers::pi * hz * (c + 1) * i / rate));
  return s;
}

void PutU16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void PutU32(std::string& s, uint32_t v) {
  PutU16(s, v & 0xFFFF);
  PutU16(s, v >> 16);
}

// A 44-byte PCM header (format 1, 16 bits) and the samples; the RIFF size is 36 plus the data
// bytes, everything after its own field.
std::string Wav16(int channels, int rate, const std::vector<float>& samples) {
  std::string out = "RIFF";
  PutU32(out, static_cast<uint32_t>(36 + samples.size() * 2));
  out += "WAVEfmt ";
  PutU32(out, 16);
  PutU16(out, 1);
  PutU16(out, channels);
  PutU32(out, rate);
  PutU32(out, rate * channels * 2);
  PutU16(out, channels * 2);
  PutU16(out, 16);
  out += "data";
  PutU32(out, static_cast<uint32_t>(samples.size() * 2));
  // Each sample is scaled to the 16-bit range: 0.05 becomes 1638.
  for (float f : samples) PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(f * 32767)));
  return out;
}

// What the voices play: half at rates other than the mix rate, mono and stereo, each
// pre-decoded for the plain loop too.
struct TVoice {
  int channels, rate;
  float pan;
  std::vector<float> data;
};

std::vector<TVoice> Voices() {
  std::vector<TVoice> v;
  const int rates[] = {22050, 32000, 48000, 11025};
  for (int i = 0; i < kVoices; ++i) {
    int channels = i % 3 == 0 ? 2 : 1;
    int rate = i % 2 == 0 ? rates[(i / 2) % 4] : kMixRate;
    // Pan spreads evenly from -90 for voice 0 to 90 for voice 31; voice i plays 110 + 20i Hz for
    // two seconds. Every third voice is stereo, and the even ones cycle through the four rates
    // above.
    v.push_back({channels, rate, -90.0f + 180.0f * i / (kVoices - 1),
                 Tone(channels, rate, rate * 2, 110.0 + 20 * i)});
  }
  return v;
}

void BM_Mixer32Voices(benchmark::State& state) {
  std::vector<TVoice> voices = Voices();
  TGMixer mixer;
  for (int i = 0; i < kVoices; ++i) {
    TGMixHandle ch;
    // Voices 1 and 3, mono and stereo at the mix rate, go through the WAV decoder as streams; the
    // other thirty are loaded samples.
    if (i == 1 || i == 3) {
      // Two streams, decoded as they play.
      ch = mixer.CreateStream(OpenWavDecoder(std::make_shared<const std::string>(
          Wav16(voices[i].channels, voices[i].rate, voices[i].data))));
    } else {
      auto s = std::make_shared<TGDecodedSound>();
      s->Channels = voices[i].channels;
      s->Rate = voices[i].rate;
      s->Frames = voices[i].data;
      ch = mixer.SampleGetChannel(mixer.LoadSample(s, 1));
    }
    mixer.SetLooping(ch, true);
    mixer.SetAttributes(ch, kKeepFrequency, 80, voices[i].pan);
    mixer.Play(ch, true);
  }
  std::vector<float> out(2 * kChunk);
  int64_t allocations = 0;
  for (auto _ : state) {
    int64_t before = gAllocations.load();
    // One second of audio per iteration in 512-frame chunks; only the render calls lie between the
    // two readings, so set-up allocations are not counted.
    for (int32_t done = 0; done < kMixRate; done += kChunk) mixer.Render(out.data(), kChunk);
    allocations += gAllocations.load() - before;
    benchmark::DoNotOptimize(out.data());
  }
  // Summed over all iterations rather than averaged, so any nonzero value means rendering
  // allocated.
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["voices"] = mixer.SoundingChannels();
}
BENCHMARK(BM_Mixer32Voices)->Unit(benchmark::kMillisecond);

// The baseline: the same buffers at the mix rate, summed with a gain per side.
void BM_PlainSum32Voices(benchmark::State& state) {
  std::vector<TVoice> voices = Voices();
  // Every buffer is cut or padded with 0.01 to two seconds at the mix rate, so the loop reads
  // frames one for one without converting rates, and a chunk starting at any pos below one second
  // stays inside the buffer.
  for (TVoice& v : voices) v.data.resize(static_cast<size_t>(kMixRate) * 2 * v.channels, 0.01f);
  std::vector<float> out(2 * kChunk);
  std::vector<size_t> pos(kVoices, 0);
  for (auto _ : state) {
    for (int32_t done = 0; done < kMixRate; done += kChunk) {
      std::fill(out.begin(), out.end(), 0.0f);
      for (int i = 0; i < kVoices; ++i) {
        const TVoice& v = voices[i];
        // Constant-power pan: -90 gives θ = 0.1 × π/4 and gains of about 0.80 left and 0.06 right;
        // 0 gives π/4 and 0.57 on each side.
        float theta = (v.pan / 100 + 1) * static_cast<float>(std::numbers::pi / 4);
        float gl = 0.8f * std::cos(theta), gr = 0.8f * std::sin(theta);
        // pos counts frames, so it is multiplied by the channel count to index the interleaved
        // data.
        const float* src = v.data.data() + pos[i] * v.channels;
        if (v.channels == 1) {
          for (int32_t k = 0; k < kChunk; ++k) {
            out[2 * k] += src[k] * gl;
            out[2 * k + 1] += src[k] * gr;
          }
        } else {
          for (int32_t k = 0; k < kChunk; ++k) {
            out[2 * k] += src[2 * k] * gl;
            out[2 * k + 1] += src[2 * k + 1] * gr;
          }
        }
        pos[i] = (pos[i] + kChunk) % (kMixRate);
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
}
BENCHMARK(BM_PlainSum32Voices)->Unit(benchmark::kMillisecond);

// Ten seconds of stereo music-like material at quality 0.5.
const std::string& OggFile() {
  static const std::string file = [] {
    const int rate = kMixRate, frames = rate * 10;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Stereo VBR at the mix rate, 0.5 on libvorbis's quality scale.
    vorbis_encode_init_vbr(&vi, 2, rate, 0.5f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 7);
    std::string out;
    auto flush = [&](bool all) {
      ogg_page og;
      // flush(true) forces out every buffered packet, even in a partial page; flush(false) takes
      // only full pages.
      while (all ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
        out.append(reinterpret_cast<char*>(og.header), og.header_len);
        out.append(reinterpret_cast<char*>(og.body), og.body_len);
      }
    };
    ogg_packet h1, h2, h3;
    // The three header packets go in first and are flushed onto their own pages before any audio,
    // as Ogg Vorbis requires.
    vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    ogg_stream_packetin(&os, &h3);
    flush(true);
    uint32_t seed = 1;
    for (int at = 0; at <= frames; at += 4096) {
      int n = std::min(4096, frames - at);
      if (n <= 0) {
        // Writing zero frames marks the end of input, so the encoder gives out its last blocks.
        vorbis_analysis_wrote(&vd, 0);
      } else {
        float** buf = vorbis_analysis_buffer(&vd, n);
        for (int i = 0; i < n; ++i) {
          double t = static_cast<double>(at + i) / rate;
          // A linear congruential step; its top 24 bits over 2^24, minus 0.5, give noise in [-0.5,
          // 0.5).
          seed = seed * 134775813 + 1;
          float noise = static_cast<float>(seed >> 8) / (1 << 24) - 0.5f;
          buf[0][i] =
              static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.05 * noise);
          buf[1][i] =
              static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 330 * t) + 0.05 * noise);
        }
        vorbis_analysis_wrote(&vd, n);
      }
      // Each ready block is analysed and passed to bitrate management, and every packet that comes
      // out goes into the stream, which writes pages as they fill.
      while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        ogg_packet op;
        while (vorbis_bitrate_flushpacket(&vd, &op)) {
          ogg_stream_packetin(&os, &op);
          flush(false);
        }
      }
      if (n <= 0) break;
    }
    flush(true);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
  }();
  return file;
}

void BM_OggThroughEngineStream(benchmark::State& state) {
  auto bytes = std::make_shared<const std::string>(OggFile());
  std::vector<float> out(2 * kChunk);
  int64_t allocations = 0, frames = 0;
  for (auto _ : state) {
    // A new mixer and stream each iteration, so the whole file is decoded every time.
    TGMixer mixer;
    TGMixHandle ch = mixer.CreateStream(OpenDecoder(bytes, ".ogg"));
    mixer.Play(ch, true);
    // Counted from here, after the stream is created and started, so only allocations made while
    // rendering are summed.
    int64_t before = gAllocations.load();
    // Renders until the stream stops playing; frames counts whole chunks, so the last may count
    // past the file's end, and the counter below divides the total by the iterations.
    while (mixer.IsActive(ch) == TGChannelActivity::Playing) {
      mixer.Render(out.data(), kChunk);
      frames += kChunk;
    }
    allocations += gAllocations.load() - before;
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["frames"] = static_cast<double>(frames / state.iterations());
}
BENCHMARK(BM_OggThroughEngineStream)->Unit(benchmark::kMillisecond);

struct TMemory {
  const std::string* bytes;
  size_t pos = 0;
};

void BM_OggLibvorbisfileAlone(benchmark::State& state) {
  const std::string& file = OggFile();
  // Read, seek, close and tell, in ov_callbacks' order; close is null because the bytes belong to
  // OggFile's static.
  ov_callbacks cb{
      [](void* out, size_t size, size_t n, void* src) -> size_t {
        auto* m = static_cast<TMemory*>(src);
        // Copies what is left, at most size × n bytes, and returns whole elements: 0 at the end.
        size_t k = std::min(size * n, m->bytes->size() - m->pos);
        std::memcpy(out, m->bytes->data() + m->pos, k);
        m->pos += k;
        return k / size;
      },
      [](void* src, ogg_int64_t off, int whence) -> int {
        auto* m = static_cast<TMemory*>(src);
        // The base follows whence; a target before the start or past the end returns -1 and leaves
        // pos unchanged.
        int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->bytes->size();
        if (base + off < 0 || base + off > static_cast<int64_t>(m->bytes->size())) return -1;
        m->pos = static_cast<size_t>(base + off);
        return 0;
      },
      nullptr,
      [](void* src) -> long { return static_cast<long>(static_cast<TMemory*>(src)->pos); }};
  for (auto _ : state) {
    TMemory m{&file};
    OggVorbis_File vf;
    ov_open_callbacks(&m, &vf, nullptr, 0, cb);
    float** pcm;
    int link;
    float sink = 0;
    // Up to 4096 frames a call, stopping at the end (0) or a negative return; summing one sample
    // per read keeps the decode from being optimized away.
    for (long n; (n = ov_read_float(&vf, &pcm, 4096, &link)) > 0;) sink += pcm[0][0];
    benchmark::DoNotOptimize(sink);
    ov_clear(&vf);
  }
}
BENCHMARK(BM_OggLibvorbisfileAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
