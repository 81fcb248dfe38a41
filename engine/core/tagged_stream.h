// The tagged value stream: each value is one tag byte followed by its payload,
// little-endian. Integers take the smallest of tags 2 (int8), 3 (int16), 4 (int32);
// 19 is an int64, 15 a single, 8/9 false/true. Byte blocks are tag 10, an int32 count and
// the bytes; readers of strings also take tags 6 (one length byte), 12 (int32 length),
// 18 (int32 count of UTF-16LE units, returned as UTF-8) and 20 (int32 length, UTF-8).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/stream.h"

enum TGValueTag : uint8_t {
  vaNull = 0,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaString = 6,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaLString = 12,
  vaSingle = 15,
  vaWString = 18,
  vaInt64 = 19,
  vaUTF8String = 20,
};

class TGReader {
 public:
  explicit TGReader(TGStream& stream) : stream_(stream) {}
  TGValueTag ReadValue();
  TGValueTag NextValue();  // the next tag, without consuming it
  int32_t ReadInteger();
  int64_t ReadInt64();
  float ReadSingle();
  bool ReadBoolean();
  // Any string tag, or the binary tag; anything else is the assertion error. A length that
  // is negative or larger than what the stream holds is "Stream read error".
  std::string ReadBinaryString();
  TGStream& Stream() { return stream_; }

 private:
  std::string ReadBytes(int64_t count);
  TGStream& stream_;
};

class TGWriter {
 public:
  explicit TGWriter(TGStream& stream) : stream_(stream) {}
  void WriteInteger(int32_t value);
  void WriteInt64(int64_t value);
  void WriteSingle(float value);
  void WriteBoolean(bool value);
  void WriteBinaryString(std::string_view bytes);
  TGStream& Stream() { return stream_; }

 private:
  void WriteTag(TGValueTag tag) { stream_.WriteBuffer(&tag, 1); }
  template <typename T>
  void WriteLE(T value);
  TGStream& stream_;
};
