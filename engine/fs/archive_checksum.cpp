// The two page checksums of the archive: CRC-16/ARC and the XOR of little-endian 32-bit
// words. Both run over every byte the archive reads, so each has a wide path: carry-less
// multiplication folding for the CRC and 128-bit lanes for the XOR, which also copies the
// payload on its way through.
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/fs/archive_format.h"

namespace {

struct CrcTables {
  uint16_t t[8][256];
  CrcTables() {
    for (int i = 0; i < 256; ++i) {
      uint16_t c = uint16_t(i);
      for (int k = 0; k < 8; ++k) c = (c & 1) ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
      t[0][i] = c;
    }
    for (int i = 0; i < 256; ++i)
      for (int s = 1; s < 8; ++s) t[s][i] = uint16_t((t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF]);
  }
};
const CrcTables kCrc;

uint16_t Crc16Table(const uint8_t* p, size_t size, uint16_t crc) {
  while (size >= 8) {
    crc = uint16_t(kCrc.t[7][(p[0] ^ crc) & 0xFF] ^ kCrc.t[6][(p[1] ^ (crc >> 8)) & 0xFF] ^
                   kCrc.t[5][p[2]] ^ kCrc.t[4][p[3]] ^ kCrc.t[3][p[4]] ^ kCrc.t[2][p[5]] ^
                   kCrc.t[1][p[6]] ^ kCrc.t[0][p[7]]);
    p += 8;
    size -= 8;
  }
  while (size--) crc = uint16_t((crc >> 8) ^ kCrc.t[0][(crc ^ *p++) & 0xFF]);
  return crc;
}

#if defined(__x86_64__)
// Carry-less multiplication folding (Gopal et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ", Intel 2009). A reflected 16-bit CRC is the low half of a
// reflected 32-bit CRC over P(x)·x^16, so the 32-bit method serves with these constants:
// k1..k5 = (x^(4·128+32), x^(4·128-32), x^(128+32), x^(128-32), x^64 mod P·x^16)' << 1,
// then P' and mu' = (x^64 / P·x^16)'. Needs len >= 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t Crc16Fold(const uint8_t* buf, size_t len,
                                                            uint32_t crc) {
  alignas(16) static const uint64_t k1k2[] = {0x1b0c2, 0xbffa};
  alignas(16) static const uint64_t k3k4[] = {0x1d0c2, 0x18cc2};
  alignas(16) static const uint64_t k5k0[] = {0x1bc02, 0};
  alignas(16) static const uint64_t poly[] = {0x14003, 0x1cfffbfff};
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  __m128i x1 = load(buf), x2 = load(buf + 16), x3 = load(buf + 32), x4 = load(buf + 48);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  buf += 64;
  len -= 64;
  while (len >= 64) {
    __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00), x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
    __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00), x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11), x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
    x3 = _mm_clmulepi64_si128(x3, x0, 0x11), x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), load(buf));
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), load(buf + 16));
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), load(buf + 32));
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), load(buf + 48));
    buf += 64;
    len -= 64;
  }
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  for (__m128i next : {x2, x3, x4}) {
    __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, x0, 0x11), next), x5);
  }
  while (len >= 16) {
    __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, x0, 0x11), load(buf)), x5);
    buf += 16;
    len -= 16;
  }
  // 128 bits to 64, then Barrett reduction to 32.
  __m128i x2b = _mm_clmulepi64_si128(x1, x0, 0x10);
  __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2b = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), x0, 0x00), x2b);
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2b = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), x0, 0x10);
  x2b = _mm_clmulepi64_si128(_mm_and_si128(x2b, mask), x0, 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  return uint32_t(_mm_extract_epi32(x1, 1));
}

bool HasFold() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

uint16_t Crc16Arc(const void* data, size_t size, uint16_t crc) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (size >= 64 && HasFold()) {
    size_t n = size & ~size_t(15);
    crc = uint16_t(Crc16Fold(p, n, crc));
    p += n;
    size -= n;
  }
#endif
  return Crc16Table(p, size, crc);
}

namespace {

// XOR of the little-endian 32-bit words of `size` bytes, copying them to `out` on the way
// when it is not null: one pass over the bytes does both. Folding the wide lanes gives the
// same value as XOR-ing 32-bit words one by one.
uint32_t XorWords(const uint8_t* p, size_t size, uint8_t* out) {
  size_t i = 0;
#if defined(__x86_64__)
  __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
  for (; i + 64 <= size; i += 64) {
    __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    __m128i w2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32));
    __m128i w3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48));
    if (out) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), w0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), w1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 32), w2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 48), w3);
    }
    a = _mm_xor_si128(a, w0), b = _mm_xor_si128(b, w1);
    c = _mm_xor_si128(c, w2), d = _mm_xor_si128(d, w3);
  }
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                  _mm_xor_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)));
  uint64_t acc = lanes[0] ^ lanes[1];
#else
  uint64_t acc = 0;
#endif
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (out) std::memcpy(out + i, &w, 8);
    acc ^= w;
  }
  uint32_t x = uint32_t(acc) ^ uint32_t(acc >> 32);
  if (out) std::memcpy(out + i, p + i, size - i);
  for (; i + 4 <= size; i += 4) x ^= uint32_t(sfs::GetI32(p + i));
  if (i < size) {
    uint8_t tail[4] = {0, 0, 0, 0};
    std::memcpy(tail, p + i, size - i);
    x ^= uint32_t(sfs::GetI32(tail));
  }
  return x;
}

}  // namespace

uint32_t XorChecksum(const void* data, size_t size) {
  return XorWords(static_cast<const uint8_t*>(data), size, nullptr);
}

namespace sfs {

bool ChecksumMatches(const PageHeader& header, const uint8_t* payload, size_t size,
                     uint8_t* copyTo) {
  if (header.ChecksumKind == ckXor) return XorWords(payload, size, copyTo) == header.Checksum;
  if (header.ChecksumKind != ckCrc16) return false;
  if (copyTo) std::memcpy(copyTo, payload, size);
  return Crc16Arc(payload, size) == header.Checksum;
}

}  // namespace sfs
