/*
 * Builds sound files in memory for the audio tests. It writes WAV files byte by byte in every
 * sample layout the reader accepts and makes Ogg Vorbis by running libvorbis over given samples.
 * It also makes repeated MP3 frames of silence and a one-note ProTracker module. PutU16 and PutU32
 * write little-endian integers and are shared with tests that patch headers by hand. Each maker
 * returns the whole file as a string, ready to save or to wrap for a decoder.
 */
#include "audio_fixtures.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <numbers>

// Low byte first; any bits of v above 16 are dropped.
void PutU16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
// Low half, then high half, giving four little-endian bytes.
void PutU32(std::string& s, uint32_t v) {
  PutU16(s, v & 0xFFFF);
  PutU16(s, v >> 16);
}

std::string MakeWav(int channels, int rate, const std::vector<float>& samples, int bits,
                    bool isFloat, bool extensible) {
  std::string data;
  for (float f : samples) {
    // 32-bit float copies the float's bytes as the host stores them; any other float width goes
    // out as 64-bit doubles.
    if (isFloat && bits == 32) {
      char b[4];
      std::memcpy(b, &f, 4);
      data.append(b, 4);
    } else if (isFloat) {
      double d = f;
      char b[8];
      std::memcpy(b, &d, 8);
      data.append(b, 8);
    } else if (bits == 8) {
      // 8-bit WAV is unsigned around 128: 0.5 gives lround(63.5) = 64, stored as 192, and -1.0 is
      // stored as 1.
      data += static_cast<char>(static_cast<uint8_t>(std::lround(f * 127) + 128));
    } else if (bits == 16) {
      // Signed 16-bit scaled by 32767: 0.5 gives 16384, written little-endian.
      PutU16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(f * 32767))));
    } else if (bits == 24) {
      // Three low bytes of the 32-bit two's-complement value, so negative samples keep their sign
      // bits.
      uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(std::lround(f * 8388607)));
      data += static_cast<char>(v & 0xFF);
      data += static_cast<char>((v >> 8) & 0xFF);
      data += static_cast<char>((v >> 16) & 0xFF);
    } else {
      // Any other bit count is written as 32-bit integers.
      PutU32(data, static_cast<uint32_t>(static_cast<int32_t>(std::llround(f * 2147483647.0))));
    }
  }
  std::string fmt;
  // Format tag 3 means float and 1 means integer PCM; extensible files put 0xFFFE in the main tag
  // and this tag in the extension.
  uint16_t tag = isFloat ? 3 : 1;
  PutU16(fmt, extensible ? 0xFFFE : tag);
  PutU16(fmt, channels);
  PutU32(fmt, rate);
  // Byte rate and block size follow from channels and bits: stereo 16-bit at 44100 Hz gives 176400
  // bytes a second and 4 bytes a frame.
  PutU32(fmt, rate * channels * bits / 8);
  PutU16(fmt, channels * bits / 8);
  PutU16(fmt, bits);
  if (extensible) {
    // Extension size 22, then the valid bits, the channel mask and the sub-format.
    PutU16(fmt, 22);
    PutU16(fmt, bits);
    PutU32(fmt, channels == 1 ? 4 : 3);
    PutU16(fmt, tag);
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string out = "RIFF";
  // The RIFF size counts "WAVE", the fmt header and body, the data header, the data and any pad
  // byte. Mono 16-bit with 9000 frames gives 4 + 8 + 16 + 8 + 18000 = 18036, and the whole file is
  // 8 bytes more.
  PutU32(out, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size() + (data.size() & 1)));
  out += "WAVEfmt ";
  PutU32(out, static_cast<uint32_t>(fmt.size()));
  out += fmt;
  out += "data";
  PutU32(out, static_cast<uint32_t>(data.size()));
  out += data;
  // A chunk of odd length is followed by one zero pad byte that its own size does not count.
  if (data.size() & 1) out += '\0';
  return out;
}

// Every channel of a frame gets the same value.
std::vector<float> Sine(int channels, int rate, int frames, double hz, double amplitude) {
  std::vector<float> s(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[static_cast<size_t>(i) * channels + c] =
          static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
  return s;
}

std::string MakeOgg(int channels, int rate, const std::vector<float>& samples) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  vorbis_encode_init_vbr(&vi, channels, rate, 0.4f);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  std::string out;
  // pageout emits only full pages; flush also forces out a partial page, which is used for the
  // headers and at the end.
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
  // The three header packets are flushed first so the header pages come before all audio pages.
  flush(true);
  size_t frames = samples.size() / channels;
  // Feeds at most 4096 frames at a time. When at reaches frames, the loop runs once more with n ==
  // 0 to tell the encoder the stream has ended, then drains the last blocks.
  for (size_t at = 0; at <= frames;) {
    size_t n = std::min<size_t>(4096, frames - at);
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buf[c][i] = samples[(at + i) * channels + c];
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
    }
    // Each ready block is analysed, and its packets are queued and paged out as they come.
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
  // Forces out whatever the end of the stream left in a partial page.
  flush(true);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

std::string MakeSilentMp3(int frames) {
  // MPEG-1 layer III, no CRC, 128 kbit/s, 44.1 kHz, mono: 417 bytes a frame. Zero side
  // information and main data decode as silence.
  std::string frame(417, '\0');
  frame[0] = static_cast<char>(0xFF);
  frame[1] = static_cast<char>(0xFB);
  frame[2] = static_cast<char>(0x90);
  frame[3] = static_cast<char>(0xC0);
  std::string out;
  // Concatenated copies of one frame.
  for (int i = 0; i < frames; ++i) out += frame;
  return out;
}

std::string MakeMod() {
  // A 20-byte title field.
  std::string m(20, '\0');
  m.replace(0, 4, "test");
  // Sample 1: 32 words, full volume, looping over all of it.
  for (int s = 0; s < 31; ++s) {
    std::string h(30, '\0');
    if (s == 0) {
      h[22] = 0;
      h[23] = 32;  // length in words, big-endian
      h[25] = 64;  // volume
      h[29] = 32;  // loop length in words
    } else {
      // The other thirty headers are empty apart from a loop length of one word.
      h[29] = 1;
    }
    m += h;
  }
  m += static_cast<char>(1);    // song length
  m += static_cast<char>(127);  // restart
  m += std::string(128, '\0');  // orders: pattern 0
  // Marks a 31-sample, four-channel module.
  m += "M.K.";
  // 64 rows × 4 channels × 4 bytes.
  std::string pattern(1024, '\0');
  // Row 0, channel 0: sample 1, period 214 (C-3).
  pattern[0] = 0x00;
  pattern[1] = static_cast<char>(214);
  pattern[2] = 0x10;
  m += pattern;
  // The 32 words of sample data: 32 bytes at 100, then 32 at -100, one square-wave cycle.
  for (int i = 0; i < 64; ++i) m += static_cast<char>(i < 32 ? 100 : -100);
  return m;
}
