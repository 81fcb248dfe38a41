/*
 * Reads and writes tagged values. Each reader method takes one tag byte, picks the payload width
 * from it, and raises "Invalid property value" on a tag it does not accept. Each writer picks the
 * narrowest tag that holds the value. Payloads are copied as raw memory bytes, which is why the
 * file requires a little-endian host.
 */
#include "engine/core/tagged_stream.h"

#include <bit>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/text.h"

static_assert(std::endian::native == std::endian::little, "the streams assume little-endian");

namespace {

// Reads sizeof(T) raw bytes into a T; ReadBuffer raises when the stream ends short.
template <typename T>
T ReadLE(TGStream& s) {
  T v;
  s.ReadBuffer(&v, sizeof v);
  return v;
}

[[noreturn]] void InvalidValue(TGSourceLocation where = TGSourceLocation::current()) {
  throw EGStreamError("Invalid property value", where);
}

}  // namespace

TGValueTag TGReader::ReadValue() {
  return static_cast<TGValueTag>(ReadLE<uint8_t>(stream_));
}

TGValueTag TGReader::NextValue() {
  TGValueTag tag = ReadValue();
  // Steps back over the tag byte, so the stream must support seeking backwards.
  stream_.Seek(-1, TGSeekOrigin::Current);
  return tag;
}

int64_t TGReader::ReadInt64() {
  switch (ReadValue()) {
    case vaInt8:
      return ReadLE<int8_t>(stream_);
    case vaInt16:
      return ReadLE<int16_t>(stream_);
    case vaInt32:
      return ReadLE<int32_t>(stream_);
    case vaInt64:
      return ReadLE<int64_t>(stream_);
    default:
      InvalidValue();
  }
}

// Unlike ReadInt64, this rejects a vaInt64 tag instead of narrowing it.
int32_t TGReader::ReadInteger() {
  switch (ReadValue()) {
    case vaInt8:
      return ReadLE<int8_t>(stream_);
    case vaInt16:
      return ReadLE<int16_t>(stream_);
    case vaInt32:
      return ReadLE<int32_t>(stream_);
    default:
      InvalidValue();
  }
}

// Integer tags are accepted too and widened to float; an int32 above 2^24 can lose its low bits in
// the conversion.
float TGReader::ReadSingle() {
  switch (ReadValue()) {
    case vaSingle:
      return ReadLE<float>(stream_);
    case vaInt8:
      return ReadLE<int8_t>(stream_);
    case vaInt16:
      return ReadLE<int16_t>(stream_);
    case vaInt32:
      return static_cast<float>(ReadLE<int32_t>(stream_));
    default:
      InvalidValue();
  }
}

bool TGReader::ReadBoolean() {
  switch (ReadValue()) {
    case vaFalse:
      return false;
    case vaTrue:
      return true;
    default:
      InvalidValue();
  }
}

std::string TGReader::ReadBytes(int64_t count) {
  // Never trust a length: it must fit in what the stream still holds.
  if (count < 0 || count > stream_.Remaining()) Raise<EGStreamError>("Stream read error");
  std::string bytes(static_cast<size_t>(count), '\0');
  stream_.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

std::string TGReader::ReadBinaryString() {
  switch (ReadValue()) {
    case vaString:
      // vaString carries its length in one unsigned byte, so it holds at most 255 bytes.
      return ReadBytes(ReadLE<uint8_t>(stream_));
    case vaBinary:
    case vaLString:
    case vaUTF8String:
      return ReadBytes(ReadLE<int32_t>(stream_));
    case vaWString: {
      int32_t units = ReadLE<int32_t>(stream_);
      // The count is checked against half the remaining bytes, so units * 2, computed in 64 bits,
      // cannot pass the end of the stream.
      if (units < 0 || units > stream_.Remaining() / 2) Raise<EGStreamError>("Stream read error");
      std::string raw = ReadBytes(static_cast<int64_t>(units) * 2);
      std::u16string wide(units, u'\0');
      // Each unit is built from its low byte, then its high byte: bytes 0x41 0x00 give u'A'.
      for (int32_t i = 0; i < units; ++i)
        wide[i] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) |
                                        static_cast<uint8_t>(raw[2 * i + 1]) << 8);
      return Utf16ToUtf8(wide);
    }
    default:
      Assert(false);
      return {};
  }
}

template <typename T>
void TGWriter::WriteLE(T value) {
  stream_.WriteBuffer(&value, sizeof value);
}

void TGWriter::WriteInteger(int32_t value) {
  // A value of 100 takes tag 2 plus one byte; 200 does not fit int8, so it takes tag 3 plus two
  // bytes, three in all.
  if (value >= -128 && value <= 127) {
    WriteTag(vaInt8);
    WriteLE(static_cast<int8_t>(value));
  } else if (value >= -32768 && value <= 32767) {
    WriteTag(vaInt16);
    WriteLE(static_cast<int16_t>(value));
  } else {
    WriteTag(vaInt32);
    WriteLE(value);
  }
}

void TGWriter::WriteInt64(int64_t value) {
  // A value that fits in 32 bits goes through WriteInteger, so 5 as an int64 is written as tag 2
  // and one byte, and ReadInteger can read it back as well.
  if (value >= INT32_MIN && value <= INT32_MAX) {
    WriteInteger(static_cast<int32_t>(value));
  } else {
    WriteTag(vaInt64);
    WriteLE(value);
  }
}

void TGWriter::WriteSingle(float value) {
  WriteTag(vaSingle);
  WriteLE(value);
}

void TGWriter::WriteBoolean(bool value) {
  // A boolean is a tag alone, with no payload.
  WriteTag(value ? vaTrue : vaFalse);
}

void TGWriter::WriteBinaryString(std::string_view bytes) {
  Assert(bytes.size() <= INT32_MAX);
  // The writer always uses tag 10 with an int32 length, even for short strings; ReadBinaryString
  // reads it back.
  WriteTag(vaBinary);
  WriteLE(static_cast<int32_t>(bytes.size()));
  stream_.WriteBuffer(bytes.data(), bytes.size());
}
