#include "engine/fs/archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/fs/archive_stream.h"

namespace {

constexpr char kSignature[8] = {'A', 'A', 'S', 'F', 'S', 'S', 'G', 'N'};
constexpr uint32_t kVersionBits = 0x40266666;  // 2.6 as a single
constexpr int64_t kUnixEpochInFileTime = 11644473600LL * 10000000LL;
constexpr size_t kMapCacheLimit = 100;
constexpr int32_t kMaxReadRun = 256;  // pages read in one call

int32_t GetI32(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return static_cast<int32_t>(v);
}
int64_t GetI64(const uint8_t* p) {
  return static_cast<int64_t>(uint64_t(uint32_t(GetI32(p))) | uint64_t(uint32_t(GetI32(p + 4)))
                                                                  << 32);
}
void PutI32(uint8_t* p, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutI64(uint8_t* p, int64_t value) {
  PutI32(p, static_cast<int32_t>(value));
  PutI32(p + 4, static_cast<int32_t>(static_cast<uint64_t>(value) >> 32));
}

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

bool GetBit(const std::vector<uint8_t>& bits, int64_t i) {
  return (bits[size_t(i >> 3)] >> (i & 7)) & 1;
}
void PutBit(std::vector<uint8_t>& bits, int64_t i, bool value) {
  if (value)
    bits[size_t(i >> 3)] |= uint8_t(1u << (i & 7));
  else
    bits[size_t(i >> 3)] &= uint8_t(~(1u << (i & 7)));
}

std::string SystemMessage() {
  return std::strerror(errno);
}

}  // namespace

bool SFSMethodIsPPMd(uint8_t m) {
  return m == 3 || m == 4 || m == 6;
}
bool SFSMethodIsZlib(uint8_t m) {
  return m == 1 || m == 2 || m == 5;
}
bool SFSMethodIsBzip2(uint8_t m) {
  return m >= 7 && m <= 9;
}

int32_t SFSMethodLevel(uint8_t m) {
  static const int32_t levels[] = {0, 1, 5, 5, 13, 9, 3, 2, 6, 9};
  return m <= kSFSMaxMethod ? levels[m] : 0;
}

int32_t SFSMethodBlockSize(uint8_t m) {
  constexpr int32_t K = 1024;
  static const int32_t sizes[] = {1024 * K, 512 * K, 1024 * K, 1024 * K, 1536 * K,
                                  1536 * K, 512 * K, 512 * K,  1024 * K, 1536 * K};
  return m <= kSFSMaxMethod ? sizes[m] : 0;
}

void SFSCheckMethodSupported(uint8_t method) {
  if (method > kSFSMaxMethod)
    throw EngineErrorFmt("Unknown compression method %d; methods 0 to 9 exist", method);
  if (SFSMethodIsPPMd(method))
    throw EngineErrorFmt(
        "Compression method %d (PPMd) is not supported; use 0 (stored), 1, 2 or 5 (zlib) or "
        "7 to 9 (bzip2)",
        method);
}

namespace {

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
  for (; i + 4 <= size; i += 4) x ^= uint32_t(GetI32(p + i));
  if (i < size) {
    uint8_t tail[4] = {0, 0, 0, 0};
    std::memcpy(tail, p + i, size - i);
    x ^= uint32_t(GetI32(tail));
  }
  return x;
}

}  // namespace

uint32_t XorChecksum(const void* data, size_t size) {
  return XorWords(static_cast<const uint8_t*>(data), size, nullptr);
}

int64_t SFSFileTimeNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + kUnixEpochInFileTime;
}

int32_t FileTimeToLocalDosDateTime(int64_t fileTime) {
  time_t t = static_cast<time_t>((fileTime - kUnixEpochInFileTime) / 10000000);
  tm lt{};
  if (!::localtime_r(&t, &lt) || lt.tm_year < 80 || lt.tm_year > 207) return -1;
  return int32_t(uint32_t(lt.tm_year - 80) << 25 | uint32_t(lt.tm_mon + 1) << 21 |
                 uint32_t(lt.tm_mday) << 16 | uint32_t(lt.tm_hour) << 11 |
                 uint32_t(lt.tm_min) << 5 | uint32_t(lt.tm_sec / 2));
}

int64_t LocalDosDateTimeToFileTime(int32_t dosTime) {
  uint32_t d = static_cast<uint32_t>(dosTime);
  tm lt{};
  lt.tm_year = int((d >> 25) & 0x7F) + 80;
  lt.tm_mon = int((d >> 21) & 0xF) - 1;
  lt.tm_mday = int((d >> 16) & 0x1F);
  lt.tm_hour = int((d >> 11) & 0x1F);
  lt.tm_min = int((d >> 5) & 0x3F);
  lt.tm_sec = int(d & 0x1F) * 2;
  lt.tm_isdst = -1;
  time_t t = ::mktime(&lt);
  return int64_t(t) * 10000000 + kUnixEpochInFileTime;
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask.empty() || mask == "*" || mask == "*.*") return true;
  // Iterative wildcard match with one backtrack point for the last "*".
  size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  auto same = [](char a, char b) {
    return a == b || (uint8_t(a) < 0x80 && uint8_t(b) < 0x80 &&
                      std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)));
  };
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || same(mask[m], name[n]))) {
      ++n, ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// ---------------------------------------------------------------------------------------
// Opening and the header

TSingleFileSystem::TSingleFileSystem(const std::string& path, int32_t partSize, int32_t pageSize,
                                     int32_t pagesPerExtent, uint8_t defaultCompression,
                                     std::string_view question, std::string_view answer,
                                     std::string_view password, bool reopen, uint32_t mode)
    : path_(path) {
  if (partSize != -1)
    throw EngineError("TSingleFileSystem.Create - archives split into parts are not supported");
  if (password.size() > 32) throw EngineErrorFmt("Password length should be shorter then %d", 32);
  if (question.size() > 100) throw EngineErrorFmt("Question length should be shorter then %d", 100);
  if (!password.empty() || !answer.empty() || !question.empty())
    throw EngineError(
        "TSingleFileSystem.Create - password-protected archives are not supported; create the "
        "archive without a password");
  if (mode == fmCreate && reopen && ::FileExists(ToNativePath(path))) mode = fmOpenReadWrite;
  if (mode == fmCreate) {
    pageSize_ = pageSize;
    ppe_ = pagesPerExtent;
    ComputeGeometry();
    SFSCheckMethodSupported(defaultCompression);
    fd_ = ::open(ToNativePath(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
      throw EngineErrorFmt("TSingleFileSystem.Create - can not create file \"%s\". %s", path,
                           SystemMessage());
    readOnly_ = false;
    CreateNew(defaultCompression);
    return;
  }
  if (!::FileExists(ToNativePath(path))) throw EngineErrorFmt("File '%s' not found", path);
  readOnly_ = (mode & 3) == fmOpenRead;
  fd_ = ::open(ToNativePath(path).c_str(), (readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd_ < 0)
    throw EngineErrorFmt("TSingleFileSystem.Create - can not open file \"%s\". %s", path,
                         SystemMessage());
  try {
    OpenExisting();
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
}

TSingleFileSystem::~TSingleFileSystem() {
  handles_.clear();
  if (map_) ::munmap(const_cast<uint8_t*>(map_), mapSize_);
  for (TSFSUserFileStream* s : streams_) s->archive_ = nullptr;
  if (fd_ >= 0) {
    try {
      if (!readOnly_) WriteBitmaps();
    } catch (const EGException& e) {
      LogFmt("Archive \"%s\": %s", path_, e.Message());
    }
    ::close(fd_);
  }
}

void TSingleFileSystem::ComputeGeometry() {
  if (pageSize_ < kSFSMinPageSize)
    throw EngineErrorFmt("TPageFileManager.Create - page size should be >= %sbytes .", "544");
  if (pageSize_ > kSFSMaxPageSize)
    throw EngineErrorFmt("TPageFileManager.Create - page size should be <= %d bytes.",
                         kSFSMaxPageSize);
  if (ppe_ < 1)
    throw EngineError("TPageFileManager.Create - extent page count should be >= 1 Page.");
  if (ppe_ > kSFSMaxPagesPerExtent)
    throw EngineErrorFmt("TPageFileManager.Create - extent page count should be <= %d Pages.",
                         kSFSMaxPagesPerExtent);
  payload_ = pageSize_ - kSFSPageHeaderSize;
  int64_t bits = int64_t(payload_) * 8;
  int64_t used = bits / ppe_ * ppe_ / 8 * 8;
  pfsExtents_ = int32_t(used / ppe_);
  if (pfsExtents_ < 1)
    throw EngineErrorFmt(
        "TPageFileManager.Create - %d pages per extent do not fit a page of %d bytes.", ppe_,
        pageSize_);
  gamExtents_ = int32_t(bits / pfsExtents_ * pfsExtents_ / 8 * 8);
  // A GAM range must hold whole PFS ranges, or bitmap pages could land on each other.
  if (gamExtents_ < pfsExtents_ || gamExtents_ % pfsExtents_ != 0)
    throw EngineErrorFmt(
        "TPageFileManager.Create - page size %d with %d pages per extent is not supported.",
        pageSize_, ppe_);
  recordsPerPage_ = payload_ / kSFSRecordSize;
  mapEntries_ = payload_ / 4;
}

std::vector<uint8_t> TSingleFileSystem::HeaderBytes() const {
  std::vector<uint8_t> h(kSFSHeaderSize, 0);
  std::memcpy(h.data(), kSignature, 8);
  PutI32(&h[12], int32_t(kVersionBits));
  PutI32(&h[16], pageSize_);
  PutI32(&h[20], ppe_);
  PutI32(&h[24], 1);
  PutI32(&h[28], int32_t(gam_.size()));
  PutI32(&h[32], int32_t(pfs_.size()));
  PutI32(&h[36], int32_t(dirPages_.size()));
  PutI32(&h[40], dirPages_.empty() ? -1 : dirPages_.front());
  PutI32(&h[44], dirItemCount_);
  PutI32(&h[48], pageCount_);
  h[225] = defaultCompression_;
  PutI32(&h[8], int32_t(XorChecksum(&h[12], kSFSHeaderSize - 12)));
  return h;
}

void TSingleFileSystem::WriteHeader() {
  if (readOnly_) return;
  std::vector<uint8_t> h = HeaderBytes();
  WriteRaw(0, h.data(), h.size());
}

void TSingleFileSystem::CreateNew(uint8_t defaultCompression) {
  defaultCompression_ = defaultCompression;
  pageCount_ = 1;
  // The empty archive is one whole page: the header, then zeros.
  std::vector<uint8_t> page0(size_t(pageSize_), 0);
  std::vector<uint8_t> h = HeaderBytes();
  std::memcpy(page0.data(), h.data(), h.size());
  WriteRaw(0, page0.data(), page0.size());
}

void TSingleFileSystem::OpenExisting() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw EngineErrorFmt("File '%s' not found", path_);
  int64_t fileLength = st.st_size;
  uint8_t h[kSFSHeaderSize];
  if (fileLength < kSFSHeaderSize)
    throw EngineError("TSingleFileSystem.LoadHeader - Invalid SFS file, header is corrupted.");
  ReadRaw(0, h, kSFSHeaderSize);
  if (std::memcmp(h, kSignature, 8) != 0)
    throw EngineError("TSingleFileSystem.LoadHeader - Invalid SFS file, header is corrupted.");
  auto corrupted = [&] { return EngineErrorFmt("File %s has corrupted header.", path_); };
  if (uint32_t(GetI32(h + 8)) != XorChecksum(h + 12, kSFSHeaderSize - 12)) throw corrupted();
  if (uint32_t(GetI32(h + 12)) != kVersionBits || GetI32(h + 24) != 1) throw corrupted();
  pageSize_ = GetI32(h + 16);
  ppe_ = GetI32(h + 20);
  ComputeGeometry();
  if (h[224] != 0)
    throw EngineErrorFmt(
        "Archive \"%s\" is encrypted; password-protected archives are not supported", path_);
  defaultCompression_ = h[225];
  if (defaultCompression_ > kSFSMaxMethod) throw corrupted();
  pageCount_ = GetI32(h + 48);
  int32_t gamCount = GetI32(h + 28), pfsCount = GetI32(h + 32);
  int32_t dirCount = GetI32(h + 36), dirFirst = GetI32(h + 40);
  dirItemCount_ = GetI32(h + 44);
  // The page count must be 1 plus whole extents, and every page must lie in the file.
  if (pageCount_ < 1 || (pageCount_ - 1) % ppe_ != 0) throw corrupted();
  if (pageCount_ > 1 && int64_t(pageCount_) * pageSize_ > fileLength)
    throw EngineErrorFmt(
        "File %s is truncated: its header counts %d pages of %d bytes but the file holds %d "
        "bytes.",
        path_, pageCount_, pageSize_, fileLength);
  int32_t extents = ExtentCount();
  if (pfsCount != (extents + pfsExtents_ - 1) / pfsExtents_ ||
      gamCount != (extents + gamExtents_ - 1) / gamExtents_)
    throw corrupted();
  if (dirCount < 0 || dirCount >= pageCount_ || (dirCount == 0) != (dirFirst == -1) ||
      dirItemCount_ < 0 || int64_t(dirItemCount_) > int64_t(dirCount) * recordsPerPage_ ||
      int64_t(dirItemCount_) <= int64_t(dirCount - 1) * recordsPerPage_)
    throw corrupted();
  if (dirCount == 0 && dirItemCount_ != 0) throw corrupted();
  pfs_.resize(size_t(pfsCount));
  gam_.resize(size_t(gamCount));
  sgam_.resize(size_t(gamCount));
  LoadBitmaps();
  dirPages_.assign(size_t(dirCount), -1);
  if (dirCount > 0) dirPages_[0] = dirFirst;
  LoadDirectory();
  if (!readOnly_) ReconcileBitmaps();
  // A read-only archive never changes length, so its pages are read from a mapping: file
  // reads then copy and verify each payload in one pass. Without a mapping, preadv serves.
  if (readOnly_ && pageCount_ > 1) {
    mapSize_ = size_t(pageCount_) * size_t(pageSize_);
    void* m = ::mmap(nullptr, mapSize_, PROT_READ, MAP_SHARED, fd_, 0);
    map_ = m == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(m);
  }
}

void TSingleFileSystem::ReconcileBitmaps() {
  // A page in use that the bitmaps call free would be handed out again and overwritten.
  // Before anything is written, every such page is marked used; nothing is ever freed here.
  std::vector<int32_t> used = dirPages_;
  for (int32_t id = 0; id < int32_t(records_.size()); ++id) {
    const FileRec& r = records_[size_t(id)];
    if (r.Deleted || r.Folder || r.FirstMapPageNo == -1) continue;
    const PageMap& map = GetMaps(id);
    used.insert(used.end(), map.MapPages.begin(), map.MapPages.end());
    used.insert(used.end(), map.DataPages.begin(), map.DataPages.end());
  }
  std::set<int32_t> extents;
  int32_t mended = 0;
  for (int32_t p : used)
    if (PageFree(p)) {
      ++mended;
      SetPageFree(p, false);
      extents.insert((p - 1) / ppe_);
    }
  for (int32_t k : extents) UpdateExtentBits(k);
  if (!extents.empty()) {
    LogFmt("Archive \"%s\": %d pages in use were marked free; the bitmaps are mended", path_,
           mended);
    WriteBitmaps();
  }
}

void TSingleFileSystem::SetDefaultCompression(uint8_t method) {
  RequireWritable("SetDefaultCompression");
  SFSCheckMethodSupported(method);
  defaultCompression_ = method;
  WriteHeader();
}

void TSingleFileSystem::RequireWritable(const char* operation) const {
  if (readOnly_)
    throw EngineErrorFmt("TSingleFileSystem.%s - archive \"%s\" is open read only.", operation,
                         path_);
}

// ---------------------------------------------------------------------------------------
// Pages

void TSingleFileSystem::ReadRaw(int64_t offset, void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, count - done,
                        off_t(offset + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EngineErrorFmt("TSingleFileSystem - can not read \"%s\" at offset %d. %s", path_,
                           offset + int64_t(done), n < 0 ? SystemMessage() : "Unexpected end");
    done += size_t(n);
  }
}

void TSingleFileSystem::WriteRaw(int64_t offset, const void* buffer, size_t count) {
  Assert(!readOnly_);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(fd_, static_cast<const char*>(buffer) + done, count - done,
                         off_t(offset + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EngineErrorFmt("TSingleFileSystem - can not write \"%s\". %s", path_,
                           n < 0 ? SystemMessage() : "Disk full");
    done += size_t(n);
  }
}

bool TSingleFileSystem::ReadPage(int32_t pageNo, uint8_t kind, std::vector<uint8_t>& payload,
                                 int32_t* next) {
  if (pageNo < 1 || pageNo >= pageCount_) return false;
  std::vector<uint8_t> page(static_cast<size_t>(pageSize_));
  ReadRaw(int64_t(pageNo) * pageSize_, page.data(), page.size());
  const uint8_t* body = page.data() + kSFSPageHeaderSize;
  uint32_t stored = uint32_t(GetI32(&page[4]));
  uint32_t actual = page[10] == 0   ? XorChecksum(body, size_t(payload_))
                    : page[10] == 1 ? Crc16Arc(body, size_t(payload_))
                                    : ~stored;
  if (stored != actual || page[8] != kind || page[9] != 0) return false;
  if (next) *next = GetI32(&page[0]);
  payload.assign(body, body + payload_);
  return true;
}

void TSingleFileSystem::WritePage(int32_t pageNo, uint8_t kind, const uint8_t* payload,
                                  int32_t next) {
  Assert(pageNo >= 1 && pageNo < pageCount_);
  std::vector<uint8_t> page(static_cast<size_t>(pageSize_), 0);
  PutI32(&page[0], next);
  std::memcpy(&page[kSFSPageHeaderSize], payload, size_t(payload_));
  PutI32(&page[4], int32_t(XorChecksum(payload, size_t(payload_))));
  page[8] = kind;
  WriteRaw(int64_t(pageNo) * pageSize_, page.data(), page.size());
}

// ---------------------------------------------------------------------------------------
// Free space: PFS bit per page (set = free), GAM bit per wholly free extent, SGAM bit per
// extent that is partly used.

bool TSingleFileSystem::IsSystemPage(int32_t p) const {
  if (p < 1) return true;
  int64_t pfsSpan = int64_t(pfsExtents_) * ppe_, gamSpan = int64_t(gamExtents_) * ppe_;
  return (p - 1) % pfsSpan == 0 || (p >= 2 && (p - 2) % gamSpan == 0) ||
         (p >= 3 && (p - 3) % gamSpan == 0);
}

bool TSingleFileSystem::PageFree(int32_t p) const {
  int64_t span = int64_t(pfsExtents_) * ppe_;
  return GetBit(pfs_[size_t((p - 1) / span)].Bits, (p - 1) % span);
}

void TSingleFileSystem::SetPageFree(int32_t p, bool free) {
  int64_t span = int64_t(pfsExtents_) * ppe_;
  Bitmap& b = pfs_[size_t((p - 1) / span)];
  PutBit(b.Bits, (p - 1) % span, free);
  b.Dirty = true;
}

void TSingleFileSystem::UpdateExtentBits(int32_t extent) {
  int32_t first = 1 + extent * ppe_, freeCount = 0;
  for (int32_t p = first; p < first + ppe_; ++p) freeCount += PageFree(p) && !IsSystemPage(p);
  Bitmap& g = gam_[size_t(extent / gamExtents_)];
  Bitmap& s = sgam_[size_t(extent / gamExtents_)];
  PutBit(g.Bits, extent % gamExtents_, freeCount == ppe_);
  PutBit(s.Bits, extent % gamExtents_, freeCount > 0 && freeCount < ppe_);
  g.Dirty = s.Dirty = true;
}

void TSingleFileSystem::LoadBitmaps() {
  int64_t pfsSpan = int64_t(pfsExtents_) * ppe_, gamSpan = int64_t(gamExtents_) * ppe_;
  for (size_t n = 0; n < pfs_.size(); ++n) {
    pfs_[n].PageNo = int32_t(1 + int64_t(n) * pfsSpan);
    if (!ReadPage(pfs_[n].PageNo, pkPFS, pfs_[n].Bits))
      throw EngineErrorFmt("TFreeSpaceManager.LoadPFS - can not load page, pageNo = %d",
                           pfs_[n].PageNo);
  }
  for (size_t n = 0; n < gam_.size(); ++n) {
    gam_[n].PageNo = int32_t(2 + int64_t(n) * gamSpan);
    sgam_[n].PageNo = gam_[n].PageNo + 1;
    if (!ReadPage(gam_[n].PageNo, pkGAM, gam_[n].Bits))
      throw EngineErrorFmt("TFreeSpaceManager.LoadGAM - can not load page, pageNo = %d",
                           gam_[n].PageNo);
    if (!ReadPage(sgam_[n].PageNo, pkSGAM, sgam_[n].Bits))
      throw EngineErrorFmt("TFreeSpaceManager.LoadGAM - can not load SGAM page, pageNo = %d",
                           sgam_[n].PageNo);
  }
}

void TSingleFileSystem::AddExtents(int32_t count) {
  int32_t oldExtents = ExtentCount();
  int64_t newExtents = int64_t(oldExtents) + count;
  // A GAM range that starts in a new extent needs its GAM and SGAM pages inside the file.
  for (int64_t k = oldExtents; k < newExtents; ++k)
    if (k % gamExtents_ == 0) newExtents = std::max(newExtents, (1 + k * ppe_ + 2 - 1) / ppe_ + 1);
  if (newExtents <= oldExtents)
    throw EngineError("TFreeSpaceManager.GetPages - AddExtents does not append any extents.");
  if (1 + newExtents * ppe_ > INT32_MAX)
    throw EngineErrorFmt("TFreeSpaceManager.GetPages - archive \"%s\" is full.", path_);
  int32_t oldPageCount = pageCount_;
  pageCount_ = int32_t(1 + newExtents * ppe_);
  if (::ftruncate(fd_, off_t(int64_t(pageCount_) * pageSize_)) != 0) {
    pageCount_ = oldPageCount;
    throw EngineErrorFmt("TSingleFileSystem - can not grow \"%s\". %s", path_, SystemMessage());
  }
  std::vector<uint8_t> ones(static_cast<size_t>(payload_), 0xFF), zeros(size_t(payload_), 0);
  for (int64_t k = oldExtents; k < newExtents; ++k) {
    if (k % pfsExtents_ == 0) pfs_.push_back({int32_t(1 + k * ppe_), ones, true});
    if (k % gamExtents_ == 0) {
      gam_.push_back({int32_t(2 + k * ppe_), ones, true});
      sgam_.push_back({int32_t(3 + k * ppe_), zeros, true});
    }
  }
  for (int32_t p = oldPageCount; p < pageCount_; ++p) SetPageFree(p, !IsSystemPage(p));
  for (int64_t k = oldExtents; k < newExtents; ++k) UpdateExtentBits(int32_t(k));
  WriteBitmaps();
  WriteHeader();
}

std::vector<int32_t> TSingleFileSystem::GetPages(int32_t count, int32_t hint, bool uniform) {
  std::vector<int32_t> taken;
  taken.reserve(size_t(count));
  auto takeFrom = [&](int32_t extent) {
    int32_t first = 1 + extent * ppe_;
    for (int32_t p = first; p < first + ppe_ && int32_t(taken.size()) < count; ++p)
      if (PageFree(p) && !IsSystemPage(p)) {
        SetPageFree(p, false);
        taken.push_back(p);
      }
    UpdateExtentBits(extent);
  };
  // Extents below the cursor have nothing this kind of request could take.
  int32_t& cursor = uniform ? scanWhole_ : scanShared_;
  auto scan = [&](int32_t from) {
    for (int32_t k = from; k < ExtentCount() && int32_t(taken.size()) < count; ++k) {
      const Bitmap& g = gam_[size_t(k / gamExtents_)];
      const Bitmap& s = sgam_[size_t(k / gamExtents_)];
      bool whole = GetBit(g.Bits, k % gamExtents_), shared = GetBit(s.Bits, k % gamExtents_);
      if (whole || (!uniform && shared)) takeFrom(k);
      whole = GetBit(g.Bits, k % gamExtents_);
      shared = GetBit(s.Bits, k % gamExtents_);
      if (k == cursor && !whole && (uniform || !shared)) ++cursor;
    }
  };
  if (hint >= 1 && hint < pageCount_) takeFrom((hint - 1) / ppe_);
  if (int32_t(taken.size()) < count) scan(cursor);
  // New extents may hold bitmap pages of their own, so a second round can be needed; a
  // round that adds no usable page at all is a fault.
  for (int round = 0; int32_t(taken.size()) < count; ++round) {
    int32_t before = ExtentCount();
    size_t had = taken.size();
    int32_t missing = count - int32_t(taken.size());
    AddExtents((missing + ppe_ - 1) / ppe_);
    scan(before);
    if (taken.size() == had && round > 0)
      throw EngineError("TFreeSpaceManager.GetPages - AddExtents appends too small pages.");
  }
  WriteBitmaps();
  return taken;
}

void TSingleFileSystem::FreePages(const std::vector<int32_t>& pages) {
  std::set<int32_t> extents;
  for (int32_t p : pages) {
    if (p < 1 || p >= pageCount_ || IsSystemPage(p)) continue;
    SetPageFree(p, true);
    extents.insert((p - 1) / ppe_);
  }
  for (int32_t k : extents) UpdateExtentBits(k);
  if (!extents.empty()) {
    scanShared_ = std::min(scanShared_, *extents.begin());
    scanWhole_ = std::min(scanWhole_, *extents.begin());
  }
  WriteBitmaps();
}

void TSingleFileSystem::WriteBitmaps() {
  for (auto* list : {&pfs_, &gam_, &sgam_}) {
    uint8_t kind = list == &pfs_ ? pkPFS : list == &gam_ ? pkGAM : pkSGAM;
    for (Bitmap& b : *list)
      if (b.Dirty) {
        WritePage(b.PageNo, kind, b.Bits.data());
        b.Dirty = false;
      }
  }
}

// ---------------------------------------------------------------------------------------
// Directory

std::string TSingleFileSystem::FoldName(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    uint8_t u = uint8_t(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) c = char(u + 0x20);
  }
  return key;
}

void TSingleFileSystem::LoadDirectory() {
  std::set<int32_t> seen;
  std::vector<uint8_t> payload;
  records_.clear();
  records_.reserve(size_t(dirItemCount_));
  for (size_t i = 0; i < dirPages_.size(); ++i) {
    int32_t p = dirPages_[i], next = -1;
    if (p < 1 || p >= pageCount_ || IsSystemPage(p) || !seen.insert(p).second ||
        !ReadPage(p, pkDirectory, payload, &next))
      throw EngineErrorFmt("TDIRManager.Load - can not load page, pageNo = %d", p);
    if (i + 1 < dirPages_.size())
      dirPages_[i + 1] = next;
    else if (next != -1)
      throw EngineErrorFmt("TDIRManager.Load - can not load page, pageNo = %d", next);
    for (int32_t r = 0; r < recordsPerPage_ && int32_t(records_.size()) < dirItemCount_; ++r) {
      const uint8_t* b = payload.data() + r * kSFSRecordSize;
      FileRec rec;
      rec.FirstMapPageNo = GetI32(b);
      rec.FileSize = GetI64(b + 4);
      rec.CreationTime = GetI64(b + 12);
      rec.LastWriteTime = GetI64(b + 20);
      rec.LastAccessTime = GetI64(b + 28);
      rec.Attributes = GetI32(b + 36);
      rec.ParentID = GetI32(b + 40);
      rec.Folder = b[220] != 0;
      rec.Deleted = b[221] != 0;
      rec.OwnPassword = b[222] != 0;
      const char* name = reinterpret_cast<const char*>(b + 224);
      size_t len = strnlen(name, 260);
      rec.Name.assign(name, len == 260 ? 0 : len);
      if (len == 260 && !rec.Deleted)
        throw EngineErrorFmt("TDIRManager.Load - record %d has an unterminated name.",
                             int32_t(records_.size()));
      rec.Key = FoldName(rec.Name);
      records_.push_back(std::move(rec));
    }
  }
  ValidateDirectory();
}

void TSingleFileSystem::ValidateDirectory() {
  int32_t count = int32_t(records_.size());
  index_.reserve(records_.size());
  auto bad = [&](int32_t id, const char* why) {
    return EngineErrorFmt("TDIRManager.Load - record %d is corrupted: %s.", id, why);
  };
  for (int32_t id = 0; id < count; ++id) {
    const FileRec& r = records_[size_t(id)];
    if (r.Deleted) {
      deletedSlots_.insert(id);
      continue;
    }
    if (r.Name.empty() || r.Name == "." || r.Name == ".." ||
        r.Name.find_first_of("\\/") != std::string::npos)
      throw bad(id, "invalid name");
    if (r.ParentID < -1 || r.ParentID >= count || r.ParentID == id) throw bad(id, "invalid parent");
    if (r.ParentID >= 0 &&
        (records_[size_t(r.ParentID)].Deleted || !records_[size_t(r.ParentID)].Folder))
      throw bad(id, "its parent is not a folder");
    if (!r.Folder) {
      if (r.FileSize < 0 || r.FileSize > int64_t(pageCount_) * payload_)
        throw bad(id, "invalid size");
      if (r.FirstMapPageNo != -1 && (r.FirstMapPageNo < 1 || r.FirstMapPageNo >= pageCount_))
        throw bad(id, "invalid page map");
    }
    // A parent chain longer than the record count is a cycle.
    int32_t steps = 0;
    for (int32_t p = r.ParentID; p != -1; p = records_[size_t(p)].ParentID)
      if (++steps > count) throw bad(id, "its parent links form a cycle");
    if (!index_.emplace(IndexKey(r.ParentID, r.Key), id).second)
      throw bad(id, "its name appears twice in one folder");
    children_[r.ParentID].push_back(id);
  }
}

void TSingleFileSystem::WriteRecord(int32_t id) {
  int32_t pageIndex = id / recordsPerPage_;
  std::vector<uint8_t> payload(static_cast<size_t>(payload_), 0);
  int32_t first = pageIndex * recordsPerPage_;
  for (int32_t i = first; i < first + recordsPerPage_ && i < int32_t(records_.size()); ++i) {
    const FileRec& r = records_[size_t(i)];
    uint8_t* b = payload.data() + (i - first) * kSFSRecordSize;
    PutI32(b, r.FirstMapPageNo);
    PutI64(b + 4, r.FileSize);
    PutI64(b + 12, r.CreationTime);
    PutI64(b + 20, r.LastWriteTime);
    PutI64(b + 28, r.LastAccessTime);
    PutI32(b + 36, r.Attributes);
    PutI32(b + 40, r.ParentID);
    b[220] = r.Folder;
    b[221] = r.Deleted;
    b[222] = r.OwnPassword;
    std::memcpy(b + 224, r.Name.data(), std::min<size_t>(r.Name.size(), kSFSMaxNameBytes));
  }
  int32_t next = pageIndex + 1 < int32_t(dirPages_.size()) ? dirPages_[size_t(pageIndex + 1)] : -1;
  WritePage(dirPages_[size_t(pageIndex)], pkDirectory, payload.data(), next);
}

int32_t TSingleFileSystem::AddItem(FileRec rec) {
  rec.Key = FoldName(rec.Name);
  int32_t id;
  // A deleted record's slot is taken again, so replacing files never grows the directory.
  if (!deletedSlots_.empty()) {
    id = *deletedSlots_.begin();
    deletedSlots_.erase(deletedSlots_.begin());
    records_[size_t(id)] = std::move(rec);
  } else {
    id = int32_t(records_.size());
    if (dirItemCount_ == int32_t(dirPages_.size()) * recordsPerPage_) {
      int32_t hint = dirPages_.empty() ? 1 : dirPages_.back() + 1;
      int32_t page = GetPages(1, hint, dirPages_.size() > 8).front();
      dirPages_.push_back(page);
      if (dirPages_.size() > 1) WriteRecord(id - 1);  // relinks the previous last page
    }
    records_.push_back(std::move(rec));
    ++dirItemCount_;
  }
  IndexItem(id);
  WriteRecord(id);
  WriteHeader();
  return id;
}

void TSingleFileSystem::IndexItem(int32_t id) {
  const FileRec& r = records_[size_t(id)];
  index_[IndexKey(r.ParentID, r.Key)] = id;
  children_[r.ParentID].push_back(id);
}

void TSingleFileSystem::UnindexItem(int32_t id) {
  const FileRec& r = records_[size_t(id)];
  index_.erase(IndexKey(r.ParentID, r.Key));
  std::vector<int32_t>& list = children_[r.ParentID];
  list.erase(std::find(list.begin(), list.end(), id));
}

std::vector<std::string> TSingleFileSystem::SplitPath(std::string_view path) const {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      if (i > start) parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

int32_t TSingleFileSystem::FindChild(int32_t parent, const std::string& cp1252Name) const {
  auto it = index_.find(IndexKey(parent, FoldName(cp1252Name)));
  return it == index_.end() ? -2 : it->second;
}

int32_t TSingleFileSystem::Resolve(std::string_view path) const {
  int32_t id = -1;
  for (const std::string& part : SplitPath(path)) {
    if (id >= 0 && !records_[size_t(id)].Folder) return -2;
    std::string name;
    if (!Utf8ToCp1252(part, name)) return -2;
    id = FindChild(id, name);
    if (id == -2) return -2;
  }
  return id;
}

std::vector<int32_t> TSingleFileSystem::Children(int32_t parent) const {
  auto it = children_.find(parent);
  if (it == children_.end()) return {};
  std::vector<int32_t> out = it->second;
  std::sort(out.begin(), out.end(), [&](int32_t a, int32_t b) {
    return records_[size_t(a)].Key < records_[size_t(b)].Key;
  });
  return out;
}

std::string TSingleFileSystem::IndexKey(int32_t parent, std::string_view key) {
  std::string k(sizeof parent, '\0');
  std::memcpy(k.data(), &parent, sizeof parent);
  k += key;
  return k;
}

std::string TSingleFileSystem::FullName(int32_t id) const {
  std::string name;
  for (int32_t p = id; p != -1; p = records_[size_t(p)].ParentID)
    name = Cp1252ToUtf8(records_[size_t(p)].Name) + (name.empty() ? "" : "\\") + name;
  return name;
}

namespace {

std::string StoredName(std::string_view part, std::string_view path) {
  std::string name;
  if (part == "." || part == "..")
    throw EngineErrorFmt("TSingleFileSystem - invalid name \"%s\" in path \"%s\".", part, path);
  if (!Utf8ToCp1252(part, name))
    throw EngineErrorFmt(
        "TSingleFileSystem - the name \"%s\" can not be stored: it holds characters outside "
        "Windows-1252.",
        part);
  if (name.size() > size_t(kSFSMaxNameBytes))
    throw EngineErrorFmt("TSingleFileSystem - the name \"%s\" is longer than %d characters.", part,
                         kSFSMaxNameBytes);
  for (char c : name)
    if (uint8_t(c) < 0x20)
      throw EngineErrorFmt("TSingleFileSystem - the name \"%s\" holds a control character.", part);
  return name;
}

}  // namespace

bool TSingleFileSystem::ForceDirectories(std::string_view path) {
  RequireWritable("ForceDirectories");
  int32_t id = -1;
  for (const std::string& part : SplitPath(path)) {
    std::string name = StoredName(part, path);
    int32_t child = FindChild(id, name);
    if (child == -2) {
      FileRec rec;
      rec.Name = name;
      rec.ParentID = id;
      rec.Folder = true;
      rec.Attributes = faDirectory;
      rec.CreationTime = rec.LastWriteTime = rec.LastAccessTime = SFSFileTimeNow();
      child = AddItem(std::move(rec));
    } else if (!records_[size_t(child)].Folder) {
      return false;
    }
    id = child;
  }
  return true;
}

int32_t TSingleFileSystem::CreateFileRecord(std::string_view path) {
  std::vector<std::string> parts = SplitPath(path);
  if (parts.empty())
    throw EngineErrorFmt("TSFSUserFileStream.Create - unable to open file \"%s\"", path);
  std::string name = StoredName(parts.back(), path);
  std::string folder;
  for (size_t i = 0; i + 1 < parts.size(); ++i) folder += parts[i] + "\\";
  if (!ForceDirectories(folder))
    throw EngineErrorFmt("TSFSUserFileStream.Create - unable to open file \"%s\"", path);
  int32_t parent = Resolve(folder);
  int32_t id = FindChild(parent, name);
  if (id >= 0) {
    if (records_[size_t(id)].Folder)
      throw EngineErrorFmt(
          "TSFSUserFileStream.Create - unable to open file \"%s\": a folder has that name", path);
    if (IsOpen(id))
      throw EngineErrorFmt(
          "TSFSUserFileStream.Create - unable to open file \"%s\": it is open; close it first",
          path);
    FileSetSize(id, 0);
    return id;
  }
  FileRec rec;
  rec.Name = name;
  rec.ParentID = parent;
  rec.Attributes = faArchive;
  rec.CreationTime = rec.LastWriteTime = rec.LastAccessTime = SFSFileTimeNow();
  // An empty file still has its first map page.
  rec.FirstMapPageNo = GetPages(1, 1, false).front();
  std::vector<uint8_t> empty(static_cast<size_t>(payload_), 0xFF);
  WritePage(rec.FirstMapPageNo, pkFileMap, empty.data());
  id = AddItem(std::move(rec));
  StoreMaps(id, PageMap{{records_[size_t(id)].FirstMapPageNo}, {}});
  return id;
}

bool TSingleFileSystem::FileExists(std::string_view path) {
  int32_t id = Resolve(path);
  return id >= 0 && !records_[size_t(id)].Folder;
}

bool TSingleFileSystem::DirectoryExists(std::string_view path) {
  int32_t id = Resolve(path);
  return id == -1 || (id >= 0 && records_[size_t(id)].Folder);
}

int32_t TSingleFileSystem::FileAge(std::string_view path) {
  int32_t id = Resolve(path);
  if (id < 0 || records_[size_t(id)].Folder) return -1;
  return FileTimeToLocalDosDateTime(records_[size_t(id)].LastWriteTime);
}

bool TSingleFileSystem::IsOpen(int32_t id) const {
  return openFiles_.count(id) > 0;
}

bool TSingleFileSystem::DeleteFile(std::string_view path) {
  RequireWritable("DeleteFile");
  int32_t id = Resolve(path);
  if (id < 0 || records_[size_t(id)].Folder || IsOpen(id)) return false;
  FreeFileContent(id);
  MarkDeleted(id);
  return true;
}

void TSingleFileSystem::MarkDeleted(int32_t id) {
  FileRec& r = records_[size_t(id)];
  UnindexItem(id);
  r.Deleted = true;
  r.LastWriteTime = r.LastAccessTime = SFSFileTimeNow();
  WriteRecord(id);
  deletedSlots_.insert(id);  // the record is reused by the next new entry
}

bool TSingleFileSystem::RemoveDir(std::string_view path) {
  RequireWritable("RemoveDir");
  int32_t id = Resolve(path);
  if (id < 0 || !records_[size_t(id)].Folder || !Children(id).empty()) return false;
  MarkDeleted(id);
  return true;
}

bool TSingleFileSystem::DeleteTree(std::string_view path) {
  RequireWritable("DeleteTree");
  int32_t id = Resolve(path);
  if (id == -2 || (id >= 0 && !records_[size_t(id)].Folder)) return false;
  // Nothing goes unless everything can go: an open file keeps the whole tree.
  std::vector<int32_t> order;
  std::function<void(int32_t)> collect = [&](int32_t folder) {
    for (int32_t c : Children(folder)) {
      if (records_[size_t(c)].Folder) collect(c);
      order.push_back(c);
    }
  };
  collect(id);
  for (int32_t c : order)
    if (IsOpen(c)) return false;
  if (id >= 0) order.push_back(id);
  for (int32_t c : order) {
    if (!records_[size_t(c)].Folder) FreeFileContent(c);
    MarkDeleted(c);
  }
  return !order.empty();
}

int32_t TSingleFileSystem::SetFileAttributes(std::string_view path, int32_t attributes) {
  RequireWritable("SetFileAttributes");
  int32_t id = Resolve(path);
  if (id < 0) return -1;
  FileRec& r = records_[size_t(id)];
  r.Attributes = r.Folder ? (attributes | faDirectory) : (attributes & ~faDirectory);
  WriteRecord(id);
  return 0;
}

// ---------------------------------------------------------------------------------------
// Search

int32_t TSingleFileSystem::FindFirst(std::string_view mask, int32_t attributes,
                                     TSFSSearchRec& rec) {
  size_t cut = mask.find_last_of("\\/");
  std::string_view folder =
      cut == std::string_view::npos ? std::string_view() : mask.substr(0, cut);
  rec.Mask = std::string(cut == std::string_view::npos ? mask : mask.substr(cut + 1));
  rec.Attributes = attributes;
  rec.Pending.clear();
  rec.Next = 0;
  int32_t id = Resolve(folder);
  if (id == -2 || (id >= 0 && !records_[size_t(id)].Folder)) return 18;
  rec.Pending = Children(id);
  return FindNext(rec);
}

int32_t TSingleFileSystem::FindNext(TSFSSearchRec& rec) {
  while (rec.Next < rec.Pending.size()) {
    int32_t id = rec.Pending[rec.Next++];
    if (id < 0 || id >= int32_t(records_.size())) continue;
    const FileRec& r = records_[size_t(id)];
    if (r.Deleted) continue;
    int32_t attr = r.Folder ? (r.Attributes | faDirectory) : r.Attributes;
    // Hidden, system and folder entries only when the caller asks for them.
    if (attr & ~rec.Attributes & (faHidden | faSysFile | faDirectory)) continue;
    std::string name = Cp1252ToUtf8(r.Name);
    if (!MatchesMask(name, rec.Mask)) continue;
    rec.Name = name;
    rec.Size = r.Folder ? 0 : r.FileSize;
    rec.Attr = attr;
    rec.CreationTime = r.CreationTime;
    rec.LastWriteTime = r.LastWriteTime;
    rec.LastAccessTime = r.LastAccessTime;
    rec.Time = FileTimeToLocalDosDateTime(r.LastWriteTime);
    return 0;
  }
  return 18;
}

void TSingleFileSystem::FindClose(TSFSSearchRec& rec) {
  rec.Pending.clear();
  rec.Next = 0;
}

std::vector<std::pair<std::string, int32_t>> TSingleFileSystem::ListAllFiles() {
  std::vector<std::pair<std::string, int32_t>> out;
  std::function<void(int32_t, const std::string&)> walk = [&](int32_t folder,
                                                              const std::string& prefix) {
    for (int32_t c : Children(folder)) {
      std::string name = prefix + Cp1252ToUtf8(records_[size_t(c)].Name);
      if (records_[size_t(c)].Folder)
        walk(c, name + "\\");
      else
        out.emplace_back(name, c);
    }
  };
  walk(-1, "");
  return out;
}

// ---------------------------------------------------------------------------------------
// Handles

int32_t TSingleFileSystem::OpenFile(std::string_view path, uint32_t mode) {
  try {
    auto s = std::make_unique<TSFSFileStream>(this, 0, std::string_view(), path, mode);
    for (size_t i = 0; i < handles_.size(); ++i)
      if (!handles_[i]) {
        handles_[i] = std::move(s);
        return int32_t(i);
      }
    handles_.push_back(std::move(s));
    return int32_t(handles_.size() - 1);
  } catch (const EGException&) {
    return -1;
  }
}

TSFSFileStream* TSingleFileSystem::HandleStream(int32_t handle) {
  if (handle < 0 || handle >= int32_t(handles_.size())) return nullptr;
  return handles_[size_t(handle)].get();
}

void TSingleFileSystem::CloseFile(int32_t handle) {
  if (HandleStream(handle)) {
    handles_[size_t(handle)]->Flush();
    handles_[size_t(handle)].reset();
  }
}

void TSingleFileSystem::SetFileDate(int32_t handle, int32_t dosTime) {
  TSFSFileStream* s = HandleStream(handle);
  if (!s) return;
  RequireWritable("SetFileDate");
  FileRec& r = records_[size_t(s->Raw().RecordID())];
  r.LastWriteTime = LocalDosDateTimeToFileTime(dosTime);
  WriteRecord(s->Raw().RecordID());
}

void TSingleFileSystem::StreamOpened(TSFSUserFileStream* s) {
  streams_.insert(s);
  openFiles_.insert(s->id_);
}

void TSingleFileSystem::StreamClosed(TSFSUserFileStream* s) {
  streams_.erase(s);
  auto it = openFiles_.find(s->id_);
  if (it != openFiles_.end()) openFiles_.erase(it);
}

// ---------------------------------------------------------------------------------------
// File contents

const TSingleFileSystem::PageMap& TSingleFileSystem::GetMaps(int32_t id) {
  auto cached = mapCache_.find(id);
  if (cached != mapCache_.end()) return cached->second;
  const FileRec& r = records_[size_t(id)];
  if (r.FirstMapPageNo < 1 || r.FirstMapPageNo >= pageCount_ || IsSystemPage(r.FirstMapPageNo))
    throw EngineError("TUserFilePageMapManager.GetMaps - Invalid parameter FileRec.FirstMapPageNo");
  int64_t dataCount = (r.FileSize + payload_ - 1) / payload_;
  int64_t mapCount = std::max<int64_t>(1, (dataCount + mapEntries_ - 1) / mapEntries_);
  PageMap map;
  std::set<int32_t> seen;
  std::vector<uint8_t> payload;
  int32_t p = r.FirstMapPageNo;
  for (int64_t m = 0; m < mapCount; ++m) {
    if (p < 1 || p >= pageCount_ || IsSystemPage(p) || !seen.insert(p).second)
      throw EngineError("TUserFilePageMapManager.GetMaps - Invalid page No in map chain.");
    int32_t next = -1;
    if (!ReadPage(p, pkFileMap, payload, &next))
      throw EngineError("TUserFilePageMapManager.GetMaps - Error on reading map page.");
    map.MapPages.push_back(p);
    for (int32_t e = 0; e < mapEntries_ && int64_t(map.DataPages.size()) < dataCount; ++e) {
      int32_t d = GetI32(&payload[size_t(e) * 4]);
      if (d < 1 || d >= pageCount_ || IsSystemPage(d) || !seen.insert(d).second)
        throw EngineErrorFmt(
            "TUserFilePageMapManager.GetMaps - Invalid data page No %d in map page %d.", d, p);
      map.DataPages.push_back(d);
    }
    p = next;
  }
  if (mapCache_.size() > kMapCacheLimit) mapCache_.clear();
  return mapCache_[id] = std::move(map);
}

void TSingleFileSystem::StoreMaps(int32_t id, PageMap map) {
  if (mapCache_.size() > kMapCacheLimit) mapCache_.clear();
  mapCache_[id] = std::move(map);
}

void TSingleFileSystem::FileRead(int32_t id, int64_t pos, void* buffer, size_t count) {
  if (count == 0) return;
  const FileRec& r = records_[size_t(id)];
  Assert(pos >= 0 && pos + int64_t(count) <= r.FileSize);
  const PageMap& map = GetMaps(id);
  if (map.DataPages.empty())
    throw EngineError("TSingleFileSystem.FileRead - no pages were found by UFM.");
  const int32_t* pages = map.DataPages.data() + pos / payload_;
  size_t pageCount = size_t((pos + int64_t(count) - 1) / payload_ - pos / payload_ + 1);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t skip = size_t(pos % payload_);
  size_t left = count;
  if (map_) {
    for (size_t i = 0; i < pageCount; ++i) {
      const uint8_t* page = map_ + size_t(pages[i]) * size_t(pageSize_);
      const uint8_t* body = page + kSFSPageHeaderSize;
      uint32_t stored = uint32_t(GetI32(page + 4));
      size_t n = std::min<size_t>(left, size_t(payload_) - skip);
      bool whole = n == size_t(payload_);
      uint32_t actual = page[10] == 0   ? XorWords(body, size_t(payload_), whole ? out : nullptr)
                        : page[10] == 1 ? Crc16Arc(body, size_t(payload_))
                                        : ~stored;
      if (stored != actual || page[8] != pkFileData || page[9] != 0)
        throw EngineErrorFmt("TSingleFileSystem.FileRead - can not load page, pageNo = %d",
                             pages[i]);
      if (!whole || page[10] != 0) std::memcpy(out, body + skip, n);
      out += n;
      left -= n;
      skip = 0;
    }
    return;
  }
  headers_.resize(size_t(kMaxReadRun) * kSFSPageHeaderSize);
  partial_.resize(2 * size_t(payload_));
  for (size_t i = 0; i < pageCount;) {
    // A run of consecutive pages is one call: headers land aside, whole payloads straight in
    // the caller's buffer, and only a partial first or last page goes through a scratch page.
    size_t run = 1;
    while (i + run < pageCount && run < size_t(kMaxReadRun) &&
           pages[i + run] == pages[i] + int32_t(run))
      ++run;
    iovec iov[2 * kMaxReadRun];
    uint8_t* body[kMaxReadRun];
    size_t scratch = 0, want = 0, taken = left;
    for (size_t k = 0; k < run; ++k) {
      bool whole = (k > 0 || skip == 0) && taken >= size_t(payload_);
      body[k] = whole ? out + (left - taken) : partial_.data() + size_t(payload_) * scratch++;
      taken -= std::min(taken, size_t(payload_) - (k == 0 ? skip : 0));
      iov[2 * k] = {headers_.data() + k * kSFSPageHeaderSize, size_t(kSFSPageHeaderSize)};
      iov[2 * k + 1] = {body[k], size_t(payload_)};
      want += size_t(pageSize_);
    }
    off_t at = off_t(int64_t(pages[i]) * pageSize_);
    ssize_t got;
    do got = ::preadv(fd_, iov, int(2 * run), at);
    while (got < 0 && errno == EINTR);
    if (got != ssize_t(want))
      throw EngineErrorFmt("TSingleFileSystem - can not read \"%s\" at offset %d. %s", path_,
                           int64_t(at), got < 0 ? SystemMessage() : "Unexpected end");
    for (size_t k = 0; k < run; ++k) {
      const uint8_t* page = headers_.data() + k * kSFSPageHeaderSize;
      uint32_t stored = uint32_t(GetI32(page + 4));
      uint32_t actual = page[10] == 0   ? XorChecksum(body[k], size_t(payload_))
                        : page[10] == 1 ? Crc16Arc(body[k], size_t(payload_))
                                        : ~stored;
      if (stored != actual || page[8] != pkFileData || page[9] != 0)
        throw EngineErrorFmt("TSingleFileSystem.FileRead - can not load page, pageNo = %d",
                             pages[i + k]);
      size_t n = std::min<size_t>(left, size_t(payload_) - skip);
      if (body[k] != out) std::memcpy(out, body[k] + skip, n);
      out += n;
      left -= n;
      skip = 0;
    }
    i += run;
  }
}

void TSingleFileSystem::ResizePageMap(int32_t id, int64_t newSize) {
  PageMap map = GetMaps(id);
  int64_t oldData = int64_t(map.DataPages.size());
  int64_t newData = (newSize + payload_ - 1) / payload_;
  int64_t newMaps = std::max<int64_t>(1, (newData + mapEntries_ - 1) / mapEntries_);
  int64_t oldMaps = int64_t(map.MapPages.size());
  if (newData == oldData && newMaps == oldMaps) return;
  if (newData > oldData || newMaps > oldMaps) {
    int64_t need =
        std::max<int64_t>(0, newData - oldData) + std::max<int64_t>(0, newMaps - oldMaps);
    if (need > INT32_MAX)
      throw EngineErrorFmt("TSingleFileSystem - file too large for \"%s\".", path_);
    int32_t last = map.DataPages.empty() ? map.MapPages.back() : map.DataPages.back();
    int64_t owned = oldData + oldMaps;
    std::vector<int32_t> pages = GetPages(int32_t(need), last + 1, owned + need > ppe_);
    size_t k = 0;
    while (int64_t(map.DataPages.size()) < newData) map.DataPages.push_back(pages[k++]);
    while (int64_t(map.MapPages.size()) < newMaps) map.MapPages.push_back(pages[k++]);
  }
  std::vector<int32_t> release;
  if (newData < oldData) {
    release.assign(map.DataPages.begin() + newData, map.DataPages.end());
    map.DataPages.resize(size_t(newData));
  }
  if (newMaps < oldMaps) {
    release.insert(release.end(), map.MapPages.begin() + newMaps, map.MapPages.end());
    map.MapPages.resize(size_t(newMaps));
  }
  // Rewrite the map pages from the one before the first change onwards.
  int64_t firstChange = std::min(oldData, newData) / mapEntries_;
  int64_t from = std::max<int64_t>(0, std::min({firstChange, oldMaps - 1, newMaps - 1}));
  std::vector<uint8_t> payload(static_cast<size_t>(payload_));
  for (int64_t m = from; m < newMaps; ++m) {
    std::fill(payload.begin(), payload.end(), 0xFF);
    for (int64_t e = 0; e < mapEntries_; ++e) {
      int64_t d = m * mapEntries_ + e;
      if (d >= newData) break;
      PutI32(&payload[size_t(e) * 4], map.DataPages[size_t(d)]);
    }
    int32_t next = m + 1 < newMaps ? map.MapPages[size_t(m + 1)] : -1;
    WritePage(map.MapPages[size_t(m)], pkFileMap, payload.data(), next);
  }
  records_[size_t(id)].FirstMapPageNo = map.MapPages.front();
  StoreMaps(id, std::move(map));
  FreePages(release);
}

void TSingleFileSystem::FileWrite(int32_t id, int64_t pos, const void* buffer, size_t count) {
  RequireWritable("FileWrite");
  if (count == 0) return;
  FileRec& rec = records_[size_t(id)];
  int64_t oldSize = rec.FileSize, end = pos + int64_t(count);
  if (end > oldSize) {
    ResizePageMap(id, end);
    // Bytes between the old end and `pos` read as zeros.
    if (pos > oldSize) FileZeroRange(id, oldSize, pos);
  }
  const PageMap& map = GetMaps(id);
  std::vector<int32_t> pages(map.DataPages.begin() + pos / payload_,
                             map.DataPages.begin() + (end - 1) / payload_ + 1);
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> payload(static_cast<size_t>(payload_));
  int64_t at = pos;
  for (int32_t page : pages) {
    int64_t pageStart = at - at % payload_;
    int64_t off = at - pageStart;
    size_t n = size_t(std::min<int64_t>(end - at, payload_ - off));
    if (off > 0 || int64_t(n) < payload_) {
      // A partial page keeps the bytes of the file around it, and nothing past its end.
      std::fill(payload.begin(), payload.end(), 0);
      int64_t keep = std::min<int64_t>(oldSize, pageStart + payload_) - pageStart;
      if (keep > 0) FileRead(id, pageStart, payload.data(), size_t(keep));
    }
    std::memcpy(payload.data() + off, in, n);
    WritePage(page, pkFileData, payload.data());
    in += n;
    at += int64_t(n);
  }
  if (end > rec.FileSize) rec.FileSize = end;
  rec.LastWriteTime = SFSFileTimeNow();
  WriteRecord(id);
}

void TSingleFileSystem::FileZeroRange(int32_t id, int64_t from, int64_t to) {
  // The caller has grown the map to cover `to`; the record still says the old size.
  const PageMap map = GetMaps(id);
  std::vector<uint8_t> payload(static_cast<size_t>(payload_));
  for (int64_t at = from; at < to;) {
    int64_t pageStart = at - at % payload_;
    std::fill(payload.begin(), payload.end(), 0);
    int64_t keep =
        std::min<int64_t>(records_[size_t(id)].FileSize, pageStart + payload_) - pageStart;
    if (keep > 0) FileRead(id, pageStart, payload.data(), size_t(keep));
    WritePage(map.DataPages[size_t(pageStart / payload_)], pkFileData, payload.data());
    at = pageStart + payload_;
  }
}

void TSingleFileSystem::FileSetSize(int32_t id, int64_t size) {
  RequireWritable("FileSetSize");
  FileRec& rec = records_[size_t(id)];
  if (size < 0) throw EngineError("TSFSFileStream.SetSize - invalid size.");
  if (size == rec.FileSize) return;
  int64_t oldSize = rec.FileSize;
  ResizePageMap(id, size);
  if (size > oldSize) FileZeroRange(id, oldSize, size);
  rec.FileSize = size;
  rec.LastWriteTime = SFSFileTimeNow();
  WriteRecord(id);
}

void TSingleFileSystem::FreeFileContent(int32_t id) {
  FileRec& r = records_[size_t(id)];
  if (r.FirstMapPageNo != -1) {
    PageMap map = GetMaps(id);
    std::vector<int32_t> pages = map.DataPages;
    pages.insert(pages.end(), map.MapPages.begin(), map.MapPages.end());
    FreePages(pages);
  }
  mapCache_.erase(id);
  r.FirstMapPageNo = -1;
  r.FileSize = 0;
}

// ---------------------------------------------------------------------------------------
// Check

std::vector<std::string> TSingleFileSystem::Check() {
  std::vector<std::string> problems;
  // Who owns each page, from the chains actually in use.
  std::vector<std::string> owner(static_cast<size_t>(pageCount_));
  auto claim = [&](int32_t p, const std::string& who) {
    if (p < 1 || p >= pageCount_) {
      problems.push_back(Format("%s refers to page %d outside the archive", who, p));
      return;
    }
    if (!owner[size_t(p)].empty())
      problems.push_back(Format("page %d is used by both %s and %s", p, owner[size_t(p)], who));
    else
      owner[size_t(p)] = who;
  };
  for (const Bitmap& b : pfs_) claim(b.PageNo, "the PFS bitmap");
  for (const Bitmap& b : gam_) claim(b.PageNo, "the GAM bitmap");
  for (const Bitmap& b : sgam_) claim(b.PageNo, "the SGAM bitmap");
  for (int32_t p : dirPages_) claim(p, "the directory");
  for (auto& [name, id] : ListAllFiles()) {
    try {
      const PageMap& map = GetMaps(id);
      for (int32_t p : map.MapPages) claim(p, "\"" + name + "\"");
      for (int32_t p : map.DataPages) claim(p, "\"" + name + "\"");
    } catch (const EGException& e) {
      problems.push_back(Format("\"%s\": %s", name, e.Message()));
    }
  }
  // Every page: its header and checksum, and its bitmap bit against its owner.
  std::vector<uint8_t> page(static_cast<size_t>(pageSize_));
  for (int32_t p = 1; p < pageCount_; ++p) {
    bool free = PageFree(p);
    const std::string& who = owner[size_t(p)];
    if (who.empty()) {
      if (!free) problems.push_back(Format("page %d is marked used but belongs to nothing", p));
      continue;
    }
    if (free) problems.push_back(Format("page %d is used by %s but marked free", p, who));
    ReadRaw(int64_t(p) * pageSize_, page.data(), page.size());
    const uint8_t* body = page.data() + kSFSPageHeaderSize;
    uint32_t stored = uint32_t(GetI32(&page[4]));
    bool sumOk = page[10] == 0   ? stored == XorChecksum(body, size_t(payload_))
                 : page[10] == 1 ? stored == Crc16Arc(body, size_t(payload_))
                                 : false;
    if (!sumOk) problems.push_back(Format("page %d (%s) has a bad checksum", p, who));
    if (page[8] < pkDirectory || page[8] > pkFileData)
      problems.push_back(Format("page %d (%s) has an unknown kind %d", p, who, page[8]));
  }
  for (int32_t k = 0; k < ExtentCount(); ++k) {
    int32_t freeCount = 0;
    for (int32_t p = 1 + k * ppe_; p < 1 + (k + 1) * ppe_; ++p)
      freeCount += PageFree(p) && !IsSystemPage(p);
    bool whole = GetBit(gam_[size_t(k / gamExtents_)].Bits, k % gamExtents_);
    bool shared = GetBit(sgam_[size_t(k / gamExtents_)].Bits, k % gamExtents_);
    if (whole != (freeCount == ppe_) || shared != (freeCount > 0 && freeCount < ppe_))
      problems.push_back(Format("extent %d: GAM and SGAM bits disagree with its pages", k));
  }
  // Every file reads completely.
  std::vector<char> buffer(1 << 20);
  for (auto& [name, id] : ListAllFiles()) {
    try {
      TSFSFileStream s(this, 0, {}, name, fmOpenRead);
      int64_t size = s.Size(), got = 0;
      for (size_t n; (n = s.Read(buffer.data(), buffer.size())) > 0;) got += int64_t(n);
      if (got != size) problems.push_back(Format("\"%s\": read %d of %d bytes", name, got, size));
    } catch (const EGException& e) {
      problems.push_back(Format("\"%s\": %s", name, e.Message()));
    }
  }
  return problems;
}

// ---------------------------------------------------------------------------------------
// Import and export

namespace {

// Folders and files directly in a disk folder, sorted by name.
void ListDisk(const std::string& dir, std::vector<std::string>& files,
              std::vector<std::string>& folders) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) throw EngineErrorFmt("Cannot read folder \"%s\". %s", dir, SystemMessage());
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::lstat((dir + "/" + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      folders.push_back(name);
    else if (S_ISREG(st.st_mode))
      files.push_back(name);
  }
  ::closedir(d);
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
}

}  // namespace

int32_t TSingleFileSystem::ImportFiles(const std::string& diskMask, std::string_view archiveFolder,
                                       int32_t) {
  RequireWritable("ImportFiles");
  std::string native = ToNativePath(diskMask);
  size_t cut = native.find_last_of('/');
  std::string dir = cut == std::string::npos ? "." : native.substr(0, cut);
  std::string mask = cut == std::string::npos ? native : native.substr(cut + 1);
  if (dir.empty()) dir = "/";
  int32_t count = 0;
  std::vector<char> buffer(1 << 20);
  std::map<int32_t, std::string> imported;  // record -> the disk file it came from
  // An archive made inside the folder it packs must not take itself in.
  struct stat self {};
  ::fstat(fd_, &self);
  std::function<void(const std::string&, const std::string&)> walk =
      [&](const std::string& disk, const std::string& inside) {
        std::vector<std::string> files, folders;
        ListDisk(disk, files, folders);
        ForceDirectories(inside);
        for (const std::string& name : files) {
          if (!MatchesMask(name, mask)) continue;
          std::string src = disk + "/" + name, dst = inside + "\\" + name;
          struct stat st {};
          if (::stat(src.c_str(), &st) == 0 && st.st_dev == self.st_dev && st.st_ino == self.st_ino)
            continue;
          // Names that differ only in case are one name here: importing both would lose
          // the first without a word.
          int32_t existing = Resolve(dst);
          auto earlier = imported.find(existing);
          if (earlier != imported.end())
            throw EngineErrorFmt(
                "TSingleFileSystem.ImportFiles - \"%s\" and \"%s\" differ only in case; an "
                "archive holds one of them. Rename one and import again",
                earlier->second, src);
          TGFileStream in(src, fmOpenRead);
          {
            TSFSFileStream out(this, 0, {}, dst, fmCreate);
            for (size_t n; (n = in.Read(buffer.data(), buffer.size())) > 0;)
              out.WriteBuffer(buffer.data(), n);
            out.Flush();
          }
          if (::stat(src.c_str(), &st) == 0) {
            FileRec& r = records_[size_t(Resolve(dst))];
            r.LastWriteTime = int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100 +
                              kUnixEpochInFileTime;
            r.Attributes = faArchive | ((st.st_mode & 0222) == 0 ? faReadOnly : 0);
            WriteRecord(Resolve(dst));
          }
          imported[Resolve(dst)] = src;
          ++count;
        }
        for (const std::string& name : folders) walk(disk + "/" + name, inside + "\\" + name);
      };
  walk(dir, std::string(archiveFolder));
  return count;
}

int32_t TSingleFileSystem::ExportFiles(std::string_view archiveMask, const std::string& diskFolder,
                                       int32_t) {
  size_t cut = archiveMask.find_last_of("\\/");
  std::string folder(cut == std::string_view::npos ? std::string_view()
                                                   : archiveMask.substr(0, cut));
  std::string mask(cut == std::string_view::npos ? archiveMask : archiveMask.substr(cut + 1));
  int32_t top = Resolve(folder);
  if (top == -2 || (top >= 0 && !records_[size_t(top)].Folder))
    throw EngineErrorFmt("Folder \"%s\" not found in archive \"%s\"", folder, path_);
  if (!ForceFolders(diskFolder)) throw EngineErrorFmt("Cannot create folder \"%s\"", diskFolder);
  int32_t count = 0;
  std::vector<char> buffer(1 << 20);
  // Names come from the directory, which refuses ".", ".." and separators inside a name, so
  // every target stays below `diskFolder`; links met on the way are never followed.
  std::function<void(int32_t, const std::string&, const std::string&)> walk =
      [&](int32_t id, const std::string& disk, const std::string& inside) {
        for (int32_t c : Children(id)) {
          const FileRec& r = records_[size_t(c)];
          std::string name = Cp1252ToUtf8(r.Name);
          Assert(name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos);
          std::string target = disk + "/" + name;
          struct stat st {};
          bool exists = ::lstat(target.c_str(), &st) == 0;
          if (exists && S_ISLNK(st.st_mode))
            throw EngineErrorFmt("Refusing to write through the link \"%s\"", target);
          if (r.Folder) {
            if (!exists && ::mkdir(target.c_str(), 0755) != 0)
              throw EngineErrorFmt("Cannot create folder \"%s\". %s", target, SystemMessage());
            walk(c, target, inside + name + "\\");
            continue;
          }
          if (!MatchesMask(name, mask)) continue;
          TSFSFileStream in(this, 0, {}, inside + name, fmOpenRead);
          int fd =
              ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
          if (fd < 0)
            throw EngineErrorFmt("Cannot create file \"%s\". %s", target, SystemMessage());
          try {
            for (size_t n; (n = in.Read(buffer.data(), buffer.size())) > 0;)
              for (size_t done = 0; done < n;) {
                ssize_t w = ::write(fd, buffer.data() + done, n - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0)
                  throw EngineErrorFmt("Cannot write file \"%s\". %s", target, SystemMessage());
                done += size_t(w);
              }
          } catch (...) {
            ::close(fd);
            throw;
          }
          ::close(fd);
          timespec times[2];
          int64_t ft = r.LastWriteTime - kUnixEpochInFileTime;
          times[0].tv_sec = times[1].tv_sec = time_t(ft / 10000000);
          times[0].tv_nsec = times[1].tv_nsec = long(ft % 10000000 * 100);
          if (ft >= 0) ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
          ++count;
        }
      };
  std::string prefix = folder.empty() ? "" : folder + "\\";
  walk(top, ToNativePath(diskFolder), prefix);
  return count;
}
