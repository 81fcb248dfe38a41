// Repairs the checksums of archive bytes, so that mutated or hand-corrupted inputs get past
// verification and reach the code behind it. Shared by the archive fuzz targets and tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fs/archive.h"
#include "engine/fs/archive_stream.h"

namespace sfs_repair {

inline int32_t Get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return int32_t(v);
}

inline void Put32(std::string& b, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(uint32_t(value) >> (8 * i));
}

// The header checksum, and the payload checksum of every whole page by its checksum kind.
inline void RepairArchive(std::string& b) {
  if (b.size() < size_t(kSFSHeaderSize) || b.compare(0, 8, "AASFSSGN") != 0) return;
  Put32(b, 8, int32_t(XorChecksum(b.data() + 12, kSFSHeaderSize - 12)));
  int32_t pageSize = Get32(b, 16);
  if (pageSize < kSFSMinPageSize || pageSize > kSFSMaxPageSize) return;
  size_t payload = size_t(pageSize - kSFSPageHeaderSize);
  for (size_t at = size_t(pageSize); at + size_t(pageSize) <= b.size(); at += size_t(pageSize)) {
    const char* body = b.data() + at + kSFSPageHeaderSize;
    uint8_t kind = uint8_t(b[at + 10]);
    if (kind == 0) Put32(b, at + 4, int32_t(XorChecksum(body, payload)));
    if (kind == 1) Put32(b, at + 4, int32_t(Crc16Arc(body, payload)));
  }
}

// The size and CRC fields of every block of a compressed stream whose data still decodes.
inline void RepairStream(std::string& b) {
  constexpr size_t H = TSFSAdvancedFileStream::kHeaderSize;
  if (b.size() < H || b.compare(0, 4, "AACS") != 0) return;
  uint8_t method = uint8_t(b[20]);
  int32_t blockSize = Get32(b, 4), count = Get32(b, 12), extra = Get32(b, 23);
  if (blockSize < 1 || blockSize > (1 << 20) || extra < 0 || count < 0 || count > 64) return;
  size_t pos = H + size_t(extra);
  std::vector<uint8_t> out(static_cast<size_t>(blockSize));
  for (int32_t i = 0; i < count && pos + 16 <= b.size(); ++i) {
    int32_t csize = Get32(b, pos);
    if (csize <= 0 || pos + 16 + size_t(csize) > b.size()) return;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(b.data() + pos + 16);
    for (size_t guess : {size_t(blockSize), size_t(Get32(b, pos + 4))}) {
      if (guess == 0 || guess > size_t(blockSize)) continue;
      if (SFSDecompressBlock(method, data, size_t(csize), out.data(), guess) ==
          TSFSDecodeResult::Ok) {
        Put32(b, pos + 4, int32_t(guess));
        Put32(b, pos + 8, Crc16Arc(out.data(), guess));
        break;
      }
    }
    int32_t next = Get32(b, pos + 12);
    if (next < int32_t(pos + 16)) return;
    pos = size_t(next);
  }
}

}  // namespace sfs_repair
