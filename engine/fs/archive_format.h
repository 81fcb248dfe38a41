// The archive's bytes, said once: little-endian fields, the 256-byte archive header, the
// 32-byte page header, and the one check every reader of a page makes.
//
// Only the archive's own code includes this; everyone else goes through archive.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/fs/archive.h"

namespace sfs {

inline int32_t GetI32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}
inline int64_t GetI64(const uint8_t* p) {
  return static_cast<int64_t>(uint64_t(uint32_t(GetI32(p))) | uint64_t(uint32_t(GetI32(p + 4)))
                                                                  << 32);
}
inline void PutI32(uint8_t* p, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutI64(uint8_t* p, int64_t value) {
  PutI32(p, static_cast<int32_t>(value));
  PutI32(p + 4, static_cast<int32_t>(static_cast<uint64_t>(value) >> 32));
}

inline constexpr char kSignature[8] = {'A', 'A', 'S', 'F', 'S', 'S', 'G', 'N'};
inline constexpr uint32_t kVersionBits = 0x40266666;  // 2.6 as a single

// The file header at offset 0 of page 0. The password block (52..223) and the reserved
// bytes are written as zeros; an archive with a password is refused before they matter.
struct ArchiveHeader {
  char Signature[8] = {};
  uint32_t HeaderChecksum = 0;
  uint32_t Version = kVersionBits;
  int32_t PageSize = 0;
  int32_t PagesPerExtent = 0;
  int32_t FirstExtentPage = 1;
  int32_t GAMPageCount = 0;
  int32_t PFSPageCount = 0;
  int32_t DirPageCount = 0;
  int32_t DirFirstPage = -1;
  int32_t DirItemCount = 0;
  int32_t PageCount = 1;
  uint8_t Encrypted = 0;
  uint8_t DefaultCompression = 0;

  // The fields as stored; nothing is checked here.
  static ArchiveHeader Read(const uint8_t* bytes) {
    ArchiveHeader h;
    std::memcpy(h.Signature, bytes, 8);
    h.HeaderChecksum = uint32_t(GetI32(bytes + 8));
    h.Version = uint32_t(GetI32(bytes + 12));
    h.PageSize = GetI32(bytes + 16);
    h.PagesPerExtent = GetI32(bytes + 20);
    h.FirstExtentPage = GetI32(bytes + 24);
    h.GAMPageCount = GetI32(bytes + 28);
    h.PFSPageCount = GetI32(bytes + 32);
    h.DirPageCount = GetI32(bytes + 36);
    h.DirFirstPage = GetI32(bytes + 40);
    h.DirItemCount = GetI32(bytes + 44);
    h.PageCount = GetI32(bytes + 48);
    h.Encrypted = bytes[224];
    h.DefaultCompression = bytes[225];
    return h;
  }
  // All 256 bytes, with the signature and a fresh checksum.
  void Write(uint8_t* bytes) const {
    std::memset(bytes, 0, kSFSHeaderSize);
    std::memcpy(bytes, kSignature, 8);
    PutI32(bytes + 12, int32_t(Version));
    PutI32(bytes + 16, PageSize);
    PutI32(bytes + 20, PagesPerExtent);
    PutI32(bytes + 24, FirstExtentPage);
    PutI32(bytes + 28, GAMPageCount);
    PutI32(bytes + 32, PFSPageCount);
    PutI32(bytes + 36, DirPageCount);
    PutI32(bytes + 40, DirFirstPage);
    PutI32(bytes + 44, DirItemCount);
    PutI32(bytes + 48, PageCount);
    bytes[224] = Encrypted;
    bytes[225] = DefaultCompression;
    PutI32(bytes + 8, int32_t(Checksum(bytes)));
  }
  bool SignatureMatches() const { return std::memcmp(Signature, kSignature, 8) == 0; }
  // XOR of the 61 words at 12..255.
  static uint32_t Checksum(const uint8_t* bytes) {
    return XorChecksum(bytes + 12, kSFSHeaderSize - 12);
  }
};

enum ChecksumKind : uint8_t { ckXor = 0, ckCrc16 = 1 };

// The header at the start of every page but page 0; bytes 11..31 are reserved zeros.
struct PageHeader {
  int32_t NextPageNo = -1;
  uint32_t Checksum = 0;
  uint8_t PageKind = 0;
  uint8_t Encryption = 0;
  uint8_t ChecksumKind = ckXor;

  static PageHeader Read(const uint8_t* bytes) {
    return {GetI32(bytes), uint32_t(GetI32(bytes + 4)), bytes[8], bytes[9], bytes[10]};
  }
  void Write(uint8_t* bytes) const {
    std::memset(bytes, 0, kSFSPageHeaderSize);
    PutI32(bytes, NextPageNo);
    PutI32(bytes + 4, int32_t(Checksum));
    bytes[8] = PageKind;
    bytes[9] = Encryption;
    bytes[10] = ChecksumKind;
  }
};

// True when the payload matches the checksum its header records, by the header's checksum
// kind. With `copyTo`, the payload is copied there too (in the same pass for XOR pages).
bool ChecksumMatches(const PageHeader& header, const uint8_t* payload, size_t size,
                     uint8_t* copyTo = nullptr);

// The check every reader of a page makes: the page is of `kind`, not enciphered, and its
// checksum matches. `copyTo` as for ChecksumMatches; on failure its contents are undefined.
inline bool VerifyPage(const uint8_t* header, const uint8_t* payload, size_t size, uint8_t kind,
                       uint8_t* copyTo = nullptr) {
  PageHeader h = PageHeader::Read(header);
  return h.PageKind == kind && h.Encryption == 0 && ChecksumMatches(h, payload, size, copyTo);
}

}  // namespace sfs
